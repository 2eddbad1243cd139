# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Install into a temporary prefix and build the example host against it,
# through pkg-config and through find_package, shared and static; for a
# cross build with the toolchain file, run under the emulator. The built-in
# platform only, and not in a sanitizer build (its libraries need the
# sanitizer's runtime). With the sample maker, the host also resumes across
# the movi lists of an OpenDML file. The prefix is moved after the install,
# and the installed inspector runs from it with no library path set.
if((ZV_PLATFORM_LIBRARY STREQUAL "" OR ZV_PLATFORM_TEST_HOOKS) AND NOT ZV_SANITIZE)
  # Over another platform library, the hosts find it where it lies.
  set(zv_install_platform_dir -)
  if(NOT ZV_PLATFORM_LIBRARY STREQUAL "")
    set(zv_install_platform_dir ${ZV_PLATFORM_LIBRARY_DIR})
  endif()
  set(zv_install_sample_maker -)
  if(TARGET zvavi_make_sample)
    set(zv_install_sample_maker $<TARGET_FILE:zvavi_make_sample>)
  endif()
  set(zv_install_cross "")
  if(CMAKE_CROSSCOMPILING)
    set(zv_install_cross ${CMAKE_TOOLCHAIN_FILE} ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME install
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/install-test ${ZV_CORPUS_DIR}/ff_mpeg4_mp3cbr.avi
                   ${zv_install_sample_maker} ${CMAKE_INSTALL_LIBDIR} ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
                   ${zv_install_platform_dir} ${zv_install_cross})
  set_tests_properties(install PROPERTIES FIXTURES_REQUIRED zv_corpus TIMEOUT 300)
endif()

# The player guide's code is the installed example's.
add_test(NAME doc_fragments
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/doc_fragments.sh ${CMAKE_SOURCE_DIR}/docs/API.md
                 ${CMAKE_SOURCE_DIR}/examples/reader_host.c)
