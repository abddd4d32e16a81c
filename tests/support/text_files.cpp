/*
 * Makes text files over C streams for tests and collects the bytes that went through them. The
 * pipe opener and both constructors pass their stream through wrap, which turns it into a text
 * file, while open_regular_input opens by path instead. Once a file exists, rest and written go
 * past the text file to its stream, so they see raw bytes, line ends and page marks included.
 */
#include "tests/support/text_files.h"

#include <stdexcept>

#include "text_streams/named_files.h"
#include "text_streams/stream_files.h"

namespace test_support {

namespace ts = text_streams;

ts::file_type wrap(std::FILE* stream, ts::file_mode mode, stream_kind kind) {
  return ts::open_stream(stream, mode, kind == stream_kind::regular_file);
}

ts::file_type open_regular_input(const temp_path& file) {
  ts::file_type result = nullptr;
  ts::open(result, ts::file_mode::in_file, file.path());
  return result;
}

ts::file_type open_pipe_input(std::string_view bytes) {
  return wrap(stream_holding(bytes, byte_source::pipe), ts::file_mode::in_file);
}

std::string show_char(int ch) {
  // EOF must be caught before the cast below, which would turn the usual -1 into the byte 0xff. A
  // line feed, 10, gives digits[0] and digits[10], so \x0a.
  if (ch == EOF) return "EOF";
  if (ch >= 0x20 && ch < 0x7f) return std::string(1, static_cast<char>(ch));
  static const char digits[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(ch);
  return std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
}

input_file::input_file(std::string_view content, stream_kind kind)
    : test_file(
          wrap(stream_holding(content, byte_source::regular_file), ts::file_mode::in_file, kind)) {}

std::string input_file::rest() {
  std::string text;
  for (int ch = std::fgetc(file_->stream); ch != EOF; ch = std::fgetc(file_->stream))
    text.push_back(static_cast<char>(ch));
  return text;
}

output_file::output_file(ts::count line_length) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) throw std::runtime_error("no temporary file");
  file_ = ts::owned_file(wrap(stream, ts::file_mode::out_file, stream_kind::regular_file));
  file_->line_length = line_length;
}

std::string output_file::written() {
  std::FILE* stream = file_->stream;
  std::fflush(stream);
  // The stream stands at its end after output, so its position is the number of bytes to read
  // back.
  const long end = std::ftell(stream);
  std::rewind(stream);
  std::string text(static_cast<std::size_t>(end), '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), stream);
  text.resize(got);
  // C requires a seek between reading and writing, and later output must go after what is there.
  std::fseek(stream, 0, SEEK_END);
  return text;
}

}  // namespace test_support
