# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The suite's second platform library, written from the core services'
# contract alone, and a build of libzvavi against its headers and library
# as an integrator makes it (ZV_PLATFORM_LIBRARY): the tests of the described
# behaviour, what the platform lacks, the C host, the symbol checks and the
# install test with the examples, run there (run.sh). Natively and on armhf;
# not under a sanitizer, whose runtime the second build would need too.
if(ZV_PLATFORM_LIBRARY STREQUAL "" AND NOT ZV_SANITIZE AND NOT ZV_SANITIZE_THREAD
   AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_SYSTEM_PROCESSOR STREQUAL "arm"))
  add_library(zvminplatform SHARED ${CMAKE_CURRENT_LIST_DIR}/minplatform.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/minhooks.cpp)
  # Its own headers first; libzvavi's folder only for the hooks' zvdefs.h.
  target_include_directories(zvminplatform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include
                             ${CMAKE_SOURCE_DIR}/include/zvavi ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(zvminplatform PRIVATE ${ZV_WARNINGS} -fno-exceptions)
  set_target_properties(zvminplatform PROPERTIES SOVERSION 1)
  set(zv_min_toolchain -)
  if(CMAKE_CROSSCOMPILING)
    set(zv_min_toolchain ${CMAKE_TOOLCHAIN_FILE})
  endif()
  add_test(NAME minplatform
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run.sh ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/minplatform-build
                   $<TARGET_LINKER_FILE:zvminplatform> ${ZV_CORPUS_DIR} ${zv_min_toolchain})
  set_tests_properties(minplatform PROPERTIES FIXTURES_REQUIRED zv_corpus TIMEOUT 1500)
endif()
