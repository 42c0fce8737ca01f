# SPDX-License-Identifier: BSD-2-Clause
# Builds host/host.c against the package installed under PREFIX, the way a
# user would, and runs it.
#   METHOD=find_package  a C-only CMake project with find_package(ac3krn)
#   METHOD=pkg-config    the C compiler with the flags of `pkg-config ac3krn`
# Without PKG_CONFIG (not found at configure time) it reports itself skipped.
cmake_minimum_required(VERSION 3.20)
foreach(var METHOD PREFIX LIBDIR WORK_DIR C_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "consume.cmake needs -D${var}=...")
  endif()
endforeach()
set(host_dir "${CMAKE_CURRENT_LIST_DIR}/host")
# SANITIZE_FLAGS: a host of a sanitizer build needs the same runtime.
separate_arguments(extra_flags UNIX_COMMAND "${SANITIZE_FLAGS}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "failed (${rc}): ${cmd}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(METHOD STREQUAL "find_package")
  run("${CMAKE_COMMAND}" -S "${host_dir}" -B "${WORK_DIR}" -G "${GENERATOR}"
      "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
      "-DCMAKE_C_COMPILER=${C_COMPILER}"
      "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}"
      "-DCMAKE_PREFIX_PATH=${PREFIX}"
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
      -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}")
  # The build tree's rpath leads to ${PREFIX}/${LIBDIR}.
  run("${WORK_DIR}/host")
elseif(METHOD STREQUAL "pkg-config")
  if(NOT PKG_CONFIG)
    message("SKIPPED: pkg-config is not installed")
    return()
  endif()
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs ac3krn
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs ac3krn failed")
  endif()
  message("pkg-config ac3krn: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run("${C_COMPILER}" -std=c99 ${extra_flags} "${host_dir}/host.c" ${flags} -o "${WORK_DIR}/host")
  run("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${PREFIX}/${LIBDIR}" "${WORK_DIR}/host")
else()
  message(FATAL_ERROR "unknown METHOD ${METHOD}")
endif()
