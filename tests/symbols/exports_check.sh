#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
#
# The dynamic symbols a shared library exports are exactly the intended set:
# each one matches the library's patterns, and every function or object its
# headers declare with ZV_EXPORT and its objects define is there. The static
# archive of the same objects, as shipped, carries none of the suite's test
# hooks. The SONAME carries the major version.
#   exports_check.sh NM zvavi|zvplatform LIBRARY.so LIBRARY.a HEADER...
set -u
nm=$1 kind=$2 lib=$3 archive=$4
shift 4
headers=$*

case "$kind" in
  zvavi)
    allowed='^(ZVAvi|ZVavi|FourCC_)[A-Za-z0-9_]*$|^(ZVaviCore|ZVAviStream|ZVaviINDX)::|^vtable for (ZVaviCore|ZVAviStream|ZVaviINDX)$'
    member='ZVaviCore::open(char const*)' ;;
  zvplatform)
    allowed='^ZV[A-Za-z0-9_]*$|^fetch[A-Za-z0-9_]*$|^httpFileOps$|^(ZVobject|ZVfileStream)::|^(vtable|typeinfo|typeinfo name) for (ZVobject|ZVfileStream)$'
    member='ZVfileStream::Clone()' ;;
  *) echo "unknown library kind $kind"; exit 2 ;;
esac

# Defined dynamic symbols, demangled, without their version suffix; the
# version node itself is an absolute symbol.
syms=$("$nm" -D -C --defined-only "$lib" | grep -v ' A ' | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //; s/@@?[A-Za-z0-9_.]+$//' | sort -u)
[ -n "$syms" ] || { echo "$lib: no dynamic symbols read"; exit 1; }
bad=0

extra=$(printf '%s\n' "$syms" | grep -Ev "$allowed" | grep -E '.' || true)
if [ -n "$extra" ]; then
  echo "$lib exports symbols outside its patterns:"; printf '  %s\n' "$extra"; bad=1
fi
if printf '%s\n' "$syms" | grep -q '^ZVTest'; then
  echo "$lib exports test hooks"; bad=1
fi

# Names declared with ZV_EXPORT (each declaration up to its "(" or ";") that
# the objects define: a declaration may precede the work that defines it.
# shellcheck disable=SC2086
declared=$(cat $headers | tr '\n' ' ' | grep -o 'ZV_EXPORT [^;(]*' | grep -v '#define' | awk '{print $NF}' | tr -d '*&' | sort -u)
defined=$("$nm" --defined-only "$archive" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u)
checked=0
for name in $declared; do
  printf '%s\n' "$defined" | grep -qx "$name" || continue
  checked=$((checked + 1))
  printf '%s\n' "$syms" | grep -qx "$name" || { echo "$lib does not export $name"; bad=1; }
done
printf '%s\n' "$syms" | grep -qxF "$member" || { echo "$lib does not export $member"; bad=1; }

# Versioned SONAMEs, and a versioned need of the platform library: a host
# built against one major version never loads another.
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
printf '%s\n' "$soname" | grep -Eqx "lib$kind\.so\.[0-9]+" || { echo "$lib: SONAME '$soname' has no version"; bad=1; }
if readelf -d "$lib" | grep '(NEEDED)' | grep -q 'libzvplatform\.so\]'; then
  echo "$lib needs the platform library by its bare name"; bad=1
fi

hooks=$("$nm" -C "$archive" 2>/dev/null | grep -E 'ZVTest|gAllocationCount|gLiveBlocks|gFailAt' || true)
if [ -n "$hooks" ]; then
  echo "$archive carries test hooks:"; printf '  %s\n' "$hooks"; bad=1
fi

[ "$bad" = 0 ] && echo "$(basename "$lib"): $(printf '%s\n' "$syms" | wc -l) exports, all intended; the $checked declared and defined ones present"
exit "$bad"
