#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Runs an armhf program under qemu-arm with the cross sysroot as its prefix.
# The sysroot's own C and C++ libraries come after the caller's
# LD_LIBRARY_PATH and before Debian's armhf multiarch folders: once
# libcurl4:armhf is installed it brings a libc6:armhf whose libc does not
# match the sysroot's loader (a mismatch crashes at the first thread).
# Libraries the sysroot lacks (libcurl and its dependencies) still come from
# the multiarch folders.
sysroot=/usr/arm-linux-gnueabihf
exec qemu-arm -L "$sysroot" -E "LD_LIBRARY_PATH=${LD_LIBRARY_PATH:+$LD_LIBRARY_PATH:}$sysroot/lib" "$@"
