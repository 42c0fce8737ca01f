# SPDX-License-Identifier: BSD-2-Clause
# 32-bit x86 (Debian i386: i686, x87 floating point, no SSE), run natively on
# an x86-64 kernel through the target's dynamic loader. For SSE2 add
# -DCMAKE_CXX_FLAGS="-msse2 -mfpmath=sse" (and the same for C).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(AC3KRN_CROSS_TRIPLE i686-linux-gnu)
set(AC3KRN_CROSS_MULTIARCH i386-linux-gnu)
set(AC3KRN_CROSS_RUNNER loader)
set(AC3KRN_CROSS_LOADER ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
