# The Debian package, built with `cpack` in a build tree: everything that
# cmake --install installs, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME testmarlow)
set(CPACK_PACKAGE_VENDOR "testmarlow maintainers")
set(CPACK_PACKAGE_CONTACT "testmarlow maintainers <maintainers@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "card-vocabulary test program and its layered text I/O runtime library")
set(CPACK_PACKAGE_DESCRIPTION
    "testmarlow reads a rank and a suit by name from standard input and writes them
back. The package also holds the runtime's static libraries, headers, CMake
package and pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The run-time dependencies are read off the program by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
