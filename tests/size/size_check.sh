#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Strips a shared library and fails when it is larger than its bound: an
# embedded library must stay small, and growth past the bound is a decision
# (raise it in tests/size/tests.cmake and docs/SIZE.md), not an accident.
#   size_check.sh STRIP LIBRARY BOUND_BYTES
set -eu
strip=$1 lib=$2 bound=$3
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
"$strip" --strip-unneeded -o "$tmp" "$lib"
size=$(wc -c <"$tmp" | tr -d ' ')
echo "$(basename "$lib"): $size bytes stripped (bound $bound)"
[ "$size" -le "$bound" ] || { echo "over the bound by $((size - bound)) bytes"; exit 1; }
