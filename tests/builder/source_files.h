// Source files for export tests: made with fixed times, looked at again
// afterwards (content, modification time, attributes with the POSIX
// permissions), and the files a folder holds.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_util.h"

namespace sources {

namespace fs = std::filesystem;
using testutil::Bytes;

struct FileState {
  Bytes bytes;
  int64_t modified = 0;
  uint32_t attributes = 0;
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && modified == o.modified && attributes == o.attributes;
  }
};

inline FileState state_of(const std::string& path) {
  FileState s;
  s.bytes = testutil::read_file(path);
  pf::FileTimes t;
  if (pf::get_times(path.c_str(), &t)) s.modified = t.modified;
  pf::get_attributes(path.c_str(), &s.attributes);
  return s;
}

// Writes a file with a modification time in 2001 (a second apart per file).
inline void make_file(const std::string& path, const Bytes& content, int64_t second = 0) {
  fs::create_directories(fs::path(path).parent_path());
  testutil::write_file(path, content);
  pf::FileTimes t;
  t.modified = t.accessed = (1000000000LL + second) * 1000000000LL;
  pf::set_times(path.c_str(), t);
}

// Every file below dir (links included), as paths relative to it with "/".
inline std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory() && !it->is_symlink()) continue;
    names.push_back(fs::relative(it->path(), dir).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Sets an environment variable for this process and the programs it runs.
inline void set_env(const char* name, const std::string& value) {
  static std::list<std::string> entries;  // putenv keeps using them
  entries.push_back(std::string(name) + "=" + value);
  putenv(entries.back().data());
}

}  // namespace sources
