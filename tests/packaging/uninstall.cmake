# SPDX-License-Identifier: BSD-2-Clause
# Installs the build tree BUILD_DIR twice, each time into a staging root of
# its own (DESTDIR, so that nothing reaches the live system): with the
# prefix /usr, as a package build does, and with another prefix. For each
# install_manifest.txt must list every file and link the install made, and
# removing the listed ones must leave nothing behind. The link enabling the
# ALSA definitions goes to /etc/alsa/conf.d for the prefix /usr (where
# alsa-lib reads it, never usr/etc), below any other prefix, and to
# SYSCONFDIR/alsa/conf.d when the build set an absolute SYSCONFDIR.
cmake_minimum_required(VERSION 3.20)
foreach(var BUILD_DIR WORK_DIR ALSA_PLUGIN SYSCONFDIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "uninstall.cmake needs -D${var}=...")
  endif()
endforeach()

# case: NAME|PREFIX|the place of the link below DESTDIR
set(link_dir "${SYSCONFDIR}/alsa/conf.d")
if(IS_ABSOLUTE "${SYSCONFDIR}")
  set(cases "usr|/usr|${link_dir}" "opt|/opt/ac3krn|${link_dir}")
else()
  set(cases "usr|/usr|/${link_dir}" "opt|/opt/ac3krn|/opt/ac3krn/${link_dir}")
endif()

foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 prefix)
  list(GET fields 2 link)
  set(link "${link}/50-ac3krn.conf")
  set(root "${WORK_DIR}/${name}")
  set(destdir "${root}")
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
