// Whole archives for tests, tools and benchmarks: pack_files writes one with
// the builder's archive library in the order the export pipeline calls it;
// unpack_archive extracts one with the stub's reader and engine the way the
// stub's extraction driver does (output path, folders, then the read-only
// attribute from the mode word and the file times from the entry's mtime).
#pragma once

#include <string>
#include <vector>

#include "builder/compress/pack.h"

// 0, or the first failing status of the library.
int pack_files(const std::string& archive, const std::vector<std::string>& files,
               PackHandler progress = nullptr);

// Extracts every entry into dir (which must exist). names, when given,
// receives the entry names as read. 0, the status of check_archive or
// CX_ERROR when the archive cannot be opened, or the first non-zero status
// of extract_entry (the walk goes on after it).
int unpack_archive(const std::string& archive, const std::string& dir,
                   std::vector<std::string>* names = nullptr);
