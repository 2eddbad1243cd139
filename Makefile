# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Thin wrapper over CMake. `make demo` and `make check` are the two set-up
# commands of the README.
BUILD ?= build
JOBS ?= $(shell nproc)
NATIVE := $(BUILD)/native

.PHONY: all demo check fuzz bench clean deps

all: deps
	cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(NATIVE) -j$(JOBS)

deps:
	@scripts/deps.sh build

demo: all
	scripts/demo.sh $(NATIVE)

check:
	scripts/check.sh

fuzz:
	scripts/fuzz.sh $(FUZZ_SECONDS)

bench: all
	scripts/bench.sh $(NATIVE)

clean:
	rm -rf $(BUILD)
