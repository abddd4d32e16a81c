// A forked child that runs a test's body and gives back how it ended, for
// tests of what a child inherits from its parent.
#pragma once

#include <sys/types.h>

#include <functional>

namespace test_support {

// Runs `body` in a forked child that is killed after 20 s (SIGALRM: it
// hung); the child's exit status is the body's value, or 100 when it lets
// an error out, whose text goes to standard error.
pid_t start_child(const std::function<int()>& body);

// What the child gives back: its exit status, or 128 and the signal that
// ended it.
int status_of(pid_t child);

// Both: the status of a child running `body`, once it ended.
int in_child(const std::function<int()>& body);

}  // namespace test_support
