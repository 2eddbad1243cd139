#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Installs the build into a temporary prefix and builds examples/host.c (and
# examples/reader_host.c, the packet reader's host) against it as a host would: through pkg-config (shared, and --static into a
# static program) and through the CMake package (zvavi::zvavi and
# zvavi::zvavi_static), then runs every host on a sample. For a cross build
# the CMake package is found through the toolchain file and CMAKE_PREFIX_PATH,
# as the README shows, and the hosts run under the emulator. With a sample
# maker (- for none), also on an OpenDML file of three movi lists, where a
# seek to 0 must resume through all of them: as many chunks as playing it.
#   install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR SAMPLE SAMPLE_MAKER LIBDIR CC CXX [TOOLCHAIN EMULATOR...]
set -eu
build=$1 src=$2 work=$3 sample=$4 maker=$5 libdir=$6 cc=$7 cxx=$8
shift 8
[ "$maker" = - ] && maker=""
toolchain=${1:-}
[ $# -gt 0 ] && shift
emulator=$*
fail() { echo "install test: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for f in LICENSE NOTICE CHANGELOG.md; do
  [ -f "$prefix/share/doc/zvavi/$f" ] || fail "$f is not installed"
done

# Only the installed .pc file, never one of this machine's.
unset PKG_CONFIG_PATH
export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
cflags=$(pkg-config --cflags zvavi)
case "$cflags" in
  *include/zvavi*) fail "pkg-config --cflags puts include/zvavi on the path: $cflags" ;;
esac
# The C++ class headers need nothing but <prefix>/include.
printf '#include <zvavi/ZVaviCore.h>\nint main() { return ZVaviCore::kMaxAudioStreams == 8 ? 0 : 1; }\n' >"$work/cxx_host.cpp"
# shellcheck disable=SC2086
$cxx -std=c++17 -Wall -Wextra -Werror -fsyntax-only $cflags "$work/cxx_host.cpp" \
  || fail "the class headers do not compile from <prefix>/include"

# shellcheck disable=SC2046,SC2086
$cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/host-pc" "$src/examples/host.c" \
  $cflags $(pkg-config --libs zvavi) -Wl,-rpath,"$prefix/$libdir"
# shellcheck disable=SC2046,SC2086
$cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/reader-pc" "$src/examples/reader_host.c" \
  $cflags $(pkg-config --libs zvavi) -Wl,-rpath,"$prefix/$libdir"
# A fully static program: what --static names must be all the archives need.
# shellcheck disable=SC2046,SC2086
$cc -std=c99 -Wall -Wextra -Werror -pedantic -static -o "$work/host-pc-static" "$src/examples/host.c" \
  $cflags $(pkg-config --static --libs zvavi) >"$work/static-link.log" 2>&1 \
  || { cat "$work/static-link.log"; fail "static link through pkg-config --static failed"; }

set -- -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$prefix/$libdir"
[ -n "$toolchain" ] && set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
for kind in shared static; do
  static=OFF
  [ "$kind" = static ] && static=ON
  cmake -S "$src/examples" -B "$work/example-$kind" "$@" -DZVAVI_EXAMPLE_STATIC=$static \
    >"$work/example-$kind.log" 2>&1 || { cat "$work/example-$kind.log"; fail "find_package ($kind) failed"; }
  cmake --build "$work/example-$kind" >>"$work/example-$kind.log" 2>&1 \
    || { cat "$work/example-$kind.log"; fail "example host ($kind) did not build"; }
done

for host in "$work/host-pc-static" "$work/example-static/host"; do
  if readelf -d "$host" | grep -q 'NEEDED.*libzv'; then
    fail "$host needs a shared libzv library"
  fi
done
if ! readelf -d "$work/example-shared/host" | grep -q 'NEEDED.*libzvavi\.so\.[0-9]'; then
  fail "the shared host does not need libzvavi by its versioned SONAME"
fi

for host in "$work/host-pc" "$work/host-pc-static" "$work/example-shared/host" "$work/example-static/host"; do
  # shellcheck disable=SC2086
  $emulator "$host" "$sample" 1 >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "$host failed"; }
  grep -q "^played: [1-9]" "$work/run.log" || { cat "$work/run.log"; fail "$host: no chunks played"; }
  grep -q "^seek 1.000 s: position" "$work/run.log" || { cat "$work/run.log"; fail "$host: seek failed"; }
  grep -q "^resumed: [1-9]" "$work/run.log" || { cat "$work/run.log"; fail "$host: nothing resumed"; }
  grep -q "^ff: frame" "$work/run.log" || { cat "$work/run.log"; fail "$host: no key frames"; }
  if [ -n "$maker" ]; then
    [ -f "$work/odml.avi" ] || "$maker" "$work/odml.avi" --odml
    # shellcheck disable=SC2086
    $emulator "$host" "$work/odml.avi" 0 >"$work/run.log"
    played=$(sed -n 's/^played: //p' "$work/run.log")
    resumed=$(sed -n 's/^resumed: //p' "$work/run.log")
    [ -n "$played" ] && [ "$played" = "$resumed" ] ||
      { cat "$work/run.log"; fail "$host: resumed ($resumed) is not all the movi lists ($played)"; }
  fi
done
for host in "$work/reader-pc" "$work/example-shared/reader_host" "$work/example-static/reader_host"; do
  # This host calls nothing of libzvplatform itself: the installed libzvavi
  # must find it by its own run path.
  # shellcheck disable=SC2086
  $emulator "$host" "$sample" 1 >"$work/reader.log" 2>&1 ||
    { cat "$work/reader.log"; fail "$host failed"; }
  grep -q "^played: [1-9][0-9]* video, [1-9][0-9]* audio" "$work/reader.log" ||
    { cat "$work/reader.log"; fail "$host: no packets played"; }
  grep -q "^seek 1.000 s: the first packets" "$work/reader.log" || { cat "$work/reader.log"; fail "$host: seek failed"; }
  grep -q "^resumed: [1-9]" "$work/reader.log" || { cat "$work/reader.log"; fail "$host: nothing resumed"; }
done
echo "install test: ok (pkg-config shared and static, CMake package shared and static)"
