# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# What `make` does on a fresh machine (native only: it runs this machine's make).
find_program(ZV_MAKE NAMES make gmake)
if(NOT CMAKE_CROSSCOMPILING AND ZV_MAKE)
  add_test(NAME make_installs_nothing
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/make_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/make-test)
endif()
