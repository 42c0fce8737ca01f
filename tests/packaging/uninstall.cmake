# SPDX-License-Identifier: BSD-2-Clause
# Installs the build tree BUILD_DIR twice, into a staging root with the
# prefix /usr (as a package build does) and into a plain prefix, and checks
# for each that install_manifest.txt lists every file and link the install
# made, and that removing the listed ones leaves nothing behind. With the
# prefix /usr the ALSA definitions must be enabled from etc/alsa/conf.d of
# the root, where alsa-lib reads them, and never from usr/etc.
cmake_minimum_required(VERSION 3.20)
foreach(var BUILD_DIR WORK_DIR ALSA_PLUGIN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "uninstall.cmake needs -D${var}=...")
  endif()
endforeach()

# case: NAME DESTDIR PREFIX (the directory the installed files appear in is
# DESTDIR followed by PREFIX) and the expected place of the link, relative to
# the root of the case.
set(cases
  "destdir|${WORK_DIR}/destdir|/usr|etc/alsa/conf.d/50-ac3krn.conf"
  "prefix||${WORK_DIR}/prefix|etc/alsa/conf.d/50-ac3krn.conf")

foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 destdir)
  list(GET fields 2 prefix)
  list(GET fields 3 link)
  if(destdir)
    set(root "${destdir}")
  else()
    set(root "${prefix}")
  endif()
  file(REMOVE_RECURSE "${root}")
  file(REMOVE "${BUILD_DIR}/install_manifest.txt")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${destdir}"
                          "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: cmake --install failed: ${rc}")
  endif()

  file(STRINGS "${BUILD_DIR}/install_manifest.txt" manifest)
  set(listed "")
  foreach(entry ${manifest})
    list(APPEND listed "${destdir}${entry}")
  endforeach()
  file(GLOB_RECURSE present LIST_DIRECTORIES false "${root}/*")
  # GLOB_RECURSE lists a link to a directory as a directory; none is
  # installed, so every link shows up here.
  set(unlisted ${present})
  list(REMOVE_ITEM unlisted ${listed})
  if(unlisted)
    message(FATAL_ERROR "${name}: installed but not in the manifest: ${unlisted}")
  endif()

  if(ALSA_PLUGIN)
    if(NOT IS_SYMLINK "${root}/${link}")
      message(FATAL_ERROR "${name}: ${link} is not a link (installed: ${present})")
    endif()
    file(READ_SYMLINK "${root}/${link}" target)
    get_filename_component(dir "${root}/${link}" DIRECTORY)
    if(IS_ABSOLUTE "${target}" OR NOT EXISTS "${dir}/${target}")
      message(FATAL_ERROR "${name}: ${link} -> ${target} does not lead to a file of the install")
    endif()
    if(EXISTS "${root}/usr/etc")
      message(FATAL_ERROR "${name}: files installed into usr/etc")
    endif()
  endif()

  file(REMOVE ${listed})
  file(GLOB_RECURSE left LIST_DIRECTORIES false "${root}/*")
  if(left)
    message(FATAL_ERROR "${name}: left behind after removing the manifest's files: ${left}")
  endif()
endforeach()
