# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The inspector against ffprobe's facts of the corpus, and its error statuses.
# A device build runs it under the emulator, for info and the errors only
# (the device build has no http).
if(TARGET zvavi_tool)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    set(zv_tool_test_args)
    if(CMAKE_CROSSCOMPILING)
      string(REPLACE ";" "|" zv_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
      set(zv_tool_test_args --emulator "${zv_emulator}" --info-only)
    endif()
    add_test(NAME inspector
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/zvavi_tool_test.py
                     $<TARGET_FILE:zvavi_tool> ${ZV_CORPUS_DIR} ${CMAKE_CURRENT_BINARY_DIR}/inspector
                     --maker $<TARGET_FILE:zvavi_make_sample> ${zv_tool_test_args})
    set_tests_properties(inspector PROPERTIES FIXTURES_REQUIRED zv_corpus TIMEOUT 600)
  endif()
endif()
