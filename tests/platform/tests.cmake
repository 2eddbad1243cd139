# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The builder's peer check runs ffprobe, a host program: native builds only.
if(NOT CMAKE_CROSSCOMPILING AND TARGET zv_test_platform)
  target_compile_definitions(zv_test_platform PRIVATE ZV_HOST_TOOLS=1)
endif()
if(CMAKE_CROSSCOMPILING AND TARGET zv_test_platform)
  # Without binfmt_misc the emulated program cannot start itself anew, as
  # the tests that need a fresh process do.
  target_compile_definitions(zv_test_platform PRIVATE ZV_TEST_NO_REEXEC=1)
  # Debian 12 has no big-endian MIPS port, so no libcurl to load there: the
  # fetch is built and a URL open must fail cleanly.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^mips")
    target_compile_definitions(zv_test_platform PRIVATE ZV_TEST_NO_LIBCURL=1)
  endif()
endif()
