# Install rules: the two tools and their man pages, libdrux (shared and static) with its
# headers, a pkg-config file, a CMake package exporting drux::drux and drux::drux_static,
# and a Debian package of all of it (`cpack -G DEB` in the build folder). Developer
# programs (the sample maker, tests, fuzzers, benchmarks) are not installed.
include(CMakePackageConfigHelpers)

install(TARGETS undrux drux_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS drux_shared drux_static EXPORT druxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/drux/drux.h ${PROJECT_BINARY_DIR}/include/drux/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drux)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(DRUX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/drux)
install(EXPORT druxTargets NAMESPACE drux:: DESTINATION ${DRUX_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/druxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/druxConfig.cmake INSTALL_DESTINATION ${DRUX_CMAKE_DIR})
# The interface may grow within a major version; a new major may change it.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/druxConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/druxConfig.cmake ${PROJECT_BINARY_DIR}/druxConfigVersion.cmake
  DESTINATION ${DRUX_CMAKE_DIR})

# drux.pc finds the prefix from its own place, so the tree can be installed anywhere.
file(RELATIVE_PATH DRUX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/drux.pc.in ${PROJECT_BINARY_DIR}/drux.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/drux.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_PACKAGE_NAME undrux)
set(CPACK_PACKAGE_VENDOR "the undrux authors")
set(CPACK_PACKAGE_CONTACT "the undrux authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "expand and pack segment-stream images; the libdrux C library")
set(CPACK_PACKAGE_DESCRIPTION "undrux expands packed images and drux packs them; libdrux offers both to C and C++ programs, with its header, static library, pkg-config file and CMake package.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Dependencies (libxxhash0, the C and C++ runtimes) are read from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
