# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Stands in for make_corpus.py when WHAT (python3) was not found at configure
# time: a failure under CI=true, otherwise a note (the tests then skip).
if("$ENV{CI}" MATCHES "^([Tt][Rr][Uu][Ee]|1|[Yy][Ee][Ss])$")
  message(FATAL_ERROR "corpus not made, missing: ${WHAT} (scripts/deps.sh check installs it)")
endif()
message(STATUS "corpus not made, missing: ${WHAT}; the corpus tests skip")
