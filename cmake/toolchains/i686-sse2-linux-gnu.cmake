# SPDX-License-Identifier: BSD-2-Clause
# 32-bit x86 with SSE2 (Pentium 4 and later): the i686 target with SSE2
# instructions and SSE floating point, which compiles the SSE2 forms.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/i686-linux-gnu.cmake)
