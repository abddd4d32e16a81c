// Runs a command with standard input from a file (or from a pipe fed with
// that file) and standard output to /dev/null, and reports its peak resident
// memory and wall-clock time.
//
//   peak_rss [--pipe] INPUT_FILE COMMAND [ARGS...]
// prints: "<peak RSS in KiB> <seconds> <exit status>"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Copies the file at `path` into `out` until the end or until the reader
// goes away.
void feed(const char* path, int out) {
  const int in = open(path, O_RDONLY);
  if (in < 0) _exit(127);
  static char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w <= 0) _exit(0);
      done += w;
    }
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool through_pipe = argc > 1 && std::strcmp(argv[1], "--pipe") == 0;
  if (through_pipe) ++first;
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: peak_rss [--pipe] INPUT_FILE COMMAND [ARGS...]\n");
    return 2;
  }
  const char* input = argv[first];
  char** command = argv + first + 1;

  std::signal(SIGPIPE, SIG_IGN);
  int fds[2] = {-1, -1};
  pid_t feeder = -1;
  const auto start = std::chrono::steady_clock::now();
  if (through_pipe) {
    if (pipe(fds) != 0) return 2;
    feeder = fork();
    if (feeder < 0) return 2;
    if (feeder == 0) {
      close(fds[0]);
      feed(input, fds[1]);
    }
    close(fds[1]);
  }
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    int in = through_pipe ? fds[0] : open(input, O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(command[0], command);
    _exit(127);
  }
  if (through_pipe) close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (feeder > 0) waitpid(feeder, nullptr, 0);
  std::printf("%ld %.3f %d\n", usage.ru_maxrss, elapsed.count(),
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
