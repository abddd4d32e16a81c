# The suite of the Windows build, run under Wine: the end-to-end table with
# its Windows rows, and the fault table of the structured-exception layer.
#
# The other test programs are not built here: their fixtures are Linux's own
# (streams over fopencookie, an ungetc interposer, fork and forkpty, mmap),
# and what they test is the same code on both platforms, which the Linux
# suite covers. The terminal test has no counterpart: Wine gives a child no
# console that a test could type at. The tests of the unwind and exception
# table readers (fault_tables_test) are not built either: those readers are
# not part of the Windows fault layer, which unwinds by structured
# exceptions and has no such tables to read.

# GoogleTest from the sources Debian's googletest package installs, built
# with this toolchain.
set(TM_GOOGLETEST_SOURCE /usr/src/googletest/googletest
    CACHE PATH "GoogleTest's sources, built for the Windows suite")
add_subdirectory(${TM_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The tests run under Wine, where the programs they start are named by their
# Windows paths: Wine's drive Z: is the root of the file system. A discovery
# may wait for Wine to start and make its prefix (tools/wine-run), and the
# cases run without a time limit.
set(TM_TEST_PATH_PREFIX Z:)
set(TM_TEST_DISCOVERY_TIMEOUT 120)
set(TM_TEST_TIMEOUT "")

tm_add_test(testmarlow_run_test SOURCES program/run_test.cpp program/run_test_windows.cpp
            LIBS tm_test_support)
add_dependencies(testmarlow_run_test testmarlow)

# The fault probe's faults and modes are the Linux build's own; fenv_windows.h
# gives them the two glibc calls they unmask and mask floating-point
# exceptions with.
add_executable(fault_probe faults/probe/probe_windows.cpp faults/probe/faults.cpp
                           faults/probe/faults_x86_64.cpp faults/probe/modes.cpp)
target_link_libraries(fault_probe PRIVATE tm::faults)
# Its sources include their headers from the root, as the tests do.
target_include_directories(fault_probe PRIVATE ${PROJECT_SOURCE_DIR})
set_source_files_properties(faults/probe/faults.cpp faults/probe/modes.cpp
                            PROPERTIES COMPILE_OPTIONS
                            "-include;${CMAKE_CURRENT_SOURCE_DIR}/faults/probe/fenv_windows.h")

tm_add_test(faults_test SOURCES faults/fault_handler_windows_test.cpp
            LIBS tm::faults tm_test_support)
target_compile_definitions(faults_test
                           PRIVATE FAULT_PROBE="${TM_TEST_PATH_PREFIX}$<TARGET_FILE:fault_probe>")
add_dependencies(faults_test fault_probe)

tm_add_test(text_streams_test SOURCES text_streams/named_files_windows_test.cpp
            LIBS tm::text_streams)
