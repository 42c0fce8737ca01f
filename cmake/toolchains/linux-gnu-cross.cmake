# SPDX-License-Identifier: BSD-2-Clause
# Shared part of the cross toolchain files beside it. The including file
# sets AC3KRN_CROSS_TRIPLE (the Debian cross compiler's prefix, e.g.
# s390x-linux-gnu), AC3KRN_CROSS_MULTIARCH (the target's Debian multiarch
# directory, e.g. s390x-linux-gnu or i386-linux-gnu) and AC3KRN_CROSS_RUNNER
# (how the host runs a target program, see below).
#
# Libraries for the target come from two roots: /usr/<triple>, which the
# cross compiler's packages fill (libc, libstdc++), and, when given, the
# directory AC3KRN_CROSS_SYSROOT (cache variable or environment variable),
# into which scripts/cross.sh unpacks the target's GoogleTest, liba52 and
# ac3enc's libraries. Without it the library still builds
# (-DBUILD_TESTING=OFF), and ac3enc is left out for want of its libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${AC3KRN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${AC3KRN_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${AC3KRN_CROSS_MULTIARCH})

if(NOT AC3KRN_CROSS_SYSROOT AND DEFINED ENV{AC3KRN_CROSS_SYSROOT})
  set(AC3KRN_CROSS_SYSROOT "$ENV{AC3KRN_CROSS_SYSROOT}")
endif()
set(AC3KRN_CROSS_SYSROOT "${AC3KRN_CROSS_SYSROOT}" CACHE PATH
    "Directory with the target's GoogleTest, liba52 and ac3enc's libraries (scripts/cross.sh makes it)")
# The compiler checks read this file again in projects of their own, without
# the cache; through the environment they see the same sysroot (and so leave
# pkg-config's settings below as they are).
if(AC3KRN_CROSS_SYSROOT)
  set(ENV{AC3KRN_CROSS_SYSROOT} "${AC3KRN_CROSS_SYSROOT}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${AC3KRN_CROSS_TRIPLE})
if(AC3KRN_CROSS_SYSROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${AC3KRN_CROSS_SYSROOT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (ac3enc's libraries) reads the target's .pc files only, never
# the host's, and prefixes the paths it gives with the sysroot.
set(ENV{PKG_CONFIG_PATH} "")
if(AC3KRN_CROSS_SYSROOT)
  set(ENV{PKG_CONFIG_LIBDIR}
      "${AC3KRN_CROSS_SYSROOT}/usr/lib/${AC3KRN_CROSS_MULTIARCH}/pkgconfig:${AC3KRN_CROSS_SYSROOT}/usr/share/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${AC3KRN_CROSS_SYSROOT}")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${AC3KRN_CROSS_TRIPLE}/lib/pkgconfig")
endif()

# How target programs run on the host, for ctest and for the tests that
# start other programs: AC3KRN_CROSS_RUNNER names a qemu-user binary
# (qemu-s390x, ...), run with /usr/<triple> as the root of the target's
# libraries, or is "loader": the target's own dynamic loader starts them (a
# 32-bit x86 target on an x86-64 kernel). Either way nothing has to be
# registered with binfmt_misc.
set(_ac3krn_libs /usr/${AC3KRN_CROSS_TRIPLE}/lib)
if(AC3KRN_CROSS_SYSROOT)
  string(APPEND _ac3krn_libs ":${AC3KRN_CROSS_SYSROOT}/usr/lib/${AC3KRN_CROSS_MULTIARCH}")
endif()
if(AC3KRN_CROSS_RUNNER STREQUAL "loader")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/${AC3KRN_CROSS_TRIPLE}/lib/${AC3KRN_CROSS_LOADER} --library-path ${_ac3krn_libs})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${AC3KRN_CROSS_RUNNER} -L /usr/${AC3KRN_CROSS_TRIPLE} -E LD_LIBRARY_PATH=${_ac3krn_libs})
endif()
unset(_ac3krn_libs)
