// Hand-written fragments of the unwind and exception tables, for the tests
// of their readers: the bytes of each field, written as the tables encode
// them, and a copy that ends right before a page the process cannot read.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "tests/faults/mapped_pages.h"

namespace test_support {

// The bytes of a table, field by field, little-endian.
class table_bytes {
 public:
  table_bytes& u8(std::uint64_t v) { return fixed(v, 1); }
  table_bytes& u16(std::uint64_t v) { return fixed(v, 2); }
  table_bytes& u32(std::uint64_t v) { return fixed(v, 4); }
  table_bytes& u64(std::uint64_t v) { return fixed(v, 8); }
  table_bytes& uleb(std::uint64_t v) {
    do {
      const auto byte = static_cast<unsigned char>(v & 0x7F);
      v >>= 7;
      bytes_.push_back(v != 0 ? byte | 0x80 : byte);
    } while (v != 0);
    return *this;
  }
  table_bytes& sleb(std::int64_t v) {
    for (;;) {
      const auto byte = static_cast<unsigned char>(static_cast<std::uint64_t>(v) & 0x7F);
      v >>= 7;  // arithmetic: the sign stays
      const bool done = (v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0);
      bytes_.push_back(done ? byte : byte | 0x80);
      if (done) return *this;
    }
  }
  // The characters of `text` and its terminating zero.
  table_bytes& text(std::string_view text) {
    for (const char c : text) bytes_.push_back(static_cast<unsigned char>(c));
    bytes_.push_back(0);
    return *this;
  }
  table_bytes& append(const table_bytes& other) {
    // Byte by byte: g++ -O3 takes a block insert here for an overflow.
    for (const unsigned char b : other.bytes_) bytes_.push_back(b);
    return *this;
  }
  // Writes `v` over the 4 bytes at `at`, a length or an offset known late.
  void put_u32(std::size_t at, std::uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }

  std::size_t size() const { return bytes_.size(); }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  table_bytes& fixed(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  std::vector<unsigned char> bytes_;
};

// The first `length` bytes of a table, copied to end right where a page
// that cannot be read begins: a reader that reads past them faults.
class guarded_table {
 public:
  guarded_table(const table_bytes& table, std::size_t length)
      : pages_({PROT_READ | PROT_WRITE, PROT_NONE}), begin_(pages_.page(1) - length) {
    std::memcpy(begin_, table.bytes().data(), length);
  }
  explicit guarded_table(const table_bytes& table) : guarded_table(table, table.size()) {}

  const unsigned char* begin() const { return begin_; }
  const unsigned char* end() const { return pages_.page(1); }

 private:
  mapped_pages pages_;
  unsigned char* begin_;
};

}  // namespace test_support
