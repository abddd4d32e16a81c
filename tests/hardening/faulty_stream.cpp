// A stream that fails on demand, and the push-back interposer.
#include "tests/hardening/faulty_stream.h"

#include <dlfcn.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace hardening {
namespace {

// The faulty streams that are open; a test has one or two at a time.
std::vector<faulty_stream*>& open_streams() {
  static std::vector<faulty_stream*> streams;
  return streams;
}

std::vector<std::FILE*>& open_files() {
  static std::vector<std::FILE*> files;
  return files;
}

}  // namespace

const char* name_of(stream_call call) {
  // ORDER CALLS
  static const char* const names[stream_call_kinds] = {"read", "write", "push-back", "close"};
  return names[static_cast<int>(call)];
}

faulty_stream::faulty_stream(std::string input) : input_(std::move(input)) {}

faulty_stream::~faulty_stream() {
  if (stream_ != nullptr) {
    // A test that failed before closing its stream: close it here, quietly.
    failing_ = false;
    watched_ = nullptr;
    std::fclose(stream_);
  }
}

std::FILE* faulty_stream::open(const char* fopen_mode, bool buffered) {
  cookie_io_functions_t functions{&faulty_stream::read, &faulty_stream::write, nullptr,
                                  &faulty_stream::close};
  stream_ = ::fopencookie(this, fopen_mode, functions);
  if (stream_ == nullptr) throw std::runtime_error("fopencookie failed");
  if (!buffered) std::setvbuf(stream_, nullptr, _IONBF, 0);
  open_streams().push_back(this);
  open_files().push_back(stream_);
  return stream_;
}

void faulty_stream::fail(stream_call call, std::size_t at) {
  failing_call_ = call;
  failing_at_ = at;
  failing_ = true;
}

const std::vector<call_record>& faulty_stream::records(stream_call call) const {
  return records_[static_cast<int>(call)];
}

const call_record* faulty_stream::covering(stream_call call, std::size_t at) const {
  for (const call_record& r : records(call)) {
    if (r.first <= at && at < r.end) return &r;
  }
  return nullptr;
}

std::vector<std::size_t> faulty_stream::reached(stream_call call) const {
  std::vector<std::size_t> bytes;
  for (const call_record& r : records(call)) {
    for (std::size_t at = r.first; at < r.end; ++at) {
      if (std::find(bytes.begin(), bytes.end(), at) == bytes.end()) bytes.push_back(at);
    }
  }
  return bytes;
}

faulty_stream* faulty_stream::of(std::FILE* stream) {
  auto& files = open_files();
  const auto at = std::find(files.begin(), files.end(), stream);
  if (at == files.end()) return nullptr;
  return open_streams()[static_cast<std::size_t>(at - files.begin())];
}

bool faulty_stream::record(stream_call call, std::size_t first, std::size_t end) {
  auto& list = records_[static_cast<int>(call)];
  const bool fails = failing_ && call == failing_call_ &&
                     (call == stream_call::close || (first <= failing_at_ && failing_at_ < end));
  call_record r{first, end, {}, written_.size()};
  if (watched_ != nullptr) r.at = position_of(watched_);
  list.push_back(r);
  if (fails) {
    fault_happened_ = true;
    failing_ = false;  // the first call that reaches the byte only
  }
  return fails;
}

bool faulty_stream::refuse_push_back(std::FILE* stream) {
  // The byte pushed back is the last one the stream library handed out: the
  // bytes it received less those still in its buffer, less one.
  const auto unread = static_cast<std::size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
  const std::size_t at = position_ - unread - 1;
  return record(stream_call::push_back, at, at + 1);
}

ssize_t faulty_stream::read(void* cookie, char* buffer, std::size_t size) {
  auto& self = *static_cast<faulty_stream*>(cookie);
  const std::size_t first = self.position_;
  std::size_t n = std::min(size, self.input_.size() - first);
  // Up to the failing byte: the call that starts there fails.
  if (self.failing_ && self.failing_call_ == stream_call::read && self.failing_at_ > first) {
    n = std::min(n, self.failing_at_ - first);
  }
  if (self.record(stream_call::read, first, first + std::max<std::size_t>(n, 1))) return -1;
  self.input_.copy(buffer, n, first);
  self.position_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t faulty_stream::write(void* cookie, const char* buffer, std::size_t size) {
  auto& self = *static_cast<faulty_stream*>(cookie);
  const std::size_t first = self.written_.size();
  // A failed write takes the bytes before the failing one and reports the
  // rest unwritten; it never gives a negative count, which the stream
  // library would take as a length.
  std::size_t n = size;
  if (self.record(stream_call::write, first, first + size)) n = self.failing_at_ - first;
  self.written_.append(buffer, n);
  return static_cast<ssize_t>(n);
}

int faulty_stream::close(void* cookie) {
  auto& self = *static_cast<faulty_stream*>(cookie);
  auto& files = open_files();
  auto& streams = open_streams();
  const auto at = std::find(streams.begin(), streams.end(), &self);
  if (at != streams.end()) {
    files.erase(files.begin() + (at - streams.begin()));
    streams.erase(at);
  }
  self.stream_ = nullptr;
  return self.record(stream_call::close, 0, 1) ? -1 : 0;
}

}  // namespace hardening

// The stream library's ungetc, interposed: a faulty stream may refuse the
// byte; every other stream gets the library's own.
extern "C" int ungetc(int ch, std::FILE* stream) {
  using ungetc_fn = int (*)(int, std::FILE*);
  static const auto library_ungetc = reinterpret_cast<ungetc_fn>(::dlsym(RTLD_NEXT, "ungetc"));
  hardening::faulty_stream* faulty = hardening::faulty_stream::of(stream);
  if (faulty != nullptr && faulty->refuse_push_back(stream)) return EOF;
  return library_ungetc(ch, stream);
}
