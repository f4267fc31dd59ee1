/*
 * Drives whole archives for tests. pack_files runs the pack library as start, begin, one add per
 * file, handlers, then process; once start and begin succeed, finish, the progress reset and
 * shutdown run whatever adding or processing returns. unpack_archive checks the archive, opens it
 * and walks its entries between engine_start and engine_stop. For each entry it builds the output
 * path, creates the folders, extracts, closes, then sets the times and attribute. An entry whose
 * output cannot be opened is skipped, and the walk goes on after any failure.
 */
#include "tests/tools/archive_io.h"

#include <stdio.h>

#include "common/bytes.h"
#include "platform/platform.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/engine.h"
#include "stub/archive/reader.h"

int pack_files(const std::string& archive, const std::vector<std::string>& files,
               PackHandler progress) {
  int st = pack_start();
  if (st == 0) st = pack_begin(archive.c_str());
  if (st) return st;
  for (const std::string& f : files) {
    st = pack_add(f.c_str());
    if (st) break;
  }
  if (st == 0) {
    pack_set_handler(HANDLER_OVERWRITE, nullptr);
    pack_set_handler(HANDLER_PROGRESS, progress);
    st = pack_process();
  }
  pack_finish();
  pack_set_handler(HANDLER_PROGRESS, nullptr);
  pack_shutdown();
  return st;
}

namespace {

// Creates every folder on the way to path, as the stub's driver does.
void make_dirs(const std::string& path) {
  // Starts at 1 so a leading separator never yields an empty folder name; "/a/b/f" creates "/a",
  // then "/a/b".
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == pf::kSeparator) pf::make_directory(path.substr(0, i).c_str());
}

// Applies the entry's mode word and time to the extracted file.
void set_mode_and_time(const char* path, const EntryInfo& e) {
  pf::FileTimes t;
  // The int64_t cast comes before the product so it cannot overflow 32 bits: an mtime of 10
  // becomes 10000000000.
  t.modified = t.accessed = (int64_t)e.mtime * 1000000000;
  pf::set_times(path, t);
  pf::set_attributes(path, (e.mode & kModeOwnerWrite) ? 0u : (uint32_t)pf::kAttrReadOnly);
}

}  // namespace

int unpack_archive(const std::string& archive, const std::string& dir,
                   std::vector<std::string>* names) {
  int st = check_archive(archive.c_str());
  if (st) return st;
  EntryInfo e = {};
  e.archive = arc_open(archive.c_str(), ARC_READ);
  if (e.archive < 0) return CX_ERROR;
  engine_start();
  int result = 0;
  for (int r = first_entry(&e); r == 0; r = read_entry(&e)) {
    if (names) names->push_back(e.name);
    std::string out = dir + pf::kSeparator + e.name;
    for (char& c : out)
      if (is_either_separator(c)) c = pf::kSeparator;
    // A path longer than kPathCapacity is never opened and counts as a failed output.
    if (out.size() <= (size_t)kPathCapacity) {
      make_dirs(out);
      e.output = arc_open(out.c_str(), ARC_CREATE | ARC_WRITE);
    } else {
      e.output = -1;
    }
    if (e.output < 0) {
      // The entry's data is still skipped so that read_entry finds the next header.
      skip_entry(&e);
      if (!result) result = CX_ERROR;
      continue;
    }
    // From here on, e.name carries the full output path and its length instead of the entry name.
    snprintf(e.name, sizeof e.name, "%s", out.c_str());
    e.name_length = (int32_t)out.size();
    st = extract_entry(&e);
    arc_close(e.output);
    if (st && !result) result = st;
    // Runs after the output is closed, even when extraction failed.
    set_mode_and_time(out.c_str(), e);
  }
  arc_close(e.archive);
  engine_stop();
  return result;
}
