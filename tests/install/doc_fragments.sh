#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Every C fragment of the API guide's "Writing a player" section must be
# found verbatim in examples/reader_host.c, which the install test builds
# and runs against the installed library: the guide cannot drift from the
# API without this failing.
#   doc_fragments.sh GUIDE EXAMPLE
set -eu
awk -v example="$2" '
  BEGIN {
    while ((getline line < example) > 0) text = text line "\n"
    if (text == "") { print "doc fragments: cannot read " example; exit 1 }
  }
  /^## / { section = ($0 == "## Writing a player") }
  !section { next }
  code && $0 == "```" {
    code = 0; n++
    if (index(text, fragment) == 0) {
      printf "doc fragments: fragment %d of \"Writing a player\" is not in %s:\n%s", n, example, fragment
      bad = 1
    }
    next
  }
  code { fragment = fragment $0 "\n"; next }
  $0 == "```c" { code = 1; fragment = "" }
  END {
    if (bad) exit 1
    if (n < 6) { printf "doc fragments: %d C fragments in \"Writing a player\", expected its six parts\n", n; exit 1 }
    printf "doc fragments: all %d found in %s\n", n, example
  }
' "$1"
