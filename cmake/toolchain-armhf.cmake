# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The libzvavi developers
# 32-bit ARM (armhf) device target, run under qemu-user for tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc-12)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++-12)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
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
# qemu-arm over the sysroot, its C and C++ libraries ahead of Debian's armhf
# multiarch ones (the script says why).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-arm-sysroot.sh)
# Debian's multiarch name of the target, where its -dev packages put headers.
set(ZV_MULTIARCH arm-linux-gnueabihf)
