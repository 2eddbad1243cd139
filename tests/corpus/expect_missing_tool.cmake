# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# make_corpus.py with no tools to be found: status 1 and the missing tool
# named under CI=true, the skip status 77 without CI.
set(args ${PYTHON} ${SCRIPT} --out ${OUT} --tools-from ${OUT}/no-tools)
file(MAKE_DIRECTORY ${OUT}/no-tools)

execute_process(COMMAND ${CMAKE_COMMAND} -E env CI=true ${args}
                RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT status EQUAL 1 OR NOT err MATCHES "missing: ffmpeg")
  message(FATAL_ERROR "CI=true: expected status 1 naming ffmpeg, got ${status}: ${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CI ${args}
                RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT status EQUAL 77 OR NOT err MATCHES "missing: ffmpeg")
  message(FATAL_ERROR "without CI: expected status 77 naming ffmpeg, got ${status}: ${err}")
endif()
file(REMOVE_RECURSE ${OUT})
