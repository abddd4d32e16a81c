# Installation: the program, its man page, the layer libraries with their
# public headers (the HEADERS file set of each), a CMake package giving
# the targets tm::<layer> and tm::testmarlow, and a pkg-config file. Users:
# find_package(testmarlow CONFIG) or pkg-config testmarlow.
include(CMakePackageConfigHelpers)

set(tm_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/testmarlow)

install(TARGETS testmarlow EXPORT testmarlow_targets)
install(FILES ${PROJECT_SOURCE_DIR}/testmarlow.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(tm_link_flags "")
foreach(layer IN LISTS TM_LAYERS)
  install(TARGETS tm_${layer} EXPORT testmarlow_targets
          FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/testmarlow)
  # Each layer before the ones it builds on, as a static link needs them.
  string(PREPEND tm_link_flags "-ltestmarlow_${layer} ")
endforeach()

# Vocabularies past some ten thousand literals need more steps of constant
# evaluation than the compilers allow by default: the package raises the
# limits for its users (cmake/constexpr_limits.txt, one line per compiler).
# The CMake targets pass the flag of the compiler that uses them, the
# pkg-config file that of the compiler that built the package.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/constexpr_limits.txt tm_constexpr_limits)
set(TM_PC_CONSTEXPR_LIMIT "")
foreach(line IN LISTS tm_constexpr_limits)
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 compiler)
  list(GET fields 1 flag)
  target_compile_options(tm_enum_io INTERFACE
                         $<INSTALL_INTERFACE:$<$<CXX_COMPILER_ID:${compiler}>:${flag}>>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL compiler)
    set(TM_PC_CONSTEXPR_LIMIT " ${flag}")
  endif()
endforeach()

install(EXPORT testmarlow_targets NAMESPACE tm:: DESTINATION ${tm_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/testmarlowConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/testmarlowConfig.cmake
                              INSTALL_DESTINATION ${tm_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/testmarlowConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/testmarlowConfig.cmake
              ${PROJECT_BINARY_DIR}/testmarlowConfigVersion.cmake
        DESTINATION ${tm_package_dir})

# pkg-config: relative to the prefix it is found under, so the file stays
# right wherever the tree is installed.
string(STRIP "${tm_link_flags}" TM_PC_LIBS)
file(RELATIVE_PATH TM_PC_PREFIX_FROM_PCDIR
     /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TM_PC_PREFIX_FROM_PCDIR "${TM_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/testmarlow.pc.in ${PROJECT_BINARY_DIR}/testmarlow.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/testmarlow.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
