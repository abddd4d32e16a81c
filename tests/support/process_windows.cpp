// The process harness on Windows: CreateProcess with the standard handles
// given, one thread feeding standard input and one thread draining each
// output pipe, so that neither side blocks on a full pipe.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "tests/support/process.h"

namespace test_support {
namespace {

// A handle that closes itself.
class handle_owner {
 public:
  explicit handle_owner(HANDLE h = nullptr) : h_(h) {}
  handle_owner(const handle_owner&) = delete;
  handle_owner& operator=(const handle_owner&) = delete;
  ~handle_owner() { reset(); }
  HANDLE get() const { return h_; }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": error " + std::to_string(::GetLastError()));
}

// A pipe whose end for the child is inherited and whose end for the harness
// is not.
void make_pipe(handle_owner& read_end, handle_owner& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE r, w;
  if (!::CreatePipe(&r, &w, &inherit, 0)) fail("CreatePipe");
  read_end.reset(r);
  write_end.reset(w);
  ::SetHandleInformation(child_reads ? w : r, HANDLE_FLAG_INHERIT, 0);
}

// A temporary regular file holding `bytes`, opened for reading by the child;
// it goes away when the last handle is closed.
HANDLE regular_file_with(const std::string& bytes) {
  char dir[MAX_PATH], name[MAX_PATH];
  if (::GetTempPathA(MAX_PATH, dir) == 0 || ::GetTempFileNameA(dir, "tm", 0, name) == 0) {
    fail("GetTempFileName");
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE file = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                              CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("CreateFile");
  DWORD written = 0;
  if (!bytes.empty() &&
      !::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    fail("WriteFile");
  }
  ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  return file;
}

// The temporary directory, opened for the child to read from: every read
// fails.
HANDLE directory() {
  char dir[MAX_PATH];
  if (::GetTempPathA(MAX_PATH, dir) == 0) fail("GetTempPath");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE handle = ::CreateFileA(dir, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail("CreateFile");
  return handle;
}

// Writes `input` to `to_child`, then closes it; stops early when the child
// has stopped reading.
void feed(const std::string& input, handle_owner& to_child) {
  for (std::size_t done = 0; done < input.size();) {
    DWORD n = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 65536));
    if (!::WriteFile(to_child.get(), input.data() + done, piece, &n, nullptr)) break;
    done += n;
  }
  to_child.reset();
}

// Reads `from_child` to its end into `sink`.
void drain(handle_owner& from_child, std::string& sink) {
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(from_child.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    sink.append(buffer, n);
  }
  from_child.reset();
}

// An argument quoted for the child's command-line parser.
std::string quoted(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// The harness's environment with the given NAME=value entries replacing
// those of the same name, as an environment block.
std::string environment_block(const std::vector<std::string>& given) {
  std::string block;
  for (const auto& entry : given) block += entry + '\0';
  char* strings = ::GetEnvironmentStringsA();
  for (const char* e = strings; *e != '\0'; e += std::strlen(e) + 1) {
    const std::string entry = e;
    const std::string name = entry.substr(0, entry.find('=', 1) + 1);
    bool overridden = false;
    for (const auto& g : given) overridden = overridden || g.rfind(name, 0) == 0;
    if (!overridden) block += entry + '\0';
  }
  ::FreeEnvironmentStringsA(strings);
  return block + '\0';
}

}  // namespace

process_result run_process(const std::string& path, const process_options& options) {
  if (options.out == output_kind::dev_full) throw std::invalid_argument("no /dev/full on Windows");
  handle_owner in_read, in_write, out_read, out_write, err_read, err_write, in_file;
  if (options.in == input_kind::pipe) make_pipe(in_read, in_write, true);
  if (options.in == input_kind::regular_file) in_file.reset(regular_file_with(options.input));
  if (options.in == input_kind::directory) in_file.reset(directory());
  make_pipe(err_read, err_write, false);
  if (options.out == output_kind::pipe || options.out == output_kind::broken_pipe) {
    make_pipe(out_read, out_write, false);
  }
  if (options.out == output_kind::broken_pipe) out_read.reset();

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = options.in == input_kind::pipe ? in_read.get() : in_file.get();
  startup.hStdOutput = options.out == output_kind::shared_pipe ? err_write.get() : out_write.get();
  startup.hStdError = err_write.get();

  std::string command = quoted(path);
  for (const auto& a : options.args) command += ' ' + quoted(a);
  std::string environment = environment_block(options.env);
  PROCESS_INFORMATION child{};
  if (!::CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                        nullptr, &startup, &child)) {
    fail("CreateProcess");
  }
  handle_owner process(child.hProcess);
  ::CloseHandle(child.hThread);
  in_read.reset();
  out_write.reset();
  err_write.reset();
  in_file.reset();

  process_result result;
  std::thread feeder;
  if (in_write.get() != nullptr)
    feeder = std::thread(feed, std::cref(options.input), std::ref(in_write));
  std::thread out_reader;
  if (out_read.get() != nullptr)
    out_reader = std::thread(drain, std::ref(out_read), std::ref(result.out));
  drain(err_read, options.out == output_kind::shared_pipe ? result.out : result.err);
  if (out_reader.joinable()) out_reader.join();
  if (feeder.joinable()) feeder.join();

  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.get(), &status);
  result.exit_status = static_cast<int>(status);
  return result;
}

std::string written_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string testmarlow_path() {
  const char* path = std::getenv("TESTMARLOW");
  if (path == nullptr) throw std::runtime_error("TESTMARLOW is not set");
  return path;
}

}  // namespace test_support
