# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# A C99 host against the exported header and the shared library, as a real
# host links it.
add_executable(zv_c_host ${CMAKE_CURRENT_LIST_DIR}/c_host.c)
set_target_properties(zv_c_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(zv_c_host PRIVATE ${ZV_WARNINGS} -pedantic)
target_link_libraries(zv_c_host PRIVATE zvavi)
add_test(NAME c_host COMMAND zv_c_host ${CMAKE_CURRENT_BINARY_DIR}/c_host_sample.avi)
