#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
#
# libzvavi.so needs of its platform library only the core services a
# maker's platform has: every symbol it leaves undefined is one of those,
# the C and C++ runtimes' own (versioned GLIBC_, GCC_, GLIBCXX_, CXXABI_),
# or a weak reference that may stay unresolved (the platform's extension
# table, the toolchain's).
#   needs_check.sh NM LIBRARY.so
set -u
nm=$1 lib=$2

core='^(ZVMalloc|ZVCalloc|ZVFree|ZVMemset|ZVMemcpy|ZVNCompareAsciiCaseInsensitively|fetchOpen|httpFileOps|ZVReadFile|ZVSeekFile|ZVGetCurrentPositionOfFile)$'
object='^ZVobject::(operator new|operator delete|ZVobject|~ZVobject|Acquire|Release|GetObjectName|PrintRefCount)\('
stream='^ZVfileStream::(ZVfileStream|~ZVfileStream|Clone|Open|OpenHandle|OpenWithOps|GetPosition|Seek|SeekToEnd|ReadUInt64LE|ReadUInt32LE|ReadUInt16LE|ReadUInt8|Read)\('
optional='^(ZVPlatformExtensions|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__|__cxa_finalize)$'

out=$("$nm" -D -C --undefined-only "$lib") || { echo "$lib: nm failed"; exit 1; }
bad=0
needs=0
printf '%s\n' "$out" | sed -E 's/^ +//' | {
  while read -r kind rest; do
    [ -n "$kind" ] || continue
    case "$rest" in
      *@GLIBC_* | *@GCC_* | *@GLIBCXX_* | *@CXXABI_*) continue ;;
    esac
    name=$(printf '%s' "$rest" | sed -E 's/@[A-Za-z0-9_.]+$//')
    if [ "$kind" = w ] || [ "$kind" = v ]; then
      printf '%s\n' "$name" | grep -Eq "$optional" && continue
    fi
    if printf '%s\n' "$name" | grep -Eq "$core|$object|$stream"; then
      needs=$((needs + 1))
      continue
    fi
    echo "$lib needs $name ($kind), which is not a core platform service"
    bad=1
  done
  [ "$bad" = 0 ] && echo "$(basename "$lib"): needs $needs core platform symbols and nothing else of the platform"
  exit "$bad"
}
