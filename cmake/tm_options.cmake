# Compiler options shared by every target, and the one-line helpers that add
# a layer library or a test.

add_library(tm_build_options INTERFACE)
target_compile_options(tm_build_options INTERFACE -Wall -Wextra -Wpedantic)
if(TM_WERROR)
  target_compile_options(tm_build_options INTERFACE -Werror)
endif()
# Faults are raised as errors from the faulting instruction; the unwinder
# needs exception tables that cover instructions that may trap.
target_compile_options(tm_build_options INTERFACE -fnon-call-exceptions)
target_include_directories(tm_build_options INTERFACE ${PROJECT_SOURCE_DIR})

if(TM_SANITIZE)
  set(TM_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_compile_options(tm_build_options INTERFACE ${TM_SANITIZER_FLAGS})
  target_link_options(tm_build_options INTERFACE ${TM_SANITIZER_FLAGS})
endif()

# tm_add_layer(NAME SOURCES... [DEPS layer...]): one static library per
# subsystem folder, linking only the layers it builds on.
function(tm_add_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tm_${name} STATIC ${ARG_SOURCES})
  add_library(tm::${name} ALIAS tm_${name})
  target_link_libraries(tm_${name} PUBLIC tm_build_options ${ARG_DEPS})
endfunction()

# tm_add_test(NAME SOURCES... [LIBS target...]): one GoogleTest executable
# registered with CTest.
function(tm_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tm_build_options ${ARG_LIBS} GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TESTMARLOW=$<TARGET_FILE:testmarlow>")
endfunction()
