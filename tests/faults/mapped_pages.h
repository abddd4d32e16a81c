// A run of fresh pages with chosen protections, for tests that need memory
// the process may or may not read.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace test_support {

class mapped_pages {
 public:
  // One page per entry of `protections` (PROT_NONE, PROT_READ, ...), in order.
  explicit mapped_pages(std::initializer_list<int> protections)
      : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
        size_(page_ * protections.size()) {
    void* p = ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<unsigned char*>(p);
    std::size_t i = 0;
    for (int protection : protections) ::mprotect(page(i++), page_, protection);
  }
  mapped_pages(const mapped_pages&) = delete;
  mapped_pages& operator=(const mapped_pages&) = delete;
  ~mapped_pages() { ::munmap(base_, size_); }

  unsigned char* page(std::size_t i) const { return base_ + i * page_; }
  std::size_t page_size() const { return page_; }

 private:
  std::size_t page_;
  std::size_t size_;
  unsigned char* base_ = nullptr;
};

}  // namespace test_support
