// The process harness: fork, exec, and poll-driven pipe plumbing.
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/byte_files.h"

extern char** environ;

namespace test_support {
namespace {

// A file descriptor that closes itself.
class fd_owner {
 public:
  explicit fd_owner(int fd = -1) : fd_(fd) {}
  fd_owner(const fd_owner&) = delete;
  fd_owner& operator=(const fd_owner&) = delete;
  ~fd_owner() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void make_pipe(fd_owner& read_end, fd_owner& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
}

// Feeds `input` to `to_child` and drains `from_out` and `from_err` until all
// are done, so that neither side blocks on a full pipe; a slow peer's input
// goes a byte at a time, each after `options.input_pause`, and standard
// output is first read after `options.output_delay`.
void pump(const process_options& options, fd_owner& to_child, fd_owner& from_out,
          fd_owner& from_err, process_result& result) {
  using clock = std::chrono::steady_clock;
  const std::string& input = options.input;
  const bool slow_input = options.input_pause.count() > 0;
  const clock::time_point started = clock::now();
  clock::time_point next_input = started + options.input_pause;
  const clock::time_point output_from = started + options.output_delay;
  // Milliseconds until `when`, 0 once it has come.
  const auto wait_until = [](clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
  };
  std::size_t written = 0;
  if (to_child.get() >= 0 && input.empty()) to_child.reset();
  while (to_child.get() >= 0 || from_out.get() >= 0 || from_err.get() >= 0) {
    const int input_wait = to_child.get() >= 0 ? wait_until(next_input) : 0;
    const int output_wait = from_out.get() >= 0 ? wait_until(output_from) : 0;
    int timeout = -1;
    for (const int wait : {input_wait, output_wait}) {
      if (wait > 0 && (timeout < 0 || wait < timeout)) timeout = wait;
    }
    pollfd fds[3] = {{input_wait == 0 ? to_child.get() : -1, POLLOUT, 0},
                     {output_wait == 0 ? from_out.get() : -1, POLLIN, 0},
                     {from_err.get(), POLLIN, 0}};
    if (::poll(fds, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (fds[0].revents != 0) {
      const std::size_t size = slow_input ? 1 : input.size() - written;
      ssize_t n = ::write(to_child.get(), input.data() + written, size);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) to_child.reset();  // EPIPE: child stopped reading
      next_input = clock::now() + options.input_pause;
    }
    fd_owner* sources[2] = {&from_out, &from_err};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i + 1].revents == 0) continue;
      char buffer[65536];
      ssize_t n = ::read(sources[i]->get(), buffer, sizeof buffer);
      if (n > 0)
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      else
        sources[i]->reset();
    }
  }
}

// In the child: descriptor `fd` writes to /dev/full.
void redirect_to_dev_full(int fd) {
  int full = ::open("/dev/full", O_WRONLY);
  ::dup2(full, fd);
  ::close(full);
}

#if defined(TM_TEST_EMULATOR)
// When a signal ends a program, QEMU's user-mode emulator says so on the
// program's standard error ("qemu: uncaught target signal 11 (Segmentation
// fault) - core dumped"), where the program itself writes nothing. That line
// is the emulator's, not the program's output, and is taken out of `text`.
void drop_emulator_signal_report(std::string& text) {
  const std::size_t at = text.find("qemu: uncaught target signal ");
  if (at == std::string::npos) return;
  const std::size_t end = text.find('\n', at);
  text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
}
#endif

}  // namespace

process_result run_process(const std::string& path, const process_options& options) {
  fd_owner in_read, in_write, out_read, out_write, err_read, err_write, in_file;
  if (options.in == input_kind::pipe) make_pipe(in_read, in_write);
  if (options.in == input_kind::regular_file) in_file.reset(regular_file_holding(options.input));
  if (options.in == input_kind::directory)
    in_file.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  make_pipe(err_read, err_write);
  if (options.out == output_kind::pipe || options.out == output_kind::broken_pipe) {
    make_pipe(out_read, out_write);
  }
  if (options.out == output_kind::broken_pipe) out_read.reset();

  std::vector<std::string> argv_text = command_line(path, options.args);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The given entries replace inherited ones of the same name.
  std::vector<std::string> env_text(options.env.begin(), options.env.end());
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool overridden = false;
    for (const auto& given : options.env) overridden = overridden || given.rfind(name, 0) == 0;
    if (!overridden) env_text.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Writes to a child that stopped reading must not kill the harness.
  ::signal(SIGPIPE, SIG_IGN);
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    int in_fd = options.in == input_kind::pipe ? in_read.get() : in_file.get();
    if (options.in == input_kind::closed)
      ::close(0);
    else
      ::dup2(in_fd, 0);
    switch (options.out) {
      case output_kind::pipe:
      case output_kind::broken_pipe:
        ::dup2(out_write.get(), 1);
        break;
      case output_kind::shared_pipe:
        ::dup2(err_write.get(), 1);
        break;
      case output_kind::dev_full:
        redirect_to_dev_full(1);
        break;
      case output_kind::closed:
        ::close(1);
        break;
    }
    switch (options.err) {
      case error_output_kind::pipe:
        ::dup2(err_write.get(), 2);
        break;
      case error_output_kind::dev_full:
        redirect_to_dev_full(2);
        break;
      case error_output_kind::closed:
        ::close(2);
        break;
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  in_read.reset();
  out_write.reset();
  err_write.reset();
  in_file.reset();

  process_result result;
  if (options.out == output_kind::shared_pipe) {
    fd_owner none;
    pump(options, in_write, err_read, none, result);
  } else {
    pump(options, in_write, out_read, err_read, result);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
#if defined(TM_TEST_EMULATOR)
  if (result.signal != 0)
    drop_emulator_signal_report(options.out == output_kind::shared_pipe ? result.out : result.err);
#endif
  return result;
}

// A cross build runs the program under the emulator it was given
// (TM_TEST_EMULATOR, a list of string literals).
std::vector<std::string> command_line(const std::string& path,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> line;
#if defined(TM_TEST_EMULATOR)
  line = {TM_TEST_EMULATOR};
#endif
  line.push_back(path);
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

std::string written_text(std::string_view text) {
  return std::string(text);
}

std::string testmarlow_path() {
  const char* path = std::getenv("TESTMARLOW");
  if (path == nullptr) throw std::runtime_error("TESTMARLOW is not set");
  return path;
}

}  // namespace test_support
