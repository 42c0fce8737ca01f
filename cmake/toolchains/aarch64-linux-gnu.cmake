# SPDX-License-Identifier: BSD-2-Clause
# 64-bit ARM (arm64), run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(AC3KRN_CROSS_TRIPLE aarch64-linux-gnu)
set(AC3KRN_CROSS_MULTIARCH aarch64-linux-gnu)
set(AC3KRN_CROSS_RUNNER qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
