// Text files over the C stream library, with page, line and column counters;
// the standard files, the current files, the checks and queries.
//
// A file handle (`file_type`) is a pointer to an open text_file; a null handle
// is a file that is not open (see file_type for copies of a handle). Every
// operation first tests its arguments'
// ranges, then that its file is open and of the right mode, and only then
// reads or writes; a counter moves only after its character went through.
//
// Counters never pass 2**31 - 1. A write that would move one further raises
// constraint_error "a-textio:2201 overflow check failed" (col), "a-textio:2202
// ..." (line) or "a-textio:2203 ..." (page) before it writes anything, and
// leaves the file as it was. Reading never fails for it: a counter that
// reached 2**31 - 1 stays there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace text_streams {

// The source units this layer's location messages name ("s-fileio:163").
inline constexpr const char* a_textio = "a-textio";
inline constexpr const char* s_fileio = "s-fileio";

using count = std::int32_t;           // 0 .. 2**31 - 1
using positive_count = std::int32_t;  // 1 .. 2**31 - 1

inline constexpr int LM = 10;  // line mark
inline constexpr int PM = 12;  // page mark
inline constexpr int EOF_char = EOF;
inline constexpr count unbounded = 0;

// How a file is opened: read, read and write, write from the start (the file
// emptied), or write at its end; and whether the file shares its stream with
// another open of the same file (yes, no, or none said).
enum class file_mode : std::uint8_t { in_file = 0, inout_file = 1, out_file = 2, append_file = 3 };
enum class shared_status_type : std::uint8_t { yes = 0, no = 1, none = 2 };

// An owned NUL-terminated string; its stored length counts the NUL when the
// owner says so (names do, forms do not).
struct owned_string {
  std::unique_ptr<char[]> text;
  std::size_t length = 0;
};

// The base record of every open file. Nothing reads form, is_text_file or
// access_method, and nothing calls read or fcb_allocate: they keep the
// record's layout and its byte-stream access whole for the named files and
// for callers.
class file_control_block {
 public:
  file_control_block() = default;
  file_control_block(const file_control_block&) = delete;
  file_control_block& operator=(const file_control_block&) = delete;
  virtual ~file_control_block() = default;

  // Byte-stream access, no counters; write is write_buf's (both through
  // held_stream.h's write_bytes), read is on no path. read gives
  // the bytes read, fewer at the end of the file; a read error ->
  // device_error "s-fileio:1008" (on a non-blocking stream, only before its
  // first byte: then it waits for the rest). write: failure -> device_error
  // "s-fileio:1083".
  virtual std::size_t read(void* buffer, std::size_t length);
  virtual void write(const void* buffer, std::size_t length);
  // A fresh record of the concrete kind, with its defaults.
  virtual file_control_block* fcb_allocate() const = 0;
  // The kind's own work at close, before the stream is released.
  virtual void fcb_close() = 0;
  // Releases the record; called only for records from fcb_allocate.
  virtual void fcb_free() = 0;

  std::FILE* stream = nullptr;
  owned_string name;  // stored with its NUL, counted in its length; absent: no text
  owned_string form;
  file_mode mode = file_mode::in_file;
  bool is_regular_file = false;
  bool is_temporary_file = false;  // removed from the file system when closed
  bool is_system_file = false;
  bool is_text_file = false;
  shared_status_type shared_status = shared_status_type::none;
  char access_method = 'T';
  file_control_block* next = nullptr;
  file_control_block* prev = nullptr;
  // Closed by the clean-up at the end while a handle still named it: the
  // stream is gone and the record waits for that handle's close, which only
  // releases it.
  bool is_detached = false;
  // Opened by the process this one was forked from: the child may use and
  // close it, but its clean-up at the end leaves it to that parent.
  bool is_inherited = false;
};

// An open text file: the record of the stream with its page, line and column
// counters, from 1.
class text_file : public file_control_block {
 public:
  file_control_block* fcb_allocate() const override;
  void fcb_close() override;
  void fcb_free() override;

  count page = 1;
  count line = 1;
  count col = 1;
  count line_length = 0;
  count page_length = 0;
  text_file* self = nullptr;
  bool before_lm = false;     // an LM was consumed by a look-ahead, not yet counted
  bool before_lm_pm = false;  // and the PM after it (regular files only)
};

