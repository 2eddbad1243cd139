# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# 32-bit big-endian MIPS device target, run under qemu-user for tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mips-linux-gnu-gcc-12)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++-12)
set(CMAKE_FIND_ROOT_PATH /usr/mips-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Device prefixes named in CMAKE_PREFIX_PATH (-D or the environment), where
# libzvavi or other device libraries were installed, are find roots too: with
# the ONLY modes find_package would otherwise look under the sysroot alone.
set(_zv_device_prefixes ${CMAKE_PREFIX_PATH})
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" _zv_env_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND _zv_device_prefixes ${_zv_env_prefixes})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${_zv_device_prefixes})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips;-L;/usr/mips-linux-gnu)
# Debian's multiarch name of the target, where its -dev packages put headers.
set(ZV_MULTIARCH mips-linux-gnu)
