// A stream served from memory that fails on demand, and the push-back
// interposer.
#include "tests/support/memory_stream.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace test_support {
namespace {

// One stream opened over a memory_stream; its cookie. It lives until the
// stream is closed, so that a stream left open past its memory_stream fails
// instead of reaching freed memory.
struct opening {
  memory_stream* owner;  // null once the memory_stream is gone
  std::FILE* stream;
  opening* next;
};

// The streams open over memory, for the push-back interposer; tests on
// several threads open and close theirs at once. A plain list that needs no
// construction, so that the interposer allocates nothing and the clean-up at
// exit may still close a stream.
std::mutex openings_lock;
opening* first_opening = nullptr;

}  // namespace

const char* name_of(stream_call call) {
  // ORDER CALLS
  static const char* const names[stream_call_kinds] = {"read", "write", "push-back", "close"};
  return names[static_cast<int>(call)];
}

memory_stream::~memory_stream() {
  const std::lock_guard<std::mutex> hold(openings_lock);
  for (opening* o = first_opening; o != nullptr; o = o->next) {
    if (o->owner == this) o->owner = nullptr;
  }
}

std::FILE* memory_stream::open(const char* fopen_mode, buffering how) {
  auto o = std::make_unique<opening>(opening{this, nullptr, nullptr});
  const cookie_io_functions_t functions{&memory_stream::read, &memory_stream::write, nullptr,
                                        &memory_stream::close};
  std::FILE* stream = ::fopencookie(o.get(), fopen_mode, functions);
  if (stream == nullptr) throw std::runtime_error("fopencookie failed");
  if (how == buffering::unbuffered) std::setvbuf(stream, nullptr, _IONBF, 0);
  o->stream = stream;
  const std::lock_guard<std::mutex> hold(openings_lock);
  o->next = first_opening;
  first_opening = o.release();  // until the close
  return stream;
}

void memory_stream::fail(stream_call call, std::size_t at) {
  failure_of(call) = {true, false, at};
}

void memory_stream::fail_from(stream_call call, std::size_t at) {
  failure_of(call) = {true, true, at};
}

void memory_stream::fail_from_now(stream_call call) {
  fail_from(call, call == stream_call::write ? written_.size() : position_);
}

void memory_stream::recover(stream_call call) {
  failure_of(call) = {};
}

const std::vector<call_record>& memory_stream::records(stream_call call) const {
  return records_[static_cast<int>(call)];
}

const call_record* memory_stream::covering(stream_call call, std::size_t at) const {
  for (const call_record& r : records(call)) {
    if (r.first <= at && at < r.end) return &r;
  }
  return nullptr;
}

std::vector<std::size_t> memory_stream::reached(stream_call call) const {
  std::vector<std::size_t> bytes;
  for (const call_record& r : records(call)) {
    for (std::size_t at = r.first; at < r.end; ++at) {
      if (std::find(bytes.begin(), bytes.end(), at) == bytes.end()) bytes.push_back(at);
    }
  }
  return bytes;
}

memory_stream* memory_stream::of(std::FILE* stream) {
  const std::lock_guard<std::mutex> hold(openings_lock);
  for (const opening* o = first_opening; o != nullptr; o = o->next) {
    if (o->stream == stream) return o->owner;
  }
  return nullptr;
}

bool memory_stream::record(stream_call call, std::size_t first, std::size_t end) {
  failure& f = failure_of(call);
  const bool reaches =
      call == stream_call::close || (f.lasting ? f.at < end : first <= f.at && f.at < end);
  const bool fails = f.armed && reaches;
  call_record r{first, end, {}, written_.size()};
  if (watched_ != nullptr) r.at = position_of(watched_);
  records_[static_cast<int>(call)].push_back(r);
  if (fails) {
    fault_happened_ = true;
    if (!f.lasting) f.armed = false;
  }
  return fails;
}

bool memory_stream::refuse_push_back(std::FILE* stream) {
  // The byte pushed back is the last one the stream library handed out: the
  // bytes it received less those still in its buffer, less one.
  const auto unread = static_cast<std::size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
  const std::size_t at = position_ - unread - 1;
  return record(stream_call::push_back, at, at + 1);
}

ssize_t memory_stream::read(char* buffer, std::size_t size) {
  const std::size_t first = position_;
  std::size_t n = std::min(size, input_.size() - first);
  // Up to the failing byte: the call that starts there fails.
  const failure& f = failure_of(stream_call::read);
  if (f.armed && f.at > first) n = std::min(n, f.at - first);
  if (record(stream_call::read, first, first + std::max<std::size_t>(n, 1))) return -1;
  input_.copy(buffer, n, first);
  position_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t memory_stream::write(const char* buffer, std::size_t size) {
  const std::size_t first = written_.size();
  // A failed write takes the bytes before the failing one and reports the
  // rest unwritten; it never gives a negative count, which the stream
  // library would take as a length.
  std::size_t n = size;
  if (record(stream_call::write, first, first + size)) {
    const std::size_t at = failure_of(stream_call::write).at;
    n = at > first ? at - first : 0;
  }
  written_.append(buffer, n);
  return static_cast<ssize_t>(n);
}

ssize_t memory_stream::read(void* cookie, char* buffer, std::size_t size) {
  memory_stream* owner = static_cast<opening*>(cookie)->owner;
  return owner != nullptr ? owner->read(buffer, size) : -1;
}

ssize_t memory_stream::write(void* cookie, const char* buffer, std::size_t size) {
  memory_stream* owner = static_cast<opening*>(cookie)->owner;
  return owner != nullptr ? owner->write(buffer, size) : 0;
}

int memory_stream::close(void* cookie) {
  const std::unique_ptr<opening> closed(static_cast<opening*>(cookie));
  {
    const std::lock_guard<std::mutex> hold(openings_lock);
    opening** link = &first_opening;
    while (*link != closed.get()) link = &(*link)->next;
    *link = closed->next;
  }
  memory_stream* owner = closed->owner;
  return owner != nullptr && owner->record(stream_call::close, 0, 1) ? -1 : 0;
}

}  // namespace test_support

// The stream library's ungetc, interposed: a memory stream may refuse the
// byte; every other stream gets the library's own.
extern "C" int ungetc(int ch, std::FILE* stream) {
  using ungetc_fn = int (*)(int, std::FILE*);
  static const auto library_ungetc = reinterpret_cast<ungetc_fn>(::dlsym(RTLD_NEXT, "ungetc"));
  test_support::memory_stream* memory = test_support::memory_stream::of(stream);
  if (memory != nullptr && memory->refuse_push_back(stream)) return EOF;
  return library_ungetc(ch, stream);
}
