// The names the text_streams tests use unqualified: the library's types and
// the test support's files, streams, positions and outcomes.
#pragma once

#include "tests/support/byte_files.h"
#include "tests/support/error_text.h"
#include "tests/support/file_position.h"
#include "tests/support/memory_stream.h"
#include "tests/support/standard_files.h"
#include "tests/support/text_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/text_file.h"

namespace text_streams_test {

using text_streams::count;
using text_streams::file_mode;
using text_streams::file_type;
using text_streams::owned_file;

using test_support::chain_names;
using test_support::memory_stream;
using test_support::open_pipe_input;
using test_support::open_regular_input;
using test_support::outcome;
using test_support::position;
using test_support::position_of;
using test_support::read_all;
using test_support::show_char;
using test_support::stream_call;
using test_support::stream_kind;
using test_support::temp_path;
using test_support::wrap;

}  // namespace text_streams_test
