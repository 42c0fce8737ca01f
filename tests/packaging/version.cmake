# SPDX-License-Identifier: BSD-2-Clause
# One version number everywhere: the CMake project's VERSION must be what
# `ac3enc --version` prints, what pkg-config reports, the newest entries of
# debian/changelog and NEWS, and the version the manual pages name.
cmake_minimum_required(VERSION 3.20)
foreach(var VERSION SOURCE_DIR PC_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "version.cmake needs -D${var}=...")
  endif()
endforeach()

# place|file|regular expression whose first group is the version
set(places
  "debian/changelog|${SOURCE_DIR}/debian/changelog|^ac3krn \\(([^)-]+)(-[^)]*)?\\)"
  "NEWS|${SOURCE_DIR}/NEWS|^ac3krn ([0-9][^ \n]*)"
  "ac3enc(1)|${SOURCE_DIR}/tools/ac3enc.1|\n\\.TH [^\n]* \"ac3krn ([^\"]+)\""
  "ac3krn(3)|${SOURCE_DIR}/doc/ac3krn.3|\n\\.TH [^\n]* \"ac3krn ([^\"]+)\""
  "ac3krn.pc|${PC_FILE}|\nVersion: ([^\n]+)")
set(wrong "")
foreach(place ${places})
  string(REPLACE "|" ";" fields "${place}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 regex)
  file(READ "${file}" text)
  if(NOT text MATCHES "${regex}")
    list(APPEND wrong "${name}: no version found")
  elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    list(APPEND wrong "${name}: ${CMAKE_MATCH_1}")
  endif()
endforeach()

if(DEFINED AC3ENC)
  execute_process(COMMAND "${AC3ENC}" --version OUTPUT_VARIABLE out
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT out STREQUAL "ac3enc ${VERSION}")
    list(APPEND wrong "ac3enc --version: ${out}")
  endif()
endif()

if(wrong)
  list(JOIN wrong "\n  " listing)
  message(FATAL_ERROR "the project's version is ${VERSION}, but:\n  ${listing}")
endif()
