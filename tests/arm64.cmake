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
  # QEMU gives the program a stack of fixed size, whatever the limits the
  # program sets, with an inaccessible guard of its own below it: the
  # hard-limit rows cannot arise, and a recursion of 16-byte frames down that
  # stack, unwound ten times, runs past the time limit under emulation. The
  # overflows at the stack's end run here: their room takes that guard in.
  stack_overflow.is_caught_every_time_whatever_the_hard_limit
  # The case runs the program from /bin/sh, which starts it directly, not
  # through the emulator, so the ARM program cannot run there.
  testmarlow_run_on_linux.leaves_a_regular_file_right_after_the_suit
  # 48 children forked while another thread opens and closes files: under
  # QEMU a child now and then never ends and the case's 120 s run out, in
  # 0.2.1 as now; natively and under ThreadSanitizer it passes every time
  # (40 runs in a row).
  fork_threads.children_end_cleanly_while_another_thread_opens_and_closes
)
