# Vocabularies past some ten thousand literals need more steps of constant
# evaluation than the compilers allow by default: the layers raise the limits
# for their users (cmake/constexpr_limits.txt, one line per compiler: its
# CMake id and its flag), each target passing the flag of the compiler that
# uses it, from the installed package as from another project that adds this
# tree. Inside this tree the limits stay at the compilers' defaults.
#
# Sets TM_CONSTEXPR_LIMITS: "id flag" for each compiler, for the pkg-config
# file.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/constexpr_limits.txt TM_CONSTEXPR_LIMITS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/constexpr_limits.txt)
foreach(line IN LISTS TM_CONSTEXPR_LIMITS)
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 compiler)
  list(GET fields 1 flag)
  set(limit $<$<CXX_COMPILER_ID:${compiler}>:${flag}>)
  if(TM_SUBPROJECT)
    target_compile_options(tm_enum_io INTERFACE ${limit})
  else()
    target_compile_options(tm_enum_io INTERFACE $<INSTALL_INTERFACE:${limit}>)
  endif()
endforeach()
