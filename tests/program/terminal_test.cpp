// The program on a real terminal: a pseudo-terminal with its default line
// discipline (echo on, LF written as CR LF), typed at line by line.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using namespace std::chrono_literals;

// A child process on a pseudo-terminal, and what it has shown so far.
class terminal_session {
 public:
  terminal_session() {
    std::vector<std::string> line = test_support::command_line(test_support::testmarlow_path());
    std::vector<char*> argv;
    for (auto& a : line) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  terminal_session(const terminal_session&) = delete;
  terminal_session& operator=(const terminal_session&) = delete;
  ~terminal_session() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0; }
  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads the screen until it ends with `tail`, or until the deadline (a
  // guard against hanging, not a measurement).
  bool wait_for_tail(const std::string& tail, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ends_with(tail)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      read_some(50);
    }
    return true;
  }

  // Waits for the child to end by itself; -1 if it did not within the limit.
  int wait_for_exit(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      read_some(20);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (read_some(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  const std::string& screen() const { return screen_; }

 private:
  bool ends_with(const std::string& tail) const {
    return screen_.size() >= tail.size() &&
           screen_.compare(screen_.size() - tail.size(), tail.size(), tail) == 0;
  }
  bool read_some(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the child has closed the terminal
    screen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string screen_;
};

TEST(testmarlow_on_a_terminal, answers_after_the_second_line_without_more_input) {
  terminal_session session;
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.wait_for_tail("TWO\r\nACE")) << session.screen();
  session.type("king\n");
  ASSERT_TRUE(session.wait_for_tail("king\r\n")) << session.screen();
  session.type("hearts\n");
  EXPECT_EQ(session.wait_for_exit(), 0);
  EXPECT_EQ(session.screen(), "TWO\r\nACEking\r\nhearts\r\nKING\r\nHEARTS\r\n");
}

TEST(testmarlow_on_a_terminal, end_of_file_key_before_any_word_ends_the_input) {
  terminal_session session;
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.wait_for_tail("TWO\r\nACE")) << session.screen();
  session.type("\x04");
  EXPECT_EQ(session.wait_for_exit(), 1);
  EXPECT_EQ(session.screen(),
            "TWO\r\nACE\r\n\r\nraised BASIS.IO_EXCEPTIONS.END_ERROR : a-textio:409\r\n");
}

}  // namespace
