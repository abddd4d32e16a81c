// Temporary files: the directory they go in, their making by create with an
// empty name, the list of those still to be removed, and their removal.
#include "text_streams/internal/temporary_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/internal/files.h"
#include "text_streams/internal/named_files.h"
#include "text_streams/text_io.h"

namespace text_streams_internal {
namespace {

using text_streams::file_mode;
using text_streams::file_type;

// A temporary file still to be removed: its path, and whether a process this
// one was forked from made it. Made before its file, so that from the moment
// the file exists it is on the list, and a failure after that (one that ends
// the run before any catch clause runs included) leaves it to the clean-up.
struct temporary_file {
  std::string path;
  bool is_inherited = false;
  temporary_file* next = nullptr;
};

// The temporary files still to be removed, newest first, under the chain's
// lock. Constant-initialised and never destroyed: its first use allocates
// nothing, and a file closed by a static owner after the end of main still
// finds it.
constinit temporary_file* temporary_files = nullptr;

// The directory of temporary files: TMPDIR when it names a directory by an
// absolute path (TMP or TEMP on Windows), else the system's.
std::string temporary_directory() {
#ifdef _WIN32
  for (const char* variable : {"TMP", "TEMP"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return ".";
#else
  const char* value = std::getenv("TMPDIR");
  struct stat status;
  if (value == nullptr || value[0] != '/' || stat(value, &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return "/tmp";
  }
  std::string directory(value);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
#endif
}

// Links `file` into the list, with the chain's lock held.
void remember(std::unique_ptr<temporary_file> file) {
  const auto lock = lock_chain();
  file->next = temporary_files;
  temporary_files = file.release();
}

// Unlinks the entry for `path`, with the chain's lock held; null when there
// is none.
std::unique_ptr<temporary_file> unlink_entry(std::string_view path) {
  for (temporary_file** link = &temporary_files; *link != nullptr; link = &(*link)->next) {
    if ((*link)->path == path) {
      std::unique_ptr<temporary_file> found(*link);
      *link = found->next;
      return found;
    }
  }
  return nullptr;
}

// A new entry whose path is the pattern mkstemp fills in. Out of memory ->
// storage_error, with no file made.
std::unique_ptr<temporary_file> new_entry() {
  try {
    auto entry = std::make_unique<temporary_file>();
    entry->path = temporary_directory();
    if (entry->path.back() != '/') entry->path += '/';
    entry->path += "testmarlow-XXXXXX";
    return entry;
  } catch (const std::bad_alloc&) {
    errors::raise_heap_exhausted();
  }
}

// Forgets `path` and removes its file, after a failure of its create.
void forget_and_remove(const std::string& path) noexcept {
  {
    const auto lock = lock_chain();
    unlink_entry(path);
  }
  remove_temporary_file(path.c_str());
}

// A new temporary file, made by mkstemp: a name no other file has, created
// exclusively and readable and writable by its owner alone, and remembered
// from the moment it exists; its stream opened for `mode`. `path` gets its
// name.
std::FILE* make_temporary_file(file_mode mode, std::string& path) {
  std::unique_ptr<temporary_file> entry = new_entry();
  try {
    path.reserve(entry->path.size());
  } catch (const std::bad_alloc&) {
    errors::raise_heap_exhausted();
  }
  const int fd = mkstemp(entry->path.data());
  if (fd < 0) raise_open_failure(errno);
  path.assign(entry->path);  // within the room reserved: allocates nothing
  remember(std::move(entry));
  std::FILE* stream = fdopen(fd, fopen_mode(mode));
  if (stream == nullptr) {
    ::close(fd);
    forget_and_remove(path);
    errors::raise_at(errors::use_error, {text_streams::s_fileio, 1018});
  }
  return stream;
}

}  // namespace

void create_temporary_file(file_type& file, file_mode mode, std::string_view form) {
  std::string path;
  std::FILE* stream = make_temporary_file(mode, path);
  try {
    adopt_stream(file, stream, mode, path, form);
  } catch (...) {
    forget_and_remove(path);
    throw;
  }
  const auto lock = lock_chain();
  file->is_temporary_file = true;
}

bool forget_temporary_file(std::string_view path) {
  const std::unique_ptr<temporary_file> found = unlink_entry(path);
  return found != nullptr && !found->is_inherited;
}

void remove_temporary_file(const char* path) noexcept {
  std::remove(path);
}

void remove_temporary_files() noexcept {
  while (temporary_files != nullptr) {
    const std::unique_ptr<temporary_file> file(temporary_files);
    temporary_files = file->next;
    if (!file->is_inherited) remove_temporary_file(file->path.c_str());
  }
}

void mark_temporary_files_inherited() {
  for (temporary_file* file = temporary_files; file != nullptr; file = file->next) {
    file->is_inherited = true;
  }
}

}  // namespace text_streams_internal
