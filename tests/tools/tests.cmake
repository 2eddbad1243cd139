# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The inspector against ffprobe's facts of the corpus, and its error statuses.
# A device build runs it under the emulator, for info and the errors only
# (the device build has no http).
if(TARGET zvavi_tool)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    set(zv_tool_test_args)
    if(TARGET zvavi_make_sample)
      list(APPEND zv_tool_test_args --maker $<TARGET_FILE:zvavi_make_sample>)
    endif()
    set(zv_tool_fixtures zv_corpus)
    # GStreamer seeks for the repair tests (gst-launch-1.0 cannot seek).
    if(NOT CMAKE_CROSSCOMPILING)
      find_package(PkgConfig QUIET)
      if(PkgConfig_FOUND)
        pkg_check_modules(ZV_GST QUIET IMPORTED_TARGET gstreamer-1.0)
      endif()
      if(ZV_GST_FOUND)
        add_executable(zv_gst_seek ${CMAKE_CURRENT_LIST_DIR}/gst_seek.c)
        target_link_libraries(zv_gst_seek PRIVATE PkgConfig::ZV_GST)
        # A peer's helper, none of our code: GLib's allocations kept for the
        # process's life are no leak of ours.
        target_compile_options(zv_gst_seek PRIVATE -fno-sanitize=all)
        target_link_options(zv_gst_seek PRIVATE -fno-sanitize=all)
        list(APPEND zv_tool_test_args --gst-seek $<TARGET_FILE:zv_gst_seek>)
      endif()
    endif()
    if(ZV_CORPUS_BIG)
      list(APPEND zv_tool_test_args --big ${ZV_CORPUS_BIG_DIR})
      set(zv_tool_fixtures "zv_corpus;zv_corpus_big")
    endif()
    if(CMAKE_CROSSCOMPILING)
      string(REPLACE ";" "|" zv_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
      list(APPEND zv_tool_test_args --emulator "${zv_emulator}" --info-only)
    endif()
    add_test(NAME inspector
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/zvavi_tool_test.py
                     $<TARGET_FILE:zvavi_tool> ${ZV_CORPUS_DIR} ${CMAKE_CURRENT_BINARY_DIR}/inspector
                     ${zv_tool_test_args})
    set_tests_properties(inspector PROPERTIES FIXTURES_REQUIRED "${zv_tool_fixtures}" TIMEOUT 600)
  endif()
endif()
