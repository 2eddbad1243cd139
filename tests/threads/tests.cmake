# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
#
# Demuxers on several threads, over the shipping libraries (no test hooks:
# their counters are the suite's and are not meant for threads). Label
# "threads": the ThreadSanitizer configuration of scripts/check.sh runs these.
find_package(Threads REQUIRED)
add_executable(zv_test_threads ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../support/avi_builder.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../support/corpus.cpp)
target_include_directories(zv_test_threads PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zv_test_threads PRIVATE zvavi_static GTest::gtest_main Threads::Threads)
target_compile_options(zv_test_threads PRIVATE ${ZV_WARNINGS})
target_compile_definitions(zv_test_threads PRIVATE
  ZV_CORPUS_DIR="${ZV_CORPUS_DIR}" ZV_CORPUS_BIG_DIR="" ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# URL opens too where the fetch is built and the test server can run.
if(ZV_WITH_HTTP AND NOT CMAKE_CROSSCOMPILING)
  target_compile_definitions(zv_test_threads PRIVATE ZV_THREADS_HTTP=1)
endif()
add_test(NAME threads COMMAND zv_test_threads)
set_tests_properties(threads PROPERTIES LABELS threads FIXTURES_REQUIRED zv_corpus TIMEOUT 600)
