// Temporary files, which create makes for an empty name; temporary_files.cpp
// implements them. Their list is changed and walked under the chain's lock
// (files.h).
#pragma once

#include <string_view>

#include "text_streams/text_file.h"

namespace text_streams_internal {

// create with an empty name: the temporary file, remembered so that its close
// or else the clean-up at the end removes it.
void create_temporary_file(text_streams::file_type& file, text_streams::file_mode mode,
                           std::string_view form);

// The temporary files still to be removed. forget_temporary_file forgets the
// path, and tells whether this process made it: then its remover is the
// caller. A forked child finds its parent's names remembered as its
// parent's: it never removes them.
bool forget_temporary_file(std::string_view path);
// Removes the file at `path`, which forget_temporary_file gave to its caller,
// once its stream is closed: some systems remove no open file.
void remove_temporary_file(const char* path) noexcept;
// Removes every remembered file that this process made and forgets them all.
void remove_temporary_files() noexcept;
// In a forked child, with the chain's lock held: every name remembered is the
// parent's.
void mark_temporary_files_inherited();

}  // namespace text_streams_internal
