# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The inspector's check and repair in the walk table, where the tool runs on
# this machine.
if(TARGET zvavi_tool AND TEST walk AND NOT CMAKE_CROSSCOMPILING)
  set_property(TEST walk APPEND PROPERTY ENVIRONMENT "ZV_INSPECTOR=$<TARGET_FILE:zvavi_tool>")
endif()
