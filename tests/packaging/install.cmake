# SPDX-License-Identifier: BSD-2-Clause
# Installs the build tree BUILD_DIR into a fresh PREFIX and checks what
# landed there: the versioned shared library with its links, the header, the
# CMake package and ac3krn.pc, and nothing of the build's internals.
cmake_minimum_required(VERSION 3.20)
foreach(var BUILD_DIR PREFIX LIBDIR INCLUDEDIR SONAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install.cmake needs -D${var}=...")
  endif()
endforeach()

# The ALSA plugin's component is left out: with an absolute
# CMAKE_INSTALL_SYSCONFDIR (a package build sets /etc) its link would go to
# the live system whatever the prefix. packaging.uninstall installs it into
# a staging root instead.
file(REMOVE_RECURSE "${PREFIX}")
foreach(component Runtime Development)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                          --component ${component}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install --component ${component} failed: ${rc}")
  endif()
endforeach()

set(missing "")
foreach(f
    ${LIBDIR}/libac3krn.so
    ${LIBDIR}/${SONAME}
    ${INCLUDEDIR}/ac3krn.h
    ${LIBDIR}/cmake/ac3krn/ac3krnConfig.cmake
    ${LIBDIR}/cmake/ac3krn/ac3krnConfigVersion.cmake
    ${LIBDIR}/cmake/ac3krn/ac3krnTargets.cmake
    ${LIBDIR}/pkgconfig/ac3krn.pc)
  if(NOT EXISTS "${PREFIX}/${f}")
    list(APPEND missing "${f}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()

# The development link and the soname link lead to the one real file.
foreach(link libac3krn.so ${SONAME})
  if(NOT IS_SYMLINK "${PREFIX}/${LIBDIR}/${link}")
    message(FATAL_ERROR "${LIBDIR}/${link} is not a symbolic link")
  endif()
endforeach()

# The internal static library and the test and benchmark programs are not
# for installation; ac3enc is the only program that may be.
file(GLOB_RECURSE archives RELATIVE "${PREFIX}" "${PREFIX}/*.a")
if(archives)
  message(FATAL_ERROR "static libraries installed: ${archives}")
endif()
file(GLOB programs RELATIVE "${PREFIX}" "${PREFIX}/bin/*")
list(REMOVE_ITEM programs bin/ac3enc)
if(programs)
  message(FATAL_ERROR "programs other than ac3enc installed: ${programs}")
endif()
