# The suite of the 64-bit ARM build, run under QEMU's user-mode emulation:
# the whole Linux suite, the fault table with its AArch64 rows, less the cases
# below. The programs the tests start run under the same emulator
# (test_support::command_line).

# GoogleTest from the sources Debian's googletest package installs, built
# with this toolchain.
set(TM_GOOGLETEST_SOURCE /usr/src/googletest/googletest
    CACHE PATH "GoogleTest's sources, built for the ARM suite")
add_subdirectory(${TM_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Test cases that cannot pass under the emulator, each with the reason. The
# native suite runs them.
set(TM_TESTS_LEFT_OUT
  # QEMU has no process_vm_readv (ENOSYS): one of the case's ways cannot run.
  # The fault handler reads through its other way, the pipe, under QEMU.
  reading_without_faulting.copies_up_to_the_first_unreadable_byte
  # The case runs the program from /bin/sh, which starts it directly, not
  # through the emulator, so the ARM program cannot run there.
  testmarlow_run_on_linux.leaves_a_regular_file_right_after_the_suit
)
