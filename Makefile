# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Thin wrapper over CMake. `make` builds the libraries and the inspector and
# installs nothing (it names what is missing and the command that installs
# it); `make demo` and `make check` install what they need, saying what, and
# run.
BUILD ?= build
JOBS ?= $(shell nproc)
NATIVE := $(BUILD)/native

.PHONY: all demo check fuzz bench size clean deps native

all: deps
	@$(MAKE) --no-print-directory native

native:
	cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF
	cmake --build $(NATIVE) -j$(JOBS)

deps:
	@scripts/deps.sh build

demo:
	@scripts/deps.sh demo
	@$(MAKE) --no-print-directory native
	scripts/demo.sh $(NATIVE)

check:
	scripts/check.sh

fuzz:
	scripts/fuzz.sh $(FUZZ_SECONDS)

# The benchmarks have a tree of their own: `make` leaves them out.
bench:
	@scripts/deps.sh bench
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=ON
	cmake --build $(BUILD)/bench -j$(JOBS)
	scripts/bench.sh $(BUILD)/bench

# Regenerates docs/SIZE.md from fresh device builds.
size:
	scripts/size_report.sh

clean:
	rm -rf $(BUILD)
