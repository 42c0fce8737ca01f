# SPDX-License-Identifier: BSD-2-Clause
# Every source, header, script and build file of the tree names its licence
# in an SPDX line within its first three lines. The tree is walked on disk
# rather than through git, so that the check also runs in an unpacked source
# package. Test data, fuzz corpora, documents and build trees are left out.
cmake_minimum_required(VERSION 3.20)
if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "licence.cmake needs -DSOURCE_DIR=...")
endif()
set(tag "SPDX-License-Identifier: BSD-2-Clause")

file(READ "${SOURCE_DIR}/LICENSE" licence)
if(NOT licence MATCHES "^BSD 2-Clause License")
  message(FATAL_ERROR "LICENSE is not the BSD 2-Clause licence")
endif()

set(patterns *.c *.cpp *.h *.inc *.sh *.cmake *.in *.map *.def *.conf *.1 *.3 *.js *.mjs *.ts
    *.postinst *.postrm *.preinst *.prerm CMakeLists.txt rules)
set(globs "")
foreach(dir include src host tools alsa gst tests bench fuzz examples scripts cmake debian doc web)
  foreach(pattern ${patterns})
    list(APPEND globs "${SOURCE_DIR}/${dir}/${pattern}")
  endforeach()
endforeach()
file(GLOB_RECURSE files LIST_DIRECTORIES false ${globs})
list(APPEND files "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/.ci/run")
list(FILTER files EXCLUDE REGEX "/(tests/data|fuzz/corpus|node_modules|build[^/]*|debian/\\.debhelper|debian/tmp|debian/(lib|gstreamer|ac3enc|ac3krn)[^/]*)/")

set(missing "")
set(checked 0)
foreach(file ${files})
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    continue()
  endif()
  file(STRINGS "${file}" head LIMIT_COUNT 3)
  string(FIND "${head}" "${tag}" at)
  if(at LESS 0)
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
    list(APPEND missing "${rel}")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
if(missing)
  list(JOIN missing "\n  " listing)
  message(FATAL_ERROR "these files lack the line '${tag}' in their first three lines:\n  ${listing}")
endif()
message(STATUS "${checked} files carry the SPDX line")
