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
# The installed files must not name the build tree: the prefix is moved
# after the install, and everything runs from where it was moved to, the
# inspector with no library path at all. Over a platform library other
# than the built-in one (PLATFORM_LIBDIR, else -), the hosts link it through
# what the package names, and there are no static links (that library comes
# as a shared one).
#   install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR SAMPLE SAMPLE_MAKER LIBDIR CC CXX PLATFORM_LIBDIR|- [TOOLCHAIN EMULATOR...]
set -eu
build=$1 src=$2 work=$3 sample=$4 maker=$5 libdir=$6 cc=$7 cxx=$8 platdir=$9
shift 9
[ "$maker" = - ] && maker=""
statics_too=yes
rpath_extra=""
hostenv=""
if [ "$platdir" != - ]; then
  statics_too=""
  rpath_extra="-Wl,-rpath,$platdir"
  # As on a device, where the maker's library is on the loader's path: a
  # host's own run path does not serve libzvavi's needs.
  hostenv="LD_LIBRARY_PATH=$platdir"
fi
toolchain=${1:-}
[ $# -gt 0 ] && shift
emulator=$*
fail() { echo "install test: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/installed-here" >"$work/install.log"
prefix=$work/moved/elsewhere
mkdir -p "$work/moved"
mv "$work/installed-here" "$prefix"
for f in LICENSE NOTICE CHANGELOG.md; do
  [ -f "$prefix/share/doc/zvavi/$f" ] || fail "$f is not installed"
done
named=$(grep -rl -e "$build" -e "$work/installed-here" "$prefix/$libdir/pkgconfig" "$prefix/$libdir/cmake" || true)
[ -z "$named" ] || fail "installed files name the build tree or the install prefix: $named"

# The inspector, when it was built, finds its libraries in the prefix.
if [ -x "$prefix/bin/zvavi" ]; then
  readelf -d "$prefix/bin/zvavi" | grep -Eq '(RUNPATH|RPATH).*\$ORIGIN' ||
    fail "bin/zvavi has no run path relative to itself: $(readelf -d "$prefix/bin/zvavi" | grep -E 'RUNPATH|RPATH')"
  # shellcheck disable=SC2086
  env -u LD_LIBRARY_PATH $emulator "$prefix/bin/zvavi" info "$sample" >"$work/zvavi.log" 2>&1 ||
    { cat "$work/zvavi.log"; fail "the installed zvavi does not run from $prefix"; }
fi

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
  $cflags $(pkg-config --libs zvavi) -Wl,-rpath,"$prefix/$libdir" $rpath_extra
# shellcheck disable=SC2046,SC2086
$cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/reader-pc" "$src/examples/reader_host.c" \
  $cflags $(pkg-config --libs zvavi) -Wl,-rpath,"$prefix/$libdir" $rpath_extra
# A fully static program: what --static names must be all the archives need.
if [ -n "$statics_too" ]; then
  # shellcheck disable=SC2046,SC2086
  $cc -std=c99 -Wall -Wextra -Werror -pedantic -static -o "$work/host-pc-static" "$src/examples/host.c" \
    $cflags $(pkg-config --static --libs zvavi) >"$work/static-link.log" 2>&1 \
    || { cat "$work/static-link.log"; fail "static link through pkg-config --static failed"; }
fi

rpaths="$prefix/$libdir"
[ "$platdir" = - ] || rpaths="$rpaths;$platdir"
set -- -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$rpaths"
[ -n "$toolchain" ] && set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
kinds="shared static"
[ -n "$statics_too" ] || kinds=shared
for kind in $kinds; do
  static=OFF
  [ "$kind" = static ] && static=ON
  cmake -S "$src/examples" -B "$work/example-$kind" "$@" -DZVAVI_EXAMPLE_STATIC=$static \
    >"$work/example-$kind.log" 2>&1 || { cat "$work/example-$kind.log"; fail "find_package ($kind) failed"; }
  cmake --build "$work/example-$kind" >>"$work/example-$kind.log" 2>&1 \
    || { cat "$work/example-$kind.log"; fail "example host ($kind) did not build"; }
done

statics=""
[ -n "$statics_too" ] && statics="$work/host-pc-static $work/example-static/host"
for host in $statics; do
  if readelf -d "$host" | grep -q 'NEEDED.*libzv'; then
    fail "$host needs a shared libzv library"
  fi
done
if ! readelf -d "$work/example-shared/host" | grep -q 'NEEDED.*libzvavi\.so\.[0-9]'; then
  fail "the shared host does not need libzvavi by its versioned SONAME"
fi

for host in "$work/host-pc" "$work/example-shared/host" $statics; do
  # shellcheck disable=SC2086
  env $hostenv $emulator "$host" "$sample" 1 >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "$host failed"; }
  grep -q "^played: [1-9]" "$work/run.log" || { cat "$work/run.log"; fail "$host: no chunks played"; }
  grep -q "^seek 1.000 s: position" "$work/run.log" || { cat "$work/run.log"; fail "$host: seek failed"; }
  grep -q "^resumed: [1-9]" "$work/run.log" || { cat "$work/run.log"; fail "$host: nothing resumed"; }
  grep -q "^ff: frame" "$work/run.log" || { cat "$work/run.log"; fail "$host: no key frames"; }
  if [ -n "$maker" ]; then
    [ -f "$work/odml.avi" ] || "$maker" "$work/odml.avi" --odml
    # shellcheck disable=SC2086
    env $hostenv $emulator "$host" "$work/odml.avi" 0 >"$work/run.log"
    played=$(sed -n 's/^played: //p' "$work/run.log")
    resumed=$(sed -n 's/^resumed: //p' "$work/run.log")
    [ -n "$played" ] && [ "$played" = "$resumed" ] ||
      { cat "$work/run.log"; fail "$host: resumed ($resumed) is not all the movi lists ($played)"; }
  fi
done
readers="$work/reader-pc $work/example-shared/reader_host"
[ -n "$statics_too" ] && readers="$readers $work/example-static/reader_host"
for host in $readers; do
  # This host calls nothing of libzvplatform itself: the installed libzvavi
  # must find it by its own run path.
  # shellcheck disable=SC2086
  env $hostenv $emulator "$host" "$sample" 1 >"$work/reader.log" 2>&1 ||
    { cat "$work/reader.log"; fail "$host failed"; }
  grep -q "^played: [1-9][0-9]* video, [1-9][0-9]* audio" "$work/reader.log" ||
    { cat "$work/reader.log"; fail "$host: no packets played"; }
  grep -q "^seek 1.000 s: the first packets" "$work/reader.log" || { cat "$work/reader.log"; fail "$host: seek failed"; }
  grep -q "^resumed: [1-9]" "$work/reader.log" || { cat "$work/reader.log"; fail "$host: nothing resumed"; }
done
if [ -n "$statics_too" ]; then
  echo "install test: ok (moved prefix; pkg-config shared and static, CMake package shared and static)"
else
  echo "install test: ok (moved prefix; over the platform in $platdir: pkg-config and CMake package, shared)"
fi
