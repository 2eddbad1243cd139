#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# `make` builds the libraries and the inspector and installs nothing: with a
# package missing it fails before building, naming the package and the one
# command that installs it, and never runs apt-get (even as root); with
# everything there it configures without the tests and benchmarks. `make
# demo` on such a machine installs the missing package, saying so, then
# builds; with nothing missing it installs nothing. cmake, dpkg-query,
# apt-get, sudo and id (root) are stand-ins that record their calls.
#   make_test.sh SOURCE_DIR WORK_DIR
set -eu
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
fail() { echo "make test: $*"; exit 1; }

for tool in cmake apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
done
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
# Installed unless named in FAKE_MISSING.
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
for p; do :; done
case " $FAKE_MISSING " in *" $p "*) exit 1 ;; esac
printf 'install ok installed'
SH
chmod +x "$work/bin"/*
PATH="$work/bin:$PATH"
export PATH

: >"$work/calls"
if FAKE_MISSING=libcli11-dev make -C "$src" BUILD="$work/build" >"$work/missing.log" 2>&1; then
  cat "$work/missing.log"; fail "make succeeded with a package missing"
fi
grep -q 'apt-get update && apt-get install -y --no-install-recommends libcli11-dev' "$work/missing.log" ||
  { cat "$work/missing.log"; fail "make did not print the command that installs the missing package"; }
[ ! -s "$work/calls" ] || { cat "$work/calls"; fail "make ran a command with a package missing"; }

: >"$work/calls"
FAKE_MISSING="" make -C "$src" BUILD="$work/build" >"$work/ok.log" 2>&1 || { cat "$work/ok.log"; fail "make failed"; }
grep -q '^cmake .*-DZV_BUILD_TESTS=OFF' "$work/calls" && grep -q '^cmake .*-DZV_BUILD_BENCH=OFF' "$work/calls" ||
  { cat "$work/calls"; fail "make configures the tests or the benchmarks"; }
grep -q '^cmake --build' "$work/calls" || { cat "$work/calls"; fail "make did not build"; }
! grep -q '^\(apt-get\|sudo\)' "$work/calls" || { cat "$work/calls"; fail "make installed something"; }
# The demo: the stand-in cmake builds no inspector, so demo.sh itself stops;
# what matters is what ran before it.
: >"$work/calls"
FAKE_MISSING=libcli11-dev make -C "$src" BUILD="$work/build" demo >"$work/demo.log" 2>&1 || true
grep -q 'deps: installing libcli11-dev' "$work/demo.log" ||
  { cat "$work/demo.log"; fail "make demo did not say what it installs"; }
awk '/^apt-get install .*libcli11-dev/ { a = NR } /^cmake --build/ { b = NR } END { exit !(a && b && a < b) }' \
  "$work/calls" || { cat "$work/calls"; fail "make demo did not install the missing package, then build"; }

: >"$work/calls"
FAKE_MISSING="" make -C "$src" BUILD="$work/build" demo >"$work/demo-ok.log" 2>&1 || true
grep -q '^cmake --build' "$work/calls" || { cat "$work/demo-ok.log"; fail "make demo did not build"; }
! grep -q '^\(apt-get\|sudo\)' "$work/calls" || { cat "$work/calls"; fail "make demo installed with nothing missing"; }
echo "make test: ok"
