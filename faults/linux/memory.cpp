// Reading memory without faulting, for the fault handler: the instructions at
// a fault, a divisor in memory, the access violation rule's readability test.
#include "faults/linux/memory.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "faults/fault_handler.h"

namespace faults_internal {

ssize_t copy_by_vm_readv(void* to, const void* from, std::size_t length) noexcept {
  iovec local{to, length};
  iovec remote{const_cast<void*>(from), length};
  const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  if (n < 0 && errno == EFAULT) return 0;
  return n;
}

// A pipe copies what is written into it from the writer's memory, and the
// kernel answers EFAULT instead of faulting when that memory is unreadable. A
// write succeeds or fails whole, so the bytes go in pieces that never cross a
// 4096-byte boundary (no page is smaller), each readable or not as a whole.
// The pipe lives only for the call, so it holds no descriptor otherwise.
ssize_t copy_through_pipe(void* to, const void* from, std::size_t length) noexcept {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  ssize_t copied = 0;
  while (static_cast<std::size_t>(copied) < length) {
    const auto at = reinterpret_cast<std::uintptr_t>(from) + static_cast<std::uintptr_t>(copied);
    const std::size_t piece =
        std::min<std::size_t>(length - static_cast<std::size_t>(copied), 4096 - at % 4096);
    const ssize_t written = ::write(fds[1], reinterpret_cast<const void*>(at), piece);
    if (written <= 0) {
      if (written < 0 && errno != EFAULT) copied = -1;
      break;
    }
    const ssize_t n =
        ::read(fds[0], static_cast<char*>(to) + copied, static_cast<std::size_t>(written));
    if (n != written) {
      copied = -1;
      break;
    }
    copied += n;
  }
  const int saved = errno;
  ::close(fds[0]);
  ::close(fds[1]);
  errno = saved;
  return copied;
}

std::size_t read_without_faulting(void* to, const void* from, std::size_t length) noexcept {
  const int saved = errno;
  ssize_t n = copy_by_vm_readv(to, from, length);
  // ENOSYS without cross-memory attach, EPERM under a sandbox's filter.
  if (n < 0) n = copy_through_pipe(to, from, length);
  errno = saved;
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

}  // namespace faults_internal

namespace errors {

bool address_is_readable(const void* address) noexcept {
  unsigned char byte;
  return faults_internal::read_without_faulting(&byte, address, 1) == 1;
}

}  // namespace errors