// A file handle. Every copy names the same record: after close through one
// copy (which sets that copy to null) the others dangle and must not be used,
// as a FILE* must not after fclose. An owned_file (owned_file.h) is a handle
// that cannot be copied and closes its file when it goes.
//
// After the clean-up at the end (errors::prog_final) the records of the files
// it closed stay allocated until a handle that still names one is closed:
// that close releases the record and does nothing else. No other operation
// may be given such a handle; an owned_file reports it as not open.
//
// Threads. Different files may be used on different threads at once: opening,
// closing, resetting, the clean-up and the start-up of the standard files
// change and walk the chain of open files under one process-wide lock, and
// each thread has its own current error. One file used from two threads is
// the caller's to serialise, except that each single operation is atomic for
// its stream. The current input, output and error are shared by all threads:
// setting one (and the start-up) publishes the file whole to a thread that
// reads it there.
//
// Fork. The child gets the chain whole, its lock free. The files open at the
// fork are the parent's (is_inherited): the child may use and close them,
// but its clean-up leaves them alone, and no close or clean-up in the child
// removes a temporary file of the parent's.
using file_type = text_file*;

// Standard and current files. The second forms give a reference to the
// variable holding the handle (standard files) or to the file's self field
// (current files); with no current file they raise constraint_error
// "a-textio:285 access check failed" (input), "a-textio:299 ..." (output) or
// "a-textio:271 ..." (error).
file_type standard_input();
file_type standard_output();
file_type standard_error();
file_type& standard_input_ref();
file_type& standard_output_ref();
file_type& standard_error_ref();
file_type current_input();
file_type current_output();
file_type current_error();
file_type& current_input_ref();
file_type& current_output_ref();
file_type& current_error_ref();
// set_input: check_read_status first; set_output, set_error:
// check_write_status first. The file's self field names it again, so that the
// reference forms work for a standard file made current after a close.
void set_input(file_type file);
void set_output(file_type file);
void set_error(file_type file);

// Checks. check_file_open: null -> status_error "s-fileio:163".
// check_read_status: null -> status_error "s-fileio:174"; out_file or
// append_file -> mode_error "s-fileio:176". check_write_status: null ->
// status_error "s-fileio:187"; in_file -> mode_error "s-fileio:189".
// The checks are inline: they run on every character; the raises are not.
[[noreturn]] void raise_read_status(file_type file);
[[noreturn]] void raise_write_status(file_type file);
void check_file_open(file_type file);
inline void check_read_status(file_type file) {
  if (file == nullptr || file->mode > file_mode::inout_file) raise_read_status(file);
}
inline void check_write_status(file_type file) {
  if (file == nullptr || file->mode == file_mode::in_file) raise_write_status(file);
}

// Queries.
bool is_open(file_type file);
file_mode mode(file_type file);         // null -> status_error "s-fileio:664"
std::string_view name(file_type file);  // the stored name less its NUL; null -> "s-fileio:677"
count col(file_type file);              // check_file_open first
count line(file_type file);
count page(file_type file);
count col();  // of current_out
count line();
count page();
count line_length(file_type file);  // check_write_status first
count page_length(file_type file);
count line_length();
count page_length();

// Limits; 0 means unbounded. to < 0 -> constraint_error
// "a-textio:1511 explicit raise" (line) / "a-textio:1544 explicit raise"
// (page), before the file checks.
void set_line_length(file_type file, count to);
void set_page_length(file_type file, count to);
void set_line_length(count to);
void set_page_length(count to);

// The chain of open files, most recently chained first. chain_file puts a
// file that is not chained at the head; unchain_file takes a file out (a file
// that is not chained is left alone) and clears its links; both hold the
// chain's lock. open_files gives the head: a walk from it is sound only while
// no other thread opens or closes a file.
file_control_block* open_files();
void chain_file(file_control_block& file);
void unchain_file(file_control_block& file);

// Start-up: the standard error, input and output files are opened over the
// stream library's streams and become the current files; the chain then holds
// standard error, output and input from its head; standard output and error
// are made unbuffered. Called again, it first takes the three standard files
// out of the chain and starts them afresh.
void init_standard_files();

}  // namespace text_streams
