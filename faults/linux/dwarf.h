// Reading the values of the unwind and exception tables: fixed-size
// fields, LEB128 numbers, and pointers in the tables' pointer encodings.
#pragma once

#include <cstdint>
#include <cstring>

namespace faults_internal {

// The pointer encodings of the tables (DW_EH_PE_*): a value's format in the
// low four bits, what it counts from in the three above, and the byte that
// says a field is left out.
constexpr unsigned char eh_pe_absptr = 0x00;  // an address, 8 bytes here
constexpr unsigned char eh_pe_uleb128 = 0x01;
constexpr unsigned char eh_pe_udata2 = 0x02;
constexpr unsigned char eh_pe_udata4 = 0x03;
constexpr unsigned char eh_pe_udata8 = 0x04;
constexpr unsigned char eh_pe_sleb128 = 0x09;
constexpr unsigned char eh_pe_sdata2 = 0x0A;
constexpr unsigned char eh_pe_sdata4 = 0x0B;
constexpr unsigned char eh_pe_sdata8 = 0x0C;
constexpr unsigned char eh_pe_format_mask = 0x0F;
constexpr unsigned char eh_pe_pcrel = 0x10;  // from the field's own address
constexpr unsigned char eh_pe_base_mask = 0x70;
constexpr unsigned char eh_pe_omit = 0xFF;

// The instructions of the unwind tables' programs (DW_CFA_*). The three
// primary ones hold their first operand in the opcode's low six bits.
constexpr unsigned char cfa_primary_mask = 0xC0;
constexpr unsigned char cfa_operand_mask = 0x3F;
constexpr unsigned char cfa_advance_loc = 0x40;
constexpr unsigned char cfa_offset = 0x80;
constexpr unsigned char cfa_restore = 0xC0;
constexpr unsigned char cfa_nop = 0x00;
constexpr unsigned char cfa_set_loc = 0x01;
constexpr unsigned char cfa_advance_loc1 = 0x02;
constexpr unsigned char cfa_advance_loc2 = 0x03;
constexpr unsigned char cfa_advance_loc4 = 0x04;
constexpr unsigned char cfa_offset_extended = 0x05;
constexpr unsigned char cfa_restore_extended = 0x06;
constexpr unsigned char cfa_undefined = 0x07;
constexpr unsigned char cfa_same_value = 0x08;
constexpr unsigned char cfa_register = 0x09;
constexpr unsigned char cfa_remember_state = 0x0A;
constexpr unsigned char cfa_restore_state = 0x0B;
constexpr unsigned char cfa_def_cfa = 0x0C;
constexpr unsigned char cfa_def_cfa_register = 0x0D;
constexpr unsigned char cfa_def_cfa_offset = 0x0E;
constexpr unsigned char cfa_def_cfa_expression = 0x0F;
constexpr unsigned char cfa_expression = 0x10;
constexpr unsigned char cfa_offset_extended_sf = 0x11;
constexpr unsigned char cfa_def_cfa_sf = 0x12;
constexpr unsigned char cfa_def_cfa_offset_sf = 0x13;
constexpr unsigned char cfa_val_offset = 0x14;
constexpr unsigned char cfa_val_offset_sf = 0x15;
constexpr unsigned char cfa_val_expression = 0x16;
constexpr unsigned char cfa_aarch64_negate_ra_state = 0x2D;  // the return address's signing
constexpr unsigned char cfa_gnu_args_size = 0x2E;
constexpr unsigned char cfa_gnu_negative_offset_extended = 0x2F;

// A LEB128 number's bytes: seven bits of the value each, low first, with
// the high bit set on all but the last; a signed one's sign is the last
// byte's bit 6.
constexpr unsigned char leb128_value_bits = 0x7F;
constexpr unsigned char leb128_more = 0x80;
constexpr unsigned char leb128_sign = 0x40;

// Where a table's bytes lie, as far as they are known: from `begin` up to
// `end`, either null where that side is not known (the unwinder gives the
// address of an entry, not of the section that holds it). The fields' own
// lengths bound what is read there.
struct table_span {
  const unsigned char* begin = nullptr;
  const unsigned char* end = nullptr;

