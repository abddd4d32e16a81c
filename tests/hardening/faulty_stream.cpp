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
    failing_n_ = 0;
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

void faulty_stream::fail(stream_call call, int n) {
  failing_call_ = call;
  failing_n_ = n;
}

const std::vector<call_record>& faulty_stream::records(stream_call call) const {
  return records_[static_cast<int>(call)];
}

faulty_stream* faulty_stream::of(std::FILE* stream) {
  auto& files = open_files();
  const auto at = std::find(files.begin(), files.end(), stream);
  if (at == files.end()) return nullptr;
  return open_streams()[static_cast<std::size_t>(at - files.begin())];
}

bool faulty_stream::count(stream_call call) {
  auto& list = records_[static_cast<int>(call)];
  call_record record;
  if (watched_ != nullptr) record.at = position_of(watched_);
  record.written = written_.size();
  list.push_back(record);
  const bool fails = call == failing_call_ && static_cast<int>(list.size()) == failing_n_;
  if (fails) fault_happened_ = true;
  return fails;
}

ssize_t faulty_stream::read(void* cookie, char* buffer, std::size_t size) {
  auto& self = *static_cast<faulty_stream*>(cookie);
  if (self.count(stream_call::read)) return -1;
  const std::size_t n = std::min(size, self.input_.size() - self.position_);
  self.input_.copy(buffer, n, self.position_);
  self.position_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t faulty_stream::write(void* cookie, const char* buffer, std::size_t size) {
  auto& self = *static_cast<faulty_stream*>(cookie);
  // A failed write reports nothing written: a cookie write must never give
  // a negative count, which the stream library would take as a length.
  if (self.count(stream_call::write)) return 0;
  self.written_.append(buffer, size);
  return static_cast<ssize_t>(size);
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
  return self.count(stream_call::close) ? -1 : 0;
}

}  // namespace hardening

// The stream library's ungetc, interposed: a faulty stream may refuse the
// byte; every other stream gets the library's own.
extern "C" int ungetc(int ch, std::FILE* stream) {
  using ungetc_fn = int (*)(int, std::FILE*);
  static const auto library_ungetc = reinterpret_cast<ungetc_fn>(::dlsym(RTLD_NEXT, "ungetc"));
  hardening::faulty_stream* faulty = hardening::faulty_stream::of(stream);
  if (faulty != nullptr && faulty->refuse_push_back()) return EOF;
  return library_ungetc(ch, stream);
}
