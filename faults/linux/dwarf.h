// Reading the values of the unwind and exception tables: fixed-size
// fields, LEB128 numbers, and pointers in the tables' pointer encodings.
#pragma once

#include <cstdint>
#include <cstring>

namespace faults_internal {

// Reads the values of a table, from `at` on.
class table_reader {
 public:
  explicit table_reader(const unsigned char* at) : at_(at) {}

  std::uint64_t uleb128() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char byte = *at_++;
      if (shift < 64) value |= std::uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }

  std::int64_t sleb128() {
    std::uint64_t value = 0;
    int shift = 0;
    unsigned char byte;
    do {
      byte = *at_++;
      if (shift < 64) value |= std::uint64_t{byte & 0x7Fu} << shift;
      shift += 7;
    } while ((byte & 0x80) != 0);
    if (shift < 64 && (byte & 0x40) != 0) value |= ~std::uint64_t{0} << shift;
    return static_cast<std::int64_t>(value);
  }

  // A value of `encoding` (a pointer encoding of the unwind tables); false
  // for one this reader does not know.
  bool encoded(unsigned char encoding, std::uint64_t& value) {
    const auto* field = at_;
    switch (encoding & 0x0F) {
      case 0x00:
        value = fixed<std::uint64_t>();
        break;
      case 0x01:
        value = uleb128();
        break;
      case 0x02:
        value = fixed<std::uint16_t>();
        break;
      case 0x03:
        value = fixed<std::uint32_t>();
        break;
      case 0x04:
        value = fixed<std::uint64_t>();
        break;
      case 0x09:
        value = static_cast<std::uint64_t>(sleb128());
        break;
      case 0x0A:
        value = static_cast<std::uint64_t>(std::int64_t{fixed<std::int16_t>()});
        break;
      case 0x0B:
        value = static_cast<std::uint64_t>(std::int64_t{fixed<std::int32_t>()});
        break;
      case 0x0C:
        value = fixed<std::uint64_t>();
        break;
      default:
        return false;
    }
    if ((encoding & 0x70) == 0x10) value += reinterpret_cast<std::uintptr_t>(field);  // pc-relative
    return true;
  }

  template <typename T>
  T fixed() {
    T value;
    std::memcpy(&value, at_, sizeof value);
    at_ += sizeof value;
    return value;
  }

  const unsigned char* at() const { return at_; }
  void skip(std::uint64_t bytes) { at_ += bytes; }

 private:
  const unsigned char* at_;
};

constexpr unsigned char omitted = 0xFF;

}  // namespace faults_internal