  // Whether the `length` bytes at `at` lie inside.
  bool holds(const unsigned char* at, std::uint64_t length) const {
    const auto from = reinterpret_cast<std::uintptr_t>(at);
    if (begin != nullptr && from < reinterpret_cast<std::uintptr_t>(begin)) return false;
    if (end == nullptr) return true;
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    return from <= last && length <= last - from;
  }
};

// Reads the values of a table, from `at` up to `end` (null where the end is
// not known). A read that would pass the end reads nothing and gives 0; the
// reader is then at the end, and not ok.
class table_reader {
 public:
  explicit table_reader(const unsigned char* at, const unsigned char* end = nullptr)
      : at_(at), end_(end) {}

  std::uint64_t uleb128() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      if (!has(1)) return 0;
      const unsigned char byte = *at_++;
      if (shift < 64) value |= (std::uint64_t{byte} & leb128_value_bits) << shift;
      if ((byte & leb128_more) == 0) return value;
    }
  }

  std::int64_t sleb128() {
    std::uint64_t value = 0;
    int shift = 0;
    unsigned char byte;
    do {
      if (!has(1)) return 0;
      byte = *at_++;
      if (shift < 64) value |= (std::uint64_t{byte} & leb128_value_bits) << shift;
      shift += 7;
    } while ((byte & leb128_more) != 0);
    if (shift < 64 && (byte & leb128_sign) != 0) value |= ~std::uint64_t{0} << shift;
    return static_cast<std::int64_t>(value);
  }

  // A value of `encoding` (a pointer encoding of the unwind tables); false
  // for one this reader does not know, and for one that passes the end.
  bool encoded(unsigned char encoding, std::uint64_t& value) {
    const auto* field = at_;
    switch (encoding & eh_pe_format_mask) {
      case eh_pe_absptr:
        value = fixed<std::uint64_t>();
        break;
      case eh_pe_uleb128:
        value = uleb128();
        break;
      case eh_pe_udata2:
        value = fixed<std::uint16_t>();
        break;
      case eh_pe_udata4:
        value = fixed<std::uint32_t>();
        break;
      case eh_pe_udata8:
        value = fixed<std::uint64_t>();
        break;
      case eh_pe_sleb128:
        value = static_cast<std::uint64_t>(sleb128());
        break;
      case eh_pe_sdata2:
        value = static_cast<std::uint64_t>(std::int64_t{fixed<std::int16_t>()});
        break;
      case eh_pe_sdata4:
        value = static_cast<std::uint64_t>(std::int64_t{fixed<std::int32_t>()});
        break;
      case eh_pe_sdata8:
        value = fixed<std::uint64_t>();
        break;
      default:
        return false;
    }
    if ((encoding & eh_pe_base_mask) == eh_pe_pcrel)
      value += reinterpret_cast<std::uintptr_t>(field);
    return ok_;
  }

  template <typename T>
  T fixed() {
    T value{};
    if (!has(sizeof value)) return value;
    std::memcpy(&value, at_, sizeof value);
    at_ += sizeof value;
    return value;
  }

  const unsigned char* at() const { return at_; }
  const unsigned char* end() const { return end_; }
  void skip(std::uint64_t bytes) {
    if (has(bytes)) at_ += bytes;
  }

  // Whether every read so far lay before the end.
  bool ok() const { return ok_; }

 private:
  // Whether `bytes` more lie before the end; when not, the reader goes to
  // the end and is no longer ok.
  bool has(std::uint64_t bytes) {
    if (table_span{nullptr, end_}.holds(at_, bytes)) return true;
    ok_ = false;
    at_ = end_;
    return false;
  }

  const unsigned char* at_;
  const unsigned char* end_;
  bool ok_ = true;
};

}  // namespace faults_internal
