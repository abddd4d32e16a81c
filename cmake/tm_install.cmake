# Installation, in two components that the Debian packages follow (see
# tm_package.cmake):
#  - program: bin/testmarlow and its man page (with the version, compressed);
#    no CMake files: a program is run, not linked;
#  - dev: the layer libraries with their public headers, under
#    include/testmarlow/, the CMake package (the targets tm::<layer>, one
#    component per layer) and a pkg-config file.
# Users: find_package(testmarlow CONFIG [COMPONENTS layer...]) or
# pkg-config testmarlow.
include(CMakePackageConfigHelpers)

set(tm_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/testmarlow)

install(TARGETS testmarlow COMPONENT program)

# The man page, its header naming this version, compressed as manual pages
# are installed.
file(READ ${PROJECT_SOURCE_DIR}/testmarlow.1 tm_man_page)
set(tm_man_title "^(\\.TH TESTMARLOW 1 [^ \n]+ )testmarlow ")
if(NOT tm_man_page MATCHES "${tm_man_title}")
  message(FATAL_ERROR "testmarlow.1 must begin: .TH TESTMARLOW 1 <date> testmarlow ...")
endif()
string(REGEX REPLACE "${tm_man_title}" "\\1\"testmarlow ${PROJECT_VERSION}\" "
       tm_man_page "${tm_man_page}")
file(WRITE ${PROJECT_BINARY_DIR}/testmarlow.1 "${tm_man_page}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testmarlow.1)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/testmarlow.1
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/testmarlow.1.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/testmarlow.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT program)

set(tm_link_flags "")
foreach(layer IN LISTS TM_LAYERS)
  install(TARGETS tm_${layer} EXPORT testmarlow_targets ARCHIVE COMPONENT dev)
  get_target_property(headers tm_${layer} TM_PUBLIC_HEADERS)
  foreach(header IN LISTS headers)
    cmake_path(GET header PARENT_PATH subfolder)
    install(FILES ${PROJECT_SOURCE_DIR}/${layer}/${header}
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/testmarlow/${layer}/${subfolder}
            COMPONENT dev)
  endforeach()
  # Each layer before the ones it builds on, as a static link needs them.
  string(PREPEND tm_link_flags "-ltestmarlow_${layer} ")
endforeach()

install(EXPORT testmarlow_targets NAMESPACE tm:: DESTINATION ${tm_package_dir} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/testmarlowConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/testmarlowConfig.cmake
                              INSTALL_DESTINATION ${tm_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/testmarlowConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/testmarlowConfig.cmake
              ${PROJECT_BINARY_DIR}/testmarlowConfigVersion.cmake
        DESTINATION ${tm_package_dir} COMPONENT dev)

# pkg-config: the file names the prefix it is installed under, written at
# install time (cmake --install --prefix, or /usr for the Debian packages), so
# that its flags are plain paths: -I/usr/include/testmarlow, and no
# -I/usr/include, which pkg-config leaves out as a system folder.
# Its flags suit every compiler and leave the language standard to the user;
# the raised limits of constant evaluation are variables, one per compiler:
# constexpr_limit_<id>, the id of cmake/constexpr_limits.txt in lower case.
string(STRIP "${tm_link_flags}" TM_PC_LIBS)
set(TM_PC_CONSTEXPR_LIMITS "")
foreach(line IN LISTS TM_CONSTEXPR_LIMITS)
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 compiler)
  list(GET fields 1 flag)
  string(TOLOWER "${compiler}" compiler)
  string(APPEND TM_PC_CONSTEXPR_LIMITS "constexpr_limit_${compiler}=${flag}\n")
endforeach()
set(TM_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/testmarlow.pc.in ${PROJECT_BINARY_DIR}/testmarlow.pc.in @ONLY)
install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/testmarlow.pc.in\" \"${PROJECT_BINARY_DIR}/testmarlow.pc\" @ONLY)"
        COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/testmarlow.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
