# SPDX-License-Identifier: BSD-2-Clause
# 64-bit Windows with Debian's mingw-w64 cross compiler (the POSIX-threads
# variant, g++-mingw-w64-x86-64-posix, whose libstdc++ has std::thread).
# Target programs run under Wine: AC3KRN_WINE (cache or environment
# variable) names the wine64 binary, /usr/lib/wine/wine64 by default.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No pkg-config module of the build machine applies to this target.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} "/usr/x86_64-w64-mingw32/lib/pkgconfig")

# 64-bit file offsets for the C runtime's lseek, fstat and off_t. GCC for
# Windows x64 has given 32-byte vectors on the stack only 16 bytes of
# alignment yet moved them with aligned instructions (GCC bug 54412); the
# assembler turns every aligned vector move into its unaligned form, which
# runs as fast on aligned data and cannot fault, whatever the compiler
# emits (tests/windows/wine_test.sh checks that none is left).
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wa,-muse-unaligned-vector-move")

if(NOT AC3KRN_WINE AND DEFINED ENV{AC3KRN_WINE})
  set(AC3KRN_WINE "$ENV{AC3KRN_WINE}")
endif()
if(NOT AC3KRN_WINE)
  set(AC3KRN_WINE /usr/lib/wine/wine64)
endif()
set(AC3KRN_WINE "${AC3KRN_WINE}" CACHE FILEPATH "The wine64 binary that runs target programs")
set(CMAKE_CROSSCOMPILING_EMULATOR ${AC3KRN_WINE})
