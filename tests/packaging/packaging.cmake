# SPDX-License-Identifier: BSD-2-Clause
# Packaging and public-surface tests: what an installed user sees. They run
# the install step, build hosts against the result, and check the exported
# symbols, the header on its own and the README's example.
set(pkg_src ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(pkg_work ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(pkg_prefix ${pkg_work}/prefix)
set(pkg_soname libac3krn.so.${PROJECT_VERSION_MAJOR})
if(AC3KRN_SANITIZE)
  set(pkg_sanitize_flags "-fsanitize=${AC3KRN_SANITIZE}")
else()
  set(pkg_sanitize_flags "")
endif()
find_program(AC3KRN_PKG_CONFIG pkg-config)
mark_as_advanced(AC3KRN_PKG_CONFIG)
if(NOT AC3KRN_PKG_CONFIG)
  set(AC3KRN_PKG_CONFIG "")
endif()

add_test(NAME packaging.install
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${pkg_prefix}
          -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
          -DSONAME=${pkg_soname} -P ${pkg_src}/install.cmake)
set_tests_properties(packaging.install PROPERTIES FIXTURES_SETUP ac3krn_installed)

# Every install writes the build tree's install_manifest.txt, which this
# test reads back; the lock keeps packaging.install from writing it meanwhile.
if(TARGET asound_module_pcm_ac3krn)
  set(pkg_alsa ON)
else()
  set(pkg_alsa OFF)
endif()
add_test(NAME packaging.uninstall
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${pkg_work}/uninstall
          -DALSA_PLUGIN=${pkg_alsa} -DSYSCONFDIR=${CMAKE_INSTALL_SYSCONFDIR}
          -P ${pkg_src}/uninstall.cmake)
set_tests_properties(packaging.install packaging.uninstall PROPERTIES RESOURCE_LOCK install_manifest)

foreach(method find_package pkg-config)
  add_test(NAME packaging.host_${method}
    COMMAND ${CMAKE_COMMAND} -DMETHOD=${method} -DPREFIX=${pkg_prefix}
            -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DWORK_DIR=${pkg_work}/host_${method}
            -DC_COMPILER=${CMAKE_C_COMPILER} -DGENERATOR=${CMAKE_GENERATOR}
            -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} -DPKG_CONFIG=${AC3KRN_PKG_CONFIG}
            -DSANITIZE_FLAGS=${pkg_sanitize_flags} -P ${pkg_src}/consume.cmake)
  set_tests_properties(packaging.host_${method} PROPERTIES
    FIXTURES_REQUIRED ac3krn_installed SKIP_REGULAR_EXPRESSION "SKIPPED:")
endforeach()

add_test(NAME packaging.licence
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${pkg_src}/licence.cmake)

# ac3enc_path: how the CLI tests start ac3enc (under the emulator when
# cross-compiling).
if(TARGET ac3enc AND ac3enc_path)
  set(pkg_ac3enc -DAC3ENC=${ac3enc_path})
else()
  set(pkg_ac3enc "")
endif()
add_test(NAME packaging.version
  COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DPC_FILE=${PROJECT_BINARY_DIR}/ac3krn.pc.in ${pkg_ac3enc} -P ${pkg_src}/version.cmake)

add_test(NAME packaging.exports
  COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:ac3krn> -DSONAME=${pkg_soname}
          -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF} -P ${pkg_src}/exports.cmake)

# A C host or an embedded image needs no C++ runtime for the library.
add_test(NAME packaging.needed
  COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:ac3krn> -DREADELF=${CMAKE_READELF}
          "-DSANITIZE=${AC3KRN_SANITIZE}" -P ${pkg_src}/needed.cmake)

# The public header alone, as strict C and as C++.
add_test(NAME packaging.header_c99
  COMMAND ${CMAKE_C_COMPILER} -std=c99 -Wall -Wextra -Werror -pedantic -Wstrict-prototypes
          -Wmissing-prototypes -fsyntax-only -I${PROJECT_SOURCE_DIR}/include
          ${pkg_src}/header_only.c)
add_test(NAME packaging.header_cxx11
  COMMAND ${CMAKE_CXX_COMPILER} -x c++ -std=c++11 -Wall -Wextra -Werror -pedantic
          -fsyntax-only -I${PROJECT_SOURCE_DIR}/include ${pkg_src}/header_only.c)

# The README's example, compiled as strict C99 against the shared library.
add_executable(packaging_encode_tone ${PROJECT_SOURCE_DIR}/examples/encode_tone.c)
target_link_libraries(packaging_encode_tone PRIVATE ac3krn)
if(UNIX)
  target_link_libraries(packaging_encode_tone PRIVATE m)
endif()
set_target_properties(packaging_encode_tone PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(packaging_encode_tone PRIVATE -pedantic -Werror)
add_test(NAME packaging.example
  COMMAND ${CMAKE_COMMAND} -DEXAMPLE=$<TARGET_FILE:packaging_encode_tone>
          -DOUT=${pkg_work}/tone.ac3 -P ${pkg_src}/example.cmake)
add_test(NAME packaging.readme_example
  COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md
          -DSOURCE=${PROJECT_SOURCE_DIR}/examples/encode_tone.c -P ${pkg_src}/readme.cmake)

set_tests_properties(packaging.install packaging.uninstall packaging.version packaging.host_find_package packaging.host_pkg-config
  packaging.exports packaging.needed packaging.header_c99 packaging.header_cxx11 packaging.example
  packaging.readme_example PROPERTIES LABELS packaging TIMEOUT ${AC3KRN_TEST_TIMEOUT})
