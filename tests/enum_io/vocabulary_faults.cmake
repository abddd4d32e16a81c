# Compiles vocabulary_faults.cpp once for each fault of a vocabulary's list
# and checks that each gives exactly one error, which says what is wrong and
# names the literal at fault, its characters quoted one by one as the
# compilers show a template's arguments ('7', 'u', 'p').
# -DCXX=<compiler> -DSOURCE_DIR=<tree>
# Each row: the fault's number, the rule the error states, the literal it names.
cmake_policy(SET CMP0007 NEW)
set(faults
    "1|is malformed|'_', 'g', 'r', 'e', 'e', 'n'"
    "2|is malformed|'d', 'a', 'r', 'k', '_', '_', 'b', 'l', 'u', 'e'"
    "3|is malformed|'r', 'e', 'd', '_', '_'"
    "4|same name as one before it|'G', 'r', 'e', 'e', 'n'"
    "5|same name as one before it|'r', 'e', 'd', '_'"
    "6|is malformed|'7', 'u', 'p'"
    "7|is malformed|'r', 'e', 'd', ' ', 'g', 'r', 'e', 'e', 'n'"
    "8|a literal is missing|"
    "9|at least one literal|")
foreach(row IN LISTS faults)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 fault)
  list(GET fields 1 rule)
  list(LENGTH fields field_count)
  set(literal "")
  if(field_count GREATER 2)
    list(GET fields 2 literal)
  endif()
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -fno-diagnostics-color -I${SOURCE_DIR} -DFAULT=${fault}
            ${SOURCE_DIR}/tests/enum_io/vocabulary_faults.cpp
    RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE output)
  string(APPEND errors "${output}")
  string(REGEX MATCHALL "error:" error_lines "${errors}")
  list(LENGTH error_lines error_count)
  string(FIND "${errors}" "${rule}" rule_at)
  string(FIND "${errors}" "<${literal}>" literal_at)
  if(status EQUAL 0 OR NOT error_count EQUAL 1 OR rule_at EQUAL -1
     OR (NOT literal STREQUAL "" AND literal_at EQUAL -1))
    message(FATAL_ERROR "fault ${fault}: status ${status}, ${error_count} errors, "
                        "expected one saying \"${rule}\" and naming <${literal}>:\n${errors}")
  endif()
  message(STATUS "fault ${fault}: one error, \"${rule}\" <${literal}>")
endforeach()
