# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
#
# Every file of the tree, the ones added later included, carries the license
# and copyright lines.
add_test(NAME license_lines COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/check_license.sh ${CMAKE_SOURCE_DIR})
