# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The inspector against ffprobe's facts of the corpus, and its error statuses.
if(TARGET zvavi_tool)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME inspector
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/zvavi_tool_test.py
                     $<TARGET_FILE:zvavi_tool> ${ZV_CORPUS_DIR} ${CMAKE_CURRENT_BINARY_DIR}/inspector
                     $<TARGET_FILE:zvavi_make_sample>)
    set_tests_properties(inspector PROPERTIES FIXTURES_REQUIRED zv_corpus TIMEOUT 300)
  endif()
endif()
