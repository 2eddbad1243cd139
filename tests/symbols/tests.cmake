# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
#
# The shared libraries export exactly their intended symbols, the shipping
# platform has no test hooks, and libzvavi needs only the core platform
# services (ELF targets with binutils' nm).
if(CMAKE_NM AND NOT ZV_SANITIZE)
  add_test(NAME needs_zvavi COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/needs_check.sh ${CMAKE_NM} $<TARGET_FILE:zvavi>)
  file(GLOB zv_public_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/zvavi/zvavi*.h)
  add_test(NAME exports_zvavi
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/exports_check.sh ${CMAKE_NM} zvavi
                   $<TARGET_FILE:zvavi> $<TARGET_FILE:zvavi_static> ${zv_public_headers} ${ZV_GENERATED_INCLUDE}/zvavi/zvavi_version.h)
  if(TARGET zvplatform)
    add_test(NAME exports_zvplatform
             COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/exports_check.sh ${CMAKE_NM} zvplatform
                     $<TARGET_FILE:zvplatform> $<TARGET_FILE:zvplatform_static>
                     ${CMAKE_SOURCE_DIR}/src/platform/include/zvplatform.h)
  endif()
endif()
