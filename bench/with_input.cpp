// Runs a program with a file as its standard input, for hyperfine without a
// shell: `with_input FILE PROGRAM [ARG...]`. Linked statically, it adds the
// same small cost to every program it starts.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: with_input FILE PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || dup2(fd, 0) < 0) return std::perror(argv[1]), 2;
  close(fd);
  execv(argv[2], argv + 2);
  std::perror(argv[2]);
  return 2;
}
