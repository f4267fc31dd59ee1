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
#include "builder/compress/pack_reader.h"
#include "builder/compress/pack_writer.h"
#include "platform/platform.h"

namespace {

constexpr int kSlots = 20;
constexpr uint64_t kMaxSize = 0xFFFFFFFFu;

struct OpenFile {
  pf::File file;
  bool append = false;  // every write goes to the end
};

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
  OpenFile files[kSlots];
};

Library g;

OpenFile* open_file(int handle) {
  if (handle < 0 || handle >= kSlots || !g.files[handle].file.open()) return nullptr;
  return &g.files[handle];
}

// The folder part of a path ("" when it has none).
std::string folder_of(const std::string& p) {
  size_t sep = p.find_last_of(pf::kDriveLetters ? "\\/:" : "/");
  if (sep == std::string::npos) return "";
  bool keep_sep = sep == 0 || p[sep] == ':' || p[sep - 1] == ':';  // "/", "C:", "C:\"
  return p.substr(0, keep_sep ? sep + 1 : sep);
}

// A fresh name beside the archive for the archive under construction.
bool make_temp(const std::string& archive, std::string* temp) {
  for (int i = 0; i < 1000; i++) {
    std::string name = archive + "~" + std::to_string(i);
    if (pf::file_exists(name.c_str())) continue;
    pf::File f;
    if (!pf::file_open(&f, name.c_str(), pf::kOpenWrite | pf::kOpenCreate, nullptr)) return false;
    pf::file_close(&f, nullptr);
    *temp = name;
    return true;
  }
  return false;
}

int add_file(const char* path) {
  packnames::Path p;
  if (!packnames::parse(path, &p) || pf::is_directory(path)) return CX_BADARG;
  pf::File f;
  if (!pf::file_open(&f, path, pf::kOpenRead, nullptr)) return CX_BADARG;
  int64_t size = pf::file_seek(f, 0, pf::kSeekEnd, nullptr);
  pf::file_close(&f, nullptr);
  if (size < 0 || (uint64_t)size > kMaxSize) return CX_BADARG;
  std::string key = packnames::key_of(p);
  if (g.keys.count(key)) return 0;
  // A file outside the shared folders lengthens every name: check them all.
  size_t common = g.paths.empty() ? p.parts.size() - 1 : g.common;
  if (!g.paths.empty() && common != packnames::kNoCommonRoot) {
    size_t shared = packnames::shared_folders(g.paths[0], p);
    common = shared == packnames::kNoCommonRoot ? shared : std::min(common, shared);
  }
  if (!packnames::name_is_safe(packnames::entry_name(p, common))) return CX_BADARG;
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
  store_le32(g.record + kRecHandle, 0xFFFFFFFFu);
  for (size_t i = 0; i < names.size(); i++) {
    int st = writer.write(g.paths[i].full.c_str(), names[i]);
    if (st) return st;
  }
  if (!out.close()) return CX_DISKFULL;
  if (pf::file_exists(g.archive.c_str())) pf::remove_file(g.archive.c_str());
  return pf::rename_file(g.temp.c_str(), g.archive.c_str()) ? CX_ERROR : 0;
}

// Fills the record from the entry header at `at` of the record's archive.
int find_at(uint8_t* rec, int64_t at) {
  OpenFile* f = open_file((int32_t)load_le32(rec + kRecHandle));
  if (!f) return CX_BADHANDLE;
  packfmt::Header h;
  size_t size = 0;
  int st = packread::read_header(f->file, at, &h, &size);
  if (st == CX_ERROR) return CX_NOEXIST;
  if (st == 0 || st == CX_NONAME) packfmt::to_record(h, at, at + (int64_t)size, rec);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------

int pack_start() {
  g.started = true;
  return 0;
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
  if (st == 0) g.stage = Stage::kProcessed;
  return st;
}

int pack_finish() {
  if (!g.temp.empty() && pf::file_exists(g.temp.c_str())) pf::remove_file(g.temp.c_str());
  g.temp.clear(), g.archive.clear();
  g.paths.clear(), g.keys.clear(), g.common = 0;
  g.stage = Stage::kIdle;
  return 0;
}

int pack_shutdown() {
  pack_finish();
  for (int h = 0; h < kSlots; h++) pack_close(h);
  g.progress = g.overwrite = nullptr;
  g.started = false;
  return 0;
}

int pack_check_archive(const char* path) {
  try {
    return packread::check_archive(path);
  } catch (const std::bad_alloc&) {
    return CX_BADMEM;
  }
}

int pack_file_exists(const char* path) { return pf::file_exists(path) ? 1 : 0; }

// ---------------------------------------------------------------------------

int pack_open(const char* path, int flags) {
  if (!path || !*path || !(flags & 15)) return CX_BADARG;
  int h = 0;
  while (h < kSlots && g.files[h].file.open()) h++;
  if (h == kSlots) return CX_NOSLOT;
  OpenFile& f = g.files[h];
  unsigned rd = (flags & 1) ? (unsigned)pf::kOpenRead : 0u;
  bool ok;
  if (flags & 8) {
    ok = pf::file_open(&f.file, path, rd | pf::kOpenWrite | pf::kOpenCreate, nullptr);
  } else if (flags & 4) {  // append: open, or create when absent
    ok = pf::file_open(&f.file, path, rd | pf::kOpenWrite, nullptr) ||
         (!pf::file_exists(path) && pf::file_open(&f.file, path, rd | pf::kOpenWrite | pf::kOpenCreate, nullptr));
  } else if (flags & 1) {
    ok = pf::file_open(&f.file, path, rd | ((flags & 2) ? (unsigned)pf::kOpenWrite : 0u), nullptr);
  } else {
    ok = pf::file_open(&f.file, path, pf::kOpenWrite | pf::kOpenCreate, nullptr);
  }
  if (!ok) return CX_ERROR;
  f.append = (flags & 12) == 4;
  return h;
}

void pack_close(int handle) {
  if (OpenFile* f = open_file(handle)) pf::file_close(&f->file, nullptr);
}

void pack_putc(int byte, int handle) {
  uint8_t b = (uint8_t)byte;
  pack_write(handle, &b, 1);
}

int32_t pack_write(int handle, const void* buf, int32_t count) {
  OpenFile* f = open_file(handle);
  if (!f) return CX_BADHANDLE;
  if (!buf || count <= 0) return 0;
  if (f->append && pf::file_seek(f->file, 0, pf::kSeekEnd, nullptr) < 0) return 0;
  return pf::file_write(f->file, buf, (uint32_t)count, nullptr) ? count : 0;
}

int32_t pack_read(int handle, void* buf, int32_t count) {
  OpenFile* f = open_file(handle);
  if (!f) return CX_BADHANDLE;
  if (!buf || count <= 0) return 0;
  uint32_t got = 0;
  return pf::file_read(f->file, buf, (uint32_t)count, &got, nullptr) ? (int32_t)got : CX_ERROR;
}

int pack_find_first(uint8_t* record) {
  OpenFile* f = open_file((int32_t)load_le32(record + kRecHandle));
  if (!f) return CX_BADHANDLE;
  int64_t at = packread::find_first_signature(f->file);
  return find_at(record, at < 0 ? 0 : at);
}

int pack_find_next(uint8_t* record) {
  uint64_t data_at = load_le64(record + kRecDataOffset);
  if (data_at == 0) return CX_NOEXIST;  // no entry found before
  return find_at(record, (int64_t)(data_at + load_le32(record + kRecCompressed)));
}
