// Temporary files: the directory they go in, their making by create with an
// empty name, the list of those still to be removed, and their removal.
#include "text_streams/internal/temporary_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/internal/files.h"
#include "text_streams/internal/named_files.h"
#include "text_streams/text_io.h"

namespace text_streams_internal {
namespace {

using text_streams::file_mode;
using text_streams::file_type;

// A temporary file still to be removed, and whether a process this one was
// forked from made it.
struct temporary_file {
  std::string path;
  bool is_inherited = false;
};

// The temporary files still to be removed. The list is never destroyed, so
// that a file closed by a static owner after the end of main still finds it.
std::vector<temporary_file>& temporary_files() {
  static auto* const names = new std::vector<temporary_file>;
  return *names;
}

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

// A new temporary file, made by mkstemp: a name no other file has, created
// exclusively and readable and writable by its owner alone, its stream opened
// for `mode`; `path` gets the name.
std::FILE* make_temporary_file(file_mode mode, std::string& path) {
  path = temporary_directory();
  if (path.back() != '/') path += '/';
  path += "testmarlow-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) raise_open_failure(errno);
  std::FILE* stream = fdopen(fd, fopen_mode(mode));
  if (stream == nullptr) {
    ::close(fd);
    std::remove(path.c_str());
    errors::raise_at(errors::use_error, {text_streams::s_fileio, 1018});
  }
  return stream;
}

// Adds `path` to the list, with the chain's lock held.
void remember_temporary_file(std::string_view path) {
  try {
    temporary_files().push_back({std::string(path)});
  } catch (const std::bad_alloc&) {
    errors::raise_heap_exhausted();
  }
}

}  // namespace

void create_temporary_file(file_type& file, file_mode mode, std::string_view form) {
  std::string path;
  std::FILE* stream = make_temporary_file(mode, path);
  try {
    adopt_stream(file, stream, mode, path, form);
  } catch (...) {
    std::remove(path.c_str());
    throw;
  }
  try {
    const auto lock = lock_chain();
    remember_temporary_file(path);
    file->is_temporary_file = true;
  } catch (...) {
    text_streams::close(file);
    std::remove(path.c_str());
    throw;
  }
}

bool forget_temporary_file(std::string_view path) {
  auto& names = temporary_files();
  const auto found =
      std::find_if(names.begin(), names.end(), [&](const auto& name) { return name.path == path; });
  if (found == names.end()) return false;
  const bool made_here = !found->is_inherited;
  names.erase(found);
  return made_here;
}

void remove_temporary_file(const char* path) noexcept {
  std::remove(path);
}

void remove_temporary_files() noexcept {
  auto& names = temporary_files();
  for (const auto& name : names) {
    if (!name.is_inherited) remove_temporary_file(name.path.c_str());
  }
  names.clear();
}

void mark_temporary_files_inherited() {
  for (temporary_file& name : temporary_files()) name.is_inherited = true;
}

}  // namespace text_streams_internal
