# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# Install into a temporary prefix and build the example host against it,
# through pkg-config and through find_package. Native builds of the
# built-in platform only (a sanitizer build's libraries need its runtime).
# With the sample maker, the host also resumes across the movi lists of an
# OpenDML file.
if(NOT CMAKE_CROSSCOMPILING AND ZV_PLATFORM_LIBRARY STREQUAL "" AND NOT ZV_SANITIZE)
  set(zv_install_sample_maker "")
  if(TARGET zvavi_make_sample)
    set(zv_install_sample_maker $<TARGET_FILE:zvavi_make_sample>)
  endif()
  add_test(NAME install
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/install-test ${ZV_CORPUS_DIR}/ff_mpeg4_mp3cbr.avi
                   ${zv_install_sample_maker})
  set_tests_properties(install PROPERTIES FIXTURES_REQUIRED zv_corpus TIMEOUT 300)
endif()
