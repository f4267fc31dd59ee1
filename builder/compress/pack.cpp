// The archive library's operations over its one process-wide state.
#include "builder/compress/pack.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "builder/compress/pack_format.h"
#include "builder/compress/pack_names.h"
#include "builder/compress/pack_writer.h"
#include "platform/platform.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/reader.h"

namespace {

// Files above this size are rejected by add_file, since the record holds sizes in 4-byte fields.
constexpr uint64_t kMaxSize = 0xFFFFFFFFu;

// pack_begin moves kIdle to kBegun, a successful pack_process moves kBegun to kProcessed, and
// pack_finish returns to kIdle; pack_add and pack_process act only in kBegun.
enum class Stage { kIdle, kBegun, kProcessed };

struct Library {
  bool started = false;
  Stage stage = Stage::kIdle;
  std::string archive;  // the path the archive takes when complete
  std::string temp;     // where pack_process writes it
  std::vector<packnames::Path> paths;    // added files
  std::unordered_set<std::string> keys;  // of paths, to add each file once
  size_t common = 0;                     // folders shared by all added files
  PackHandler progress = nullptr;
  PackHandler overwrite = nullptr;       // kept, never called: nothing is overwritten
  uint8_t record[kPackRecordSize] = {};  // the file being packed, for the handlers
};

Library g;

// The folder part of a path ("" when it has none).
std::string folder_of(const std::string& p) {
  // Where paths carry drive letters, "\\", "/" and ":" all end the folder part; elsewhere only
  // "/".
  size_t sep = p.find_last_of(pf::kDriveLetters ? "\\/:" : "/");
  if (sep == std::string::npos) return "";
  // A root or drive separator stays in the folder: "/x" gives "/", "C:x" gives "C:", "C:\\x" gives
  // "C:\\", but "a/b" gives "a". The check sep == 0 comes first, so p[sep - 1] is never read at
  // index -1.
  bool keep_sep = sep == 0 || p[sep] == ':' || p[sep - 1] == ':';  // "/", "C:", "C:\"
  return p.substr(0, keep_sep ? sep + 1 : sep);
}

// A fresh name beside the archive for the archive under construction.
bool make_temp(const std::string& archive, std::string* temp) {
  // An empty name means suffixes ~0 to ~999 are all taken.
  std::string name = pack_temp_name(archive.c_str());
  pf::File f;
  if (name.empty() || !pf::file_open(&f, name.c_str(), pf::kOpenWrite | pf::kOpenCreate, nullptr)) return false;
  // The empty file is created and closed at once, so its name is taken before pack_process writes
  // the archive into it.
  pf::file_close(&f, nullptr);
  *temp = name;
  return true;
}

int add_file(const char* path) {
  packnames::Path p;
  if (!packnames::parse(path, &p)) return CX_BADARG;
  // A folder does not open for reading.
  pf::File f;
  pf::FileStatus st;
  // Opening for reading fails for folders and missing files alike, and it also supplies the size
  // checked below.
  if (!pf::file_open_status(&f, path, pf::kOpenRead, &st, nullptr)) return CX_BADARG;
  pf::file_close(&f, nullptr);
  if (st.size > kMaxSize) return CX_BADARG;
  std::string key = packnames::key_of(p);
  // A path already added is accepted again as a no-op.
  if (g.keys.count(key)) return 0;
  // A file outside the shared folders lengthens every name: check them all.
  size_t common = g.paths.empty() ? p.parts.size() - 1 : g.common;
  // Once no root is shared, common stays kNoCommonRoot for every later file.
  if (!g.paths.empty() && common != packnames::kNoCommonRoot) {
    size_t shared = packnames::shared_folders(g.paths[0], p);
    common = shared == packnames::kNoCommonRoot ? shared : std::min(common, shared);
  }
  if (!packnames::name_is_safe(packnames::entry_name(p, common))) return CX_BADARG;
  // Fewer shared folders make every earlier entry name longer, so each is checked again; g is
  // changed only after all checks pass, so a rejected file leaves the added set as it was.
  if (common != g.common)
    for (const packnames::Path& q : g.paths)
      if (!packnames::name_is_safe(packnames::entry_name(q, common))) return CX_BADARG;
  g.paths.push_back(p);
  g.keys.insert(key);
  g.common = common;
  return 0;
}

int write_archive() {
  ArchiveOut out;
  if (!out.create(g.temp.c_str())) return CX_BADTEMP;
  PackProgress progress;
  progress.handler = g.progress;
  progress.record = g.record;
  EntryWriter writer(&out, CrushLevel::kFast, &progress);
  std::vector<std::string> names = packnames::entry_names(g.paths);
  // Handlers see handle -1 in the record, since the file being packed is not an open archive.
  store_le32(g.record + kRecHandle, 0xFFFFFFFFu);
  for (size_t i = 0; i < names.size(); i++) {
    int st = writer.write(g.paths[i].full.c_str(), names[i]);
    // On failure the temporary file stays behind; pack_finish removes it.
    if (st) return st;
  }
  if (!out.close()) return CX_DISKFULL;
  // Any file at the archive path is removed first so the rename can take its name; a non-zero
  // result of rename_file becomes CX_ERROR.
  if (pf::file_exists(g.archive.c_str())) pf::remove_file(g.archive.c_str());
  return pf::rename_file(g.temp.c_str(), g.archive.c_str()) ? CX_ERROR : 0;
}

// The archive handle in a record, if it is open.
int record_handle(const uint8_t* rec) {
  // The 32-bit field is read as signed, so a stored -1 stays negative; any handle not in use gives
  // -1.
  int h = (int32_t)load_le32(rec + kRecHandle);
  return arc_in_use(h) ? h : -1;
}

// Fills the record from an entry the stub's reader has just read (status
// 0, or CX_NONAME: the header was read all the same); the archive stands at
// the entry's first data byte. Returns the reader's status.
int fill_record(uint8_t* rec, const EntryInfo& e, int status) {
  // With any other status the record is left as it was.
  if (status != 0 && status != CX_NONAME) return status;
  packfmt::Header h;
  h.name.assign(e.name, (size_t)e.name_length);
  h.mtime = e.mtime;
  h.mode = (uint16_t)e.mode;
  h.compressed = e.compressed_size;
  h.original = e.original_size;
  h.crc = e.crc32;
  h.method = (uint8_t)e.method;
  h.version = (uint8_t)e.version;
  h.origin = (uint8_t)e.origin;
  h.flags = (uint8_t)e.flags;
  h.extra_length = (uint16_t)e.extra_length;
  int64_t data_at = arc_tell(e.archive);
  // The header's offset is worked back from the data position. With data at 1000, a 10-byte name
  // and no extra, it lies at 990 - kEntryHeaderSize.
  int64_t header_at = data_at - kEntryHeaderSize - e.name_length - e.extra_length;
  packfmt::to_record(h, header_at, data_at, rec);
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------

int pack_start() {
  g.started = true;
  return 0;
}

std::string pack_temp_name(const char* archive_path) {
  for (int i = 0; i < 1000; i++) {
    std::string name = std::string(archive_path) + "~" + std::to_string(i);
    if (!pf::file_exists(name.c_str())) return name;
  }
  return "";
}

int pack_begin(const char* archive_path) {
  if (!g.started) return CX_ERROR;
  if (g.stage != Stage::kIdle) return CX_BUSY;
  if (!archive_path || !*archive_path) return CX_BADARG;
  std::string archive = archive_path, folder = folder_of(archive);
  if (pf::is_directory(archive_path) || (!folder.empty() && !pf::is_directory(folder.c_str())))
    return CX_BADHANDLE;
  try {
    std::string temp;
    if (!make_temp(archive, &temp)) return CX_BADTEMP;
    g.archive = archive, g.temp = temp;
  } catch (const std::bad_alloc&) {
    return CX_BADMEM;
  }
  // State is cleared only after the temporary file exists, so a failed pack_begin leaves the
  // previous state.
  g.paths.clear(), g.keys.clear(), g.common = 0;
  g.stage = Stage::kBegun;
  return 0;
}

int pack_add(const char* path) {
  if (!g.started || g.stage != Stage::kBegun) return CX_ERROR;
  try {
    return add_file(path);
  } catch (const std::bad_alloc&) {
    return CX_BADMEM;
  }
}

int pack_set_handler(int id, PackHandler fn) {
  if (id == HANDLER_PROGRESS) g.progress = fn;
  else if (id == HANDLER_OVERWRITE) g.overwrite = fn;
  else return CX_BADARG;
  return 0;
}

int pack_process() {
  if (!g.started || g.stage != Stage::kBegun) return CX_ERROR;
  int st;
  try {
    st = write_archive();
  } catch (const std::bad_alloc&) {
    st = CX_BADMEM;
  }
  // After a failure the stage stays kBegun, so pack_process may be called again or pack_finish may
  // discard the attempt.
  if (st == 0) g.stage = Stage::kProcessed;
  return st;
}

int pack_finish() {
  // This works in any stage, so a failed or aborted build still loses its temporary file.
  if (!g.temp.empty() && pf::file_exists(g.temp.c_str())) pf::remove_file(g.temp.c_str());
  g.temp.clear(), g.archive.clear();
  g.paths.clear(), g.keys.clear(), g.common = 0;
  g.stage = Stage::kIdle;
  return 0;
}

int pack_shutdown() {
  pack_finish();
  // Each of the kArcSlots handles is passed to pack_close, whether it was opened or not.
  for (int h = 0; h < kArcSlots; h++) pack_close(h);
  g.progress = g.overwrite = nullptr;
  g.started = false;
  return 0;
}

int pack_check_archive(const char* path) { return check_archive(path); }

int pack_file_exists(const char* path) { return pf::file_exists(path) ? 1 : 0; }

// ---------------------------------------------------------------------------

int pack_open(const char* path, int flags) { return arc_open(path, flags); }

void pack_close(int handle) { arc_close(handle); }

void pack_putc(int byte, int handle) {
  // Only the low 8 bits of byte are written, and the write's status is dropped.
  uint8_t b = (uint8_t)byte;
  pack_write(handle, &b, 1);
}

int32_t pack_write(int handle, const void* buf, int32_t count) {
  if (!arc_in_use(handle)) return CX_BADHANDLE;
  // A zero or negative count writes nothing and returns 0.
  return count > 0 ? (int32_t)arc_write(handle, buf, (uint32_t)count) : 0;
}

int32_t pack_read(int handle, void* buf, int32_t count) {
  if (!arc_in_use(handle)) return CX_BADHANDLE;
  return count > 0 ? (int32_t)arc_read(handle, buf, (uint32_t)count) : 0;
}

int pack_find_first(uint8_t* record) {
  EntryInfo e = {};
  e.archive = record_handle(record);
  if (e.archive < 0) return CX_BADHANDLE;
  if (arc_seek(e.archive, 0, 0) < 0) return CX_ERROR;  // the scan runs from the start
  return fill_record(record, e, first_entry(&e));
}

int pack_find_next(uint8_t* record) {
  EntryInfo e = {};
  e.archive = record_handle(record);
  if (e.archive < 0) return CX_BADHANDLE;
  // A zeroed record holds data offset 0, so a walk that never found an entry stops here.
  uint64_t data_at = load_le64(record + kRecDataOffset);
  if (data_at == 0) return CX_NOEXIST;  // no entry found before
  // next_entry gets the compressed size with the seek to the data start, so it can skip the data
  // to reach the next header.
  e.compressed_size = load_le32(record + kRecCompressed);
  if (arc_seek(e.archive, (int64_t)data_at, 0) < 0) return CX_ERROR;
  return fill_record(record, e, next_entry(&e));
}
