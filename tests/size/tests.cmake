# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# The stripped size of the device libraries (armhf). Bounds come from the
# first measurement plus room; raising one is a deliberate change here and in
# docs/SIZE.md.
set(ZV_SIZE_BOUND_ZVAVI 80000 CACHE STRING "Bound in bytes of the stripped armhf libzvavi.so")
# A bound changed here (raised or lowered) reaches build trees configured
# before the change.
if(NOT ZV_SIZE_BOUND_ZVAVI_SET EQUAL 80000)
  set(ZV_SIZE_BOUND_ZVAVI 80000 CACHE STRING "Bound in bytes of the stripped armhf libzvavi.so" FORCE)
  set(ZV_SIZE_BOUND_ZVAVI_SET 80000 CACHE INTERNAL "The bound this file last set")
endif()
set(ZV_SIZE_BOUND_PLATFORM 18000 CACHE STRING "Bound in bytes of the stripped armhf libzvplatform.so (no http)")
set(ZV_SIZE_BOUND_PLATFORM_HTTP 24000 CACHE STRING "Bound in bytes of the stripped armhf libzvplatform.so with http")
# docs/SIZE.md's armhf figures may trail the code by this many bytes before
# the size tests ask for `make size`.
set(ZV_SIZE_PAGE_SLACK 256)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "arm" AND CMAKE_STRIP AND TARGET zvavi)
  set(zv_size_page ${CMAKE_SOURCE_DIR}/docs/SIZE.md "armhf (" )
  add_test(NAME size_zvavi COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/size_check.sh ${CMAKE_STRIP}
                                   $<TARGET_FILE:zvavi> ${ZV_SIZE_BOUND_ZVAVI} ${zv_size_page} 2 ${ZV_SIZE_PAGE_SLACK})
  if(TARGET zvplatform)
    if(ZV_WITH_HTTP)
      set(bound ${ZV_SIZE_BOUND_PLATFORM_HTTP})
      set(column 4)
    else()
      set(bound ${ZV_SIZE_BOUND_PLATFORM})
      set(column 3)
    endif()
    add_test(NAME size_zvplatform COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/size_check.sh ${CMAKE_STRIP}
                                         $<TARGET_FILE:zvplatform> ${bound} ${zv_size_page} ${column}
                                         ${ZV_SIZE_PAGE_SLACK})
  endif()
endif()
