# Compiles misplaced_vocabulary.cpp with the vocabulary at block scope and at
# class scope and checks that each gives exactly one error, shown on the
# macro's line that says where a vocabulary is declared.
# -DCXX=<compiler> -DSOURCE_DIR=<tree>
foreach(scope BLOCK CLASS)
  set(block 0)
  if(scope STREQUAL "BLOCK")
    set(block 1)
  endif()
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -fno-diagnostics-color -I${SOURCE_DIR}
            -DSCOPE_BLOCK=${block} ${SOURCE_DIR}/tests/enum_io/misplaced_vocabulary.cpp
    RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE output)
  string(APPEND errors "${output}")
  string(REGEX MATCHALL "error:" error_lines "${errors}")
  list(LENGTH error_lines error_count)
  if(status EQUAL 0 OR NOT error_count EQUAL 1 OR NOT errors MATCHES "at namespace scope only")
    message(FATAL_ERROR "${scope} scope: status ${status}, ${error_count} errors:\n${errors}")
  endif()
  message(STATUS "${scope} scope: one error naming the rule")
endforeach()
