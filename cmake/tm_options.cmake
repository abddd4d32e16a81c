# Compiler options of this project's own targets, and the one-line helpers
# that add a layer library or a test.
#
# tm_build_options carries what only this project compiles with: the warning
# set, -Werror, the sanitizers. Layers link it privately, so a project that
# uses them inherits none of it. What a user of the layers must compile with
# is declared on the layers themselves (see tm_add_layer).

include(GNUInstallDirs)

add_library(tm_build_options INTERFACE)
target_compile_options(tm_build_options INTERFACE -Wall -Wextra -Wpedantic)
# Tests, benchmarks and fuzzers include their own helpers from the root too.
target_include_directories(tm_build_options INTERFACE ${PROJECT_SOURCE_DIR})
if(TM_WERROR)
  target_compile_options(tm_build_options INTERFACE -Werror)
endif()

if(TM_SANITIZE)
  set(TM_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_compile_options(tm_build_options INTERFACE ${TM_SANITIZER_FLAGS})
  target_link_options(tm_build_options INTERFACE ${TM_SANITIZER_FLAGS})
endif()

# ThreadSanitizer, for the tests that start threads (preset tsan). It cannot
# be combined with AddressSanitizer.
if(TM_SANITIZE_THREAD)
  if(TM_SANITIZE)
    message(FATAL_ERROR "TM_SANITIZE_THREAD and TM_SANITIZE exclude each other")
  endif()
  set(TM_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(tm_build_options INTERFACE ${TM_SANITIZER_FLAGS})
  target_link_options(tm_build_options INTERFACE ${TM_SANITIZER_FLAGS})
endif()

# The fuzz build (fuzz/): every target, the layers above all, gets the
# fuzzer's coverage instrumentation; the fuzzers link its main themselves.
if(TM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TM_FUZZ needs clang++ (use the fuzz preset)")
  endif()
  target_compile_options(tm_build_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# The stricter set the library and the program are held to.
add_library(tm_strict_warnings INTERFACE)
target_compile_options(tm_strict_warnings INTERFACE
  -Wshadow -Wconversion -Wold-style-cast -Wnon-virtual-dtor -Wmissing-declarations)

# tm_add_layer(NAME SOURCES... HEADERS... [DEPS layer...]): one static
# library per subsystem folder, linking only the layers it builds on. HEADERS
# are its public headers, the ones installed. Its users include them as
# "NAME/header.h" or <testmarlow/NAME/header.h>, from the installed package
# (include/ and include/testmarlow/) as from this tree, where the build
# tree's include/testmarlow/NAME/ holds a link to each of them and nothing
# else. The layer's own sources include from the source root, ahead of that.
# Used from another project (add_subdirectory), the layers are built only
# when something links them, and their headers are system headers there as
# an installed package's are.
function(tm_add_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  add_library(tm_${name} STATIC ${ARG_SOURCES})
  add_library(tm::${name} ALIAS tm_${name})
  set_target_properties(tm_${name} PROPERTIES EXPORT_NAME ${name}
                                              OUTPUT_NAME testmarlow_${name}
                                              TM_PUBLIC_HEADERS "${ARG_HEADERS}"
                                              EXCLUDE_FROM_ALL ${TM_SUBPROJECT}
                                              SYSTEM ${TM_SUBPROJECT})
  target_link_libraries(tm_${name} PUBLIC ${ARG_DEPS}
                                   PRIVATE $<BUILD_INTERFACE:tm_build_options>
                                           $<BUILD_INTERFACE:tm_strict_warnings>)
  target_include_directories(tm_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(public ${PROJECT_BINARY_DIR}/include)
  foreach(header IN LISTS ARG_HEADERS)
    cmake_path(GET header PARENT_PATH subfolder)
    file(MAKE_DIRECTORY ${public}/testmarlow/${name}/${subfolder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header}
         ${public}/testmarlow/${name}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(tm_${name} INTERFACE
    $<BUILD_INTERFACE:${public}> $<BUILD_INTERFACE:${public}/testmarlow>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/testmarlow>)
  # The headers use C++20 (class-type template arguments, consteval): the
  # least standard asked of users, who may choose a later one.
  target_compile_features(tm_${name} PUBLIC cxx_std_20)
endfunction()

# tm_add_test(NAME SOURCES... [LIBS target...] [THREAD_SUITES suite...]): one
# GoogleTest executable registered with CTest, with the path of testmarlow in
# TESTMARLOW; every case it holds gets a time limit, so that a hang fails the
# case instead of the whole run. The cases TM_TESTS_LEFT_OUT names (a list of
# GoogleTest patterns) are not registered. A suite run under an emulator may
# set, for its folder, TM_TEST_PATH_PREFIX (put before the programs' paths), a
# longer TM_TEST_DISCOVERY_TIMEOUT, and TM_TEST_TIMEOUT empty for no time limit.
#
# THREAD_SUITES names the suites that start threads: their cases carry the
# label "threads", which the tsan preset runs. A source that starts a thread
# must define one of them, and each one named must be defined, or the
# configure fails: a thread test cannot slip past ThreadSanitizer unlabelled.
set(TM_TEST_TIMEOUT 120 CACHE STRING "Time limit of each test case, in seconds")
set(TM_TEST_DISCOVERY_TIMEOUT 60)
set(TM_TEST_PATH_PREFIX "")
function(tm_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;THREAD_SUITES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tm_build_options ${ARG_LIBS} GTest::gtest_main)
  tm_check_thread_suites(${name} "${ARG_SOURCES}" "${ARG_THREAD_SUITES}")

  set(properties ENVIRONMENT "TESTMARLOW=${TM_TEST_PATH_PREFIX}$<TARGET_FILE:testmarlow>")
  if(TM_TEST_TIMEOUT)
    list(PREPEND properties TIMEOUT ${TM_TEST_TIMEOUT})
  endif()
  # The thread suites and the others are discovered apart, each with the
  # left-out cases taken away: "positive-negative" patterns, ':' between.
  set(thread_patterns "")
  foreach(suite IN LISTS ARG_THREAD_SUITES)
    list(APPEND thread_patterns "${suite}.*")
  endforeach()
  list(JOIN TM_TESTS_LEFT_OUT ":" left_out)
  set(others "${thread_patterns};${TM_TESTS_LEFT_OUT}")
  list(REMOVE_ITEM others "")
  list(JOIN others ":" others)
  set(filter "")
  if(others)
    set(filter "-${others}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${TM_TEST_DISCOVERY_TIMEOUT}
                       TEST_FILTER "${filter}" PROPERTIES ${properties})
  if(thread_patterns)
    list(JOIN thread_patterns ":" threads)
    if(left_out)
      string(APPEND threads "-${left_out}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${TM_TEST_DISCOVERY_TIMEOUT}
                         TEST_FILTER "${threads}" PROPERTIES ${properties} LABELS threads)
  endif()
endfunction()

# Fails the configure when a source of the test program NAME starts a thread
# but defines none of THREAD_SUITES, or when a suite of THREAD_SUITES is
# defined by none of its sources (a renamed suite would leave the label).
function(tm_check_thread_suites name sources thread_suites)
  set(space "[ \t\r\n]*")
  set(defined "")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS ${path})
      continue()
    endif()
    file(READ ${path} text)
    set(labelled FALSE)
    foreach(suite IN LISTS thread_suites)
      if(text MATCHES "TEST(_F|_P)?\\(${space}${suite}${space},")
        set(labelled TRUE)
        list(APPEND defined ${suite})
      endif()
    endforeach()
    if(NOT labelled AND text MATCHES "std::j?thread[^_A-Za-z0-9]|pthread_create${space}\\(")
      message(FATAL_ERROR "${source} starts threads, but none of its suites is among the "
                          "THREAD_SUITES of ${name}: name those that start threads there, so "
                          "that ThreadSanitizer runs them (label \"threads\")")
    endif()
  endforeach()
  foreach(suite IN LISTS thread_suites)
    if(NOT suite IN_LIST defined)
      message(FATAL_ERROR "the thread suite ${suite} of ${name} is defined in none of its sources")
    endif()
  endforeach()
endfunction()
