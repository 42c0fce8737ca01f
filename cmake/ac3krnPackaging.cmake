# SPDX-License-Identifier: BSD-2-Clause
# Install rules for the public part of ac3krn: the shared library, its
# header, a CMake package (ac3krn::ac3krn) and a pkg-config file. The static
# core, the tests and the benchmarks stay in the build tree.
include(CMakePackageConfigHelpers)

# In-tree users (examples, tools) can link the same name as installed users.
add_library(ac3krn::ac3krn ALIAS ac3krn)

install(TARGETS ac3krn EXPORT ac3krnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

set(ac3krn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ac3krn)
install(EXPORT ac3krnTargets
  NAMESPACE ac3krn::
  DESTINATION ${ac3krn_cmake_dir}
  COMPONENT Development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/ac3krnConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ac3krnConfig.cmake
  INSTALL_DESTINATION ${ac3krn_cmake_dir})
# The library keeps its ABI within a major version (the soname carries it).
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/ac3krnConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ac3krnConfig.cmake
  ${PROJECT_BINARY_DIR}/ac3krnConfigVersion.cmake
  DESTINATION ${ac3krn_cmake_dir}
  COMPONENT Development)

# ac3krn.pc names the prefix the files are installed under, which
# `cmake --install --prefix` may change after configuration. So everything
# but the prefix is filled in now and the prefix at install time; relative
# directories are given below ${prefix}.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ac3krn_pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ac3krn_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(ac3krn_pc_prefix "@ac3krn_pc_prefix@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ac3krn.pc.in ${PROJECT_BINARY_DIR}/ac3krn.pc.in @ONLY)
install(CODE "
  set(ac3krn_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/ac3krn.pc.in\" \"${PROJECT_BINARY_DIR}/ac3krn.pc\" @ONLY)
" COMPONENT Development)
install(FILES ${PROJECT_BINARY_DIR}/ac3krn.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# The manual page of the C interface, ac3krn(3).
install(FILES ${PROJECT_SOURCE_DIR}/doc/ac3krn.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
  COMPONENT Development)
