# The suite of the 64-bit ARM build, run under QEMU's user-mode emulation:
# the whole Linux suite, with the fault table's AArch64 rows, less the cases
# below.

# GoogleTest from the sources Debian's googletest package installs, built
# with this toolchain.
set(TM_GOOGLETEST_SOURCE /usr/src/googletest/googletest
    CACHE PATH "GoogleTest's sources, built for the ARM suite")
add_subdirectory(${TM_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Test cases that cannot pass under the emulator, each with the reason; they
# run in the native suites.
set(TM_TESTS_LEFT_OUT
)
