# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The real-muxer corpus (see tests/corpus/README.md). make_corpus.py runs on
# the host as a plain script command, so CTest never hands it to the cross
# emulator. Tests that read the corpus require the fixtures below; the test
# programs find the files through ZV_CORPUS_DIR and ZV_CORPUS_BIG_DIR.
option(ZV_CORPUS_BIG "Make the two OpenDML files over 1 GiB for the tests (removed after them)" ON)

set(ZV_CORPUS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_corpus.py)
if(ZV_CORPUS_BIG)
  set(ZV_CORPUS_BIG_DIR ${CMAKE_BINARY_DIR}/corpus-big)
else()
  set(ZV_CORPUS_BIG_DIR "")
endif()
target_compile_definitions(zv_testsupport PUBLIC ZV_CORPUS_BIG_DIR="${ZV_CORPUS_BIG_DIR}")

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(ZV_CORPUS_MAKE ${Python3_EXECUTABLE} ${ZV_CORPUS_SCRIPT})
else()
  # Reported when the tests run, where CI decides between failing and skipping.
  set(ZV_CORPUS_MAKE ${CMAKE_COMMAND} -DWHAT=python3 -P ${CMAKE_CURRENT_LIST_DIR}/missing_tool.cmake)
endif()

add_test(NAME corpus_make COMMAND ${ZV_CORPUS_MAKE} --out ${ZV_CORPUS_DIR})
set_tests_properties(corpus_make PROPERTIES FIXTURES_SETUP zv_corpus SKIP_RETURN_CODE 77 TIMEOUT 600)
set(ZV_CORPUS_FIXTURES zv_corpus)

if(ZV_CORPUS_BIG)
  add_test(NAME corpus_make_big COMMAND ${ZV_CORPUS_MAKE} --big --out ${ZV_CORPUS_BIG_DIR})
  set_tests_properties(corpus_make_big PROPERTIES FIXTURES_SETUP zv_corpus_big SKIP_RETURN_CODE 77
                       TIMEOUT 600)
  add_test(NAME corpus_remove_big COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZV_CORPUS_BIG_DIR})
  set_tests_properties(corpus_remove_big PROPERTIES FIXTURES_CLEANUP zv_corpus_big)
  list(APPEND ZV_CORPUS_FIXTURES zv_corpus_big)
endif()

# Every subsystem program may read the corpus: a new one must not race its making.
foreach(sub ${ZV_TEST_SUBSYSTEMS})
  if(TEST ${sub})
    set_tests_properties(${sub} PROPERTIES FIXTURES_REQUIRED "${ZV_CORPUS_FIXTURES}")
  endif()
endforeach()

# A missing tool fails under CI=true and skips otherwise: in the generator...
if(Python3_Interpreter_FOUND)
  add_test(NAME corpus_missing_tool
           COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DSCRIPT=${ZV_CORPUS_SCRIPT}
                   -DOUT=${CMAKE_CURRENT_BINARY_DIR}/corpus-missing-tool
                   -P ${CMAKE_CURRENT_LIST_DIR}/expect_missing_tool.cmake)
endif()
# ... and in the test helper, when the corpus is not there.
if(TARGET zv_test_corpus)
  set(no_corpus "ZV_CORPUS_DIR=${CMAKE_CURRENT_BINARY_DIR}/no-corpus"
                "ZV_CORPUS_BIG_DIR=${CMAKE_CURRENT_BINARY_DIR}/no-corpus")
  add_test(NAME corpus_absent_fails_under_ci COMMAND zv_test_corpus --gtest_filter=CorpusFacts.*)
  set_tests_properties(corpus_absent_fails_under_ci PROPERTIES
    ENVIRONMENT "${no_corpus};CI=true"
    PASS_REGULAR_EXPRESSION "corpus required under CI=true"
    FAIL_REGULAR_EXPRESSION "SKIPPED \\] CorpusFacts")
  add_test(NAME corpus_absent_skips COMMAND zv_test_corpus --gtest_filter=CorpusFacts.*)
  set_tests_properties(corpus_absent_skips PROPERTIES
    ENVIRONMENT "${no_corpus};CI=false"
    PASS_REGULAR_EXPRESSION "SKIPPED \\] CorpusFacts"
    FAIL_REGULAR_EXPRESSION "FAILED \\] CorpusFacts")
endif()
