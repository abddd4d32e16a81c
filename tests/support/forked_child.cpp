// A forked child that runs a test's body (forked_child.h).
#include "tests/support/forked_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "errors/errors.h"
#include "tests/support/error_text.h"

namespace test_support {

pid_t start_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  // The parent leaves here with the child's id, or -1 when fork failed; only the child, which sees
  // 0, goes on.
  if (child != 0) return child;
  ::alarm(20);
  // Stands unless the body returns a value.
  int status = 100;
  try {
    status = body();
  } catch (const errors::raised_exception& e) {
    std::fprintf(stderr, "child: %s\n", short_error_text(e).c_str());
  }
  ::_exit(status);
}

int status_of(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  // A child ended by SIGALRM, signal 14, gives 142.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int in_child(const std::function<int()>& body) {
  return status_of(start_child(body));
}

}  // namespace test_support
