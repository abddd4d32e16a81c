// Makes the calling process's kernel refuse chosen system calls from now on,
// as a sandbox's filter does, for tests of the ways around them.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace test_support {

// Each system call of `numbers` fails with `error` (EPERM, ENOSYS, ...)
// without running; every other one runs. Gives false when the kernel takes
// no filter. Irreversible: for a child process or a probe.
inline bool refuse_system_calls(std::initializer_list<long> numbers, int error) {
  std::vector<sock_filter> program;
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (long nr : numbers) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(nr), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K,
                               SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// The exit status a child process that refuses `numbers` with `error` and
// then runs `check` gives: check's result, 77 when the kernel takes no
// filter, -1 when the child ends otherwise.
template <class Check>
int run_refusing_system_calls(std::initializer_list<long> numbers, int error, Check check) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!refuse_system_calls(numbers, error)) ::_exit(77);
    ::_exit(check());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_support
