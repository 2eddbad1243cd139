#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Strips a shared library and fails when it is larger than its bound: an
# embedded library must stay small, and growth past the bound is a decision
# (raise it in tests/size/tests.cmake and docs/SIZE.md), not an accident.
# With a size page, also fails when the page's figure for the library is
# older than the code: off by more than SLACK bytes (`make size` writes it
# anew).
#   size_check.sh STRIP LIBRARY BOUND_BYTES [SIZE_MD ROW_START COLUMN SLACK]
set -eu
strip=$1 lib=$2 bound=$3
page=${4:-} row=${5:-} column=${6:-} slack=${7:-0}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
"$strip" --strip-unneeded -o "$tmp" "$lib"
size=$(wc -c <"$tmp" | tr -d ' ')
echo "$(basename "$lib"): $size bytes stripped (bound $bound)"
[ "$size" -le "$bound" ] || { echo "over the bound by $((size - bound)) bytes"; exit 1; }
[ -n "$page" ] || exit 0
# "| armhf (arm-linux-gnueabihf) | 63,220 bytes | ..." : the COLUMNth cell.
recorded=$(awk -F'|' -v r="$row" -v c="$column" 'index($2, r) == 2 { v = $(c + 1); gsub(/[^0-9]/, "", v); print v; exit }' "$page")
[ -n "$recorded" ] || { echo "$page has no figure for '$row' in column $column"; exit 1; }
diff=$((size - recorded))
[ "$diff" -lt 0 ] && diff=$((-diff))
echo "$page records $recorded bytes"
if [ "$diff" -gt "$slack" ]; then
  echo "$page is older than the code: $recorded bytes recorded, $size built (run make size)"
  exit 1
fi
