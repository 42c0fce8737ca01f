# SPDX-License-Identifier: BSD-2-Clause
# The README shows examples/encode_tone.c as its C host example: its ```c
# block must be exactly that file, so that the tested code is the code shown.
cmake_minimum_required(VERSION 3.20)
foreach(var README SOURCE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "readme.cmake needs -D${var}=...")
  endif()
endforeach()
file(READ "${README}" readme)
file(READ "${SOURCE}" code)
string(FIND "${readme}" "```c\n${code}```\n" at)
if(at LESS 0)
  get_filename_component(name "${SOURCE}" NAME)
  message(FATAL_ERROR "${README} has no ```c block identical to ${name}; copy the file into it again")
endif()
