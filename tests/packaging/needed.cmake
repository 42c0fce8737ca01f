# SPDX-License-Identifier: BSD-2-Clause
# Checks that the shared library LIB needs nothing but the C runtime: every
# NEEDED entry of its dynamic section is libc or libm (the math library,
# which some C libraries keep apart). SANITIZE, when set, also allows the
# sanitizer runtimes that such a build links.
cmake_minimum_required(VERSION 3.20)
foreach(var LIB READELF)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "needed.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND "${READELF}" -d "${LIB}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${LIB} failed")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" entries "${dynamic}")
set(allowed "^lib(c|m)\\.so(\\.[0-9]+)*$")
if(SANITIZE)
  set(allowed "^lib(c|m|asan|ubsan|tsan|lsan|gcc_s|stdc\\+\\+)\\.so(\\.[0-9]+)*$")
endif()
set(needed "")
set(unexpected "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "Shared library: \\[([^]]*)\\]" "\\1" name "${entry}")
  list(APPEND needed "${name}")
  if(NOT name MATCHES "${allowed}")
    list(APPEND unexpected "${name}")
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "the library needs more than the C runtime: ${unexpected} (NEEDED: ${needed})")
endif()
message("NEEDED: ${needed}")
