# The Debian packages, built with `cpack` in a build tree, following the
# install components (tm_install.cmake), everything under /usr:
#  - testmarlow: the program and its man page;
#  - testmarlow-dev: the layers' headers and static libraries, the CMake
#    package and the pkg-config file.
# Each carries the licence (LICENSE) as its copyright file, in Debian's
# machine-readable format, and CHANGELOG.md as its changelog, compressed.
set(TM_MAINTAINER "testmarlow developers <maintainers@users.noreply.c-seed-be602f87.example>")

# The copyright file: the licence's text from LICENSE, whose first line
# names it and whose copyright line names the holders.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE tm_license_lines)
list(GET tm_license_lines 0 tm_license_title)
list(GET tm_license_lines 2 tm_copyright)
if(NOT tm_license_title STREQUAL "MIT License" OR NOT tm_copyright MATCHES "^Copyright \\(c\\) ")
  message(FATAL_ERROR "LICENSE must begin: MIT License, an empty line, Copyright (c) ...")
endif()
string(REGEX REPLACE "^Copyright \\(c\\) " "" tm_copyright "${tm_copyright}")
list(SUBLIST tm_license_lines 3 -1 tm_license_text)
set(tm_license_body "")
foreach(line IN LISTS tm_license_text)
  if(line STREQUAL "")
    string(APPEND tm_license_body " .\n")
  else()
    string(APPEND tm_license_body " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" tm_license_body "${tm_license_body}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: testmarlow
Upstream-Contact: ${TM_MAINTAINER}

Files: *
Copyright: ${tm_copyright}
License: Expat
${tm_license_body}")

# The changelog in Debian's format, from CHANGELOG.md: each entry
# "## VERSION - YYYY-MM-DD [HH:MM]" followed by items "- text" (continued
# on lines indented by two spaces), each dated later than the one below. Its first entry must be this version.
include(${CMAKE_CURRENT_LIST_DIR}/tm_changelog.cmake)
tm_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} "${TM_MAINTAINER}"
                    ${PROJECT_BINARY_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set(tm_components program dev)
set(tm_packages testmarlow testmarlow-dev)
foreach(component package IN ZIP_LISTS tm_components tm_packages)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME testmarlow)
set(CPACK_PACKAGE_VENDOR "testmarlow developers")
set(CPACK_PACKAGE_CONTACT "${TM_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed with DESTDIR, so that the install prefix is /usr itself: the
# pkg-config file is written with it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program dev)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME testmarlow)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION devel)
# The run-time dependencies are read off the program by dpkg-shlibdeps.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "card-vocabulary test program of the testmarlow runtime
testmarlow writes the lowest and the highest card rank, reads one rank and
one suit by name from standard input and writes them back; on a bad word or
the end of input it ends with a one-line report and exit status 1.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME testmarlow-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "layered text I/O runtime library for C++20 (static libraries)
The testmarlow runtime: errors of named kinds with processor faults raised as
errors, text streams over C stdio that count pages, lines and columns, and
enumeration text I/O from one declaration of a vocabulary.
.
This package holds the headers, the static libraries, the CMake package
(find_package(testmarlow), one component per layer) and the pkg-config file.")
include(CPack)
