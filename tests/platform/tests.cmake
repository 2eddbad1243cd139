# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The builder's peer check runs ffprobe, a host program: native builds only.
if(NOT CMAKE_CROSSCOMPILING AND TARGET zv_test_platform)
  target_compile_definitions(zv_test_platform PRIVATE ZV_HOST_TOOLS=1)
endif()
