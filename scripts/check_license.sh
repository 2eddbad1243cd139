#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
#
# Fails naming every source, header, script and build file of the tree that
# lacks the license line or the copyright line near its top (after a shebang).
# Usage: check_license.sh [source-dir]
set -u
cd "${1:-$(dirname "$0")/..}" || exit 2

# Tracked files in a git checkout, every file otherwise (a release tarball).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files; }
else
  list() { find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||'; }
fi

bad=0
for f in $(list); do
  case "$f" in
    .ci/*) continue ;;  # the session runner's, not the project's
    *.c|*.cpp|*.cc|*.h|*.hpp|*.sh|*.py|*.cmake|*.in|*.map|CMakeLists.txt|*/CMakeLists.txt|Makefile) ;;
    *)
      # Scripts without an extension are known by their shebang.
      head -c 2 "$f" 2>/dev/null | grep -q '^#!' || continue ;;
  esac
  [ -f "$f" ] || continue
  top=$(head -n 4 "$f")
  if ! printf '%s\n' "$top" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no SPDX-License-Identifier line: $f"; bad=1
  elif ! printf '%s\n' "$top" | grep -q 'Copyright (c) 2026 The libzvavi developers'; then
    echo "no copyright line: $f"; bad=1
  fi
done
[ "$bad" = 0 ] && echo "license lines: all present"
exit "$bad"
