# SPDX-License-Identifier: BSD-2-Clause
# 32-bit ARM with hardware floating point (armhf: ARMv7, Thumb-2, VFPv3-D16),
# run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(AC3KRN_CROSS_TRIPLE arm-linux-gnueabihf)
set(AC3KRN_CROSS_MULTIARCH arm-linux-gnueabihf)
set(AC3KRN_CROSS_RUNNER qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
