# SPDX-License-Identifier: BSD-2-Clause
# IBM Z (s390x), big-endian 64-bit, run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(AC3KRN_CROSS_TRIPLE s390x-linux-gnu)
set(AC3KRN_CROSS_MULTIARCH s390x-linux-gnu)
set(AC3KRN_CROSS_RUNNER qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
