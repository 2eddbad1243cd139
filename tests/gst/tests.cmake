# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The GStreamer element against GStreamer's own avidemux on the corpus:
# decoded frames and audio, seeks, trick play, playbin and gst-play-1.0, tags.
# Skipped (with the reason) only where GStreamer is not installed.
if(NOT TARGET gstzvavi OR CMAKE_CROSSCOMPILING OR ZV_SANITIZE OR ZV_SANITIZE_THREAD)
  if(NOT CMAKE_CROSSCOMPILING AND NOT ZV_SANITIZE AND NOT ZV_SANITIZE_THREAD)
    add_test(NAME gst_element COMMAND ${CMAKE_COMMAND} -E echo
             "SKIP: GStreamer's development files are not installed (scripts/deps.sh check installs them)")
    set_tests_properties(gst_element PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP:")
  endif()
  return()
endif()

add_executable(zv_gst_check ${CMAKE_CURRENT_LIST_DIR}/gst_check.c)
target_link_libraries(zv_gst_check PRIVATE PkgConfig::ZV_GST)
target_compile_options(zv_gst_check PRIVATE ${ZV_WARNINGS})

foreach(mode compare seek trick play gst-play tags)
  add_test(NAME gst_${mode} COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run.sh ${mode} $<TARGET_FILE:zv_gst_check>
                                    ${ZV_CORPUS_DIR})
  # A registry of each test's own: the tests run side by side, and the
  # user's cache is left alone.
  set_tests_properties(gst_${mode} PROPERTIES
    FIXTURES_REQUIRED zv_corpus SKIP_RETURN_CODE 77 TIMEOUT 300
    ENVIRONMENT "GST_PLUGIN_PATH=${ZV_GST_PLUGIN_BUILD_DIR};GST_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/gst-registry-${mode}.bin")
endforeach()
