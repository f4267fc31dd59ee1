/*
 * Builds a whole export on disk. The sources become absolute paths, and each is copied under a
 * scratch folder at its path relative to the deepest folder they share. Each copy takes the
 * source's write time and is then encrypted in place with one run's file key and password key. The
 * copies are packed into ARCHIVE.ORV, and the output is written as the stub's bytes, a preamble
 * whose total is the sum of the entries' original sizes, the archive, and the trailer from
 * AppendExportTrailer. Once the arguments pass, the scratch folder is removed whether the later
 * steps succeed or fail.
 */
#include "tests/tools/make_export.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <system_error>

#include "builder/compress/pack.h"
#include "cipher/crypt_file.h"
#include "cipher/format.h"
#include "common/export_layout.h"
#include "platform/platform.h"
#include "tests/tools/archive_io.h"

namespace fs = std::filesystem;

namespace {

int fail(const char* what, const std::string& detail) {
  fprintf(stderr, "export: %s %s\n", what, detail.c_str());
  return 1;
}

// The deepest folder that holds every file, so that the copies keep the
// names the library will give the originals.
fs::path common_folder(const std::vector<fs::path>& files) {
  // Shortens the first file's folder until it is a prefix of every file's folder: /a/b/x and
  // /a/c/y give /a.
  fs::path common = files[0].parent_path();
  for (const fs::path& f : files) {
    fs::path p = f.parent_path();
    while (!common.empty() && std::mismatch(common.begin(), common.end(), p.begin(), p.end()).first != common.end())
      common = common.parent_path();
  }
  return common;
}

// The file key of a run: the built-in key with three of its 4-byte groups
// replaced by random values.
void make_file_key(uint8_t* key) {
  fill_builtin_key(key);
  // Byte offsets 0, 8 and 16 get fresh random values; the other bytes stay as in the built-in key.
  for (int group : {0, 8, 16}) pf::random_bytes(key + group, 4);
}

bool append_file(FILE* out, const std::string& path) {
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) return false;
  char buf[1 << 16];
  size_t n;
  bool ok = true;
  while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = fwrite(buf, 1, n, out) == n;
  fclose(in);
  return ok;
}

// Sum of the entries' sizes, as the builder puts it into the preamble.
uint32_t sum_entry_sizes(const std::string& archive) {
  uint8_t rec[kPackRecordSize] = {};
  int h = pack_open(archive.c_str(), 1);
  // All ones when the archive cannot be opened.
  if (h < 0) return 0xFFFFFFFFu;
  // The find calls take the open handle from the record.
  store_le32(rec + kRecHandle, (uint32_t)h);
  uint32_t sum = 0;
  // The sum wraps modulo 2^32 when the sizes exceed it.
  for (int r = pack_find_first(rec); r == 0; r = pack_find_next(rec)) sum += load_le32(rec + kRecOriginal);
  pack_close(h);
  return sum;
}

}  // namespace

int make_export(const std::string& exe, const std::string& stub, const std::string& password,
                const std::vector<std::string>& files) {
  if (files.empty()) return fail("no files", "");
  if (password.empty() || password.size() > (size_t)kPasswordMax) return fail("password of 1 to 8 characters", "");
  std::error_code ec;
  std::vector<fs::path> sources;
  for (const std::string& f : files) sources.push_back(fs::absolute(f, ec));
  fs::path common = common_folder(sources);

  fs::path scratch = fs::path(exe).parent_path() / (fs::path(exe).filename().string() + ".parts");
  // Anything left under this scratch name from an earlier run goes first, so no stale copy can be
  // packed.
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch, ec);
  uint8_t file_key[kKeySize], password_key[kKeySize];
  make_file_key(file_key);
  make_password_key(password.c_str(), password_key);

  int result = 0;
  std::vector<std::string> copies;
  for (const fs::path& src : sources) {
    // The copy keeps the source's path below the common folder, so files with the same name in
    // different folders stay apart.
    fs::path copy = scratch / "files" / fs::relative(src, common, ec);
    fs::create_directories(copy.parent_path(), ec);
    if (!fs::copy_file(src, copy, fs::copy_options::overwrite_existing, ec)) {
      result = fail("cannot copy", src.string());
      break;
    }
    fs::last_write_time(copy, fs::last_write_time(src, ec), ec);
    if (CryptFileInPlace(copy.string().c_str(), file_key, password_key, kCryptEncrypt) != 0) {
      result = fail("cannot encrypt", copy.string());
      break;
    }
    copies.push_back(copy.string());
  }
  std::string archive = (scratch / "ARCHIVE.ORV").string();
  // Packing runs only when every copy was made and encrypted.
  if (result == 0 && pack_files(archive, copies) != 0) result = fail("cannot pack", archive);

  if (result == 0) {
    FILE* out = fopen(exe.c_str(), "wb");
    bool ok = out && append_file(out, stub);
    // Zero-filled, so both text lengths are zero.
    uint8_t preamble[kPreambleSize] = {};  // both texts empty
    make_signature(preamble, kSignaturePreamble);
    store_le32(preamble + kPreambleTotal, sum_entry_sizes(archive));
    ok = ok && fwrite(preamble, 1, sizeof preamble, out) == sizeof preamble && append_file(out, archive);
    // A failing fclose also counts as a write failure, since buffered bytes may not have reached
    // the file.
    if (out && fclose(out) != 0) ok = false;
    // The trailer is appended by path, after the file has been closed.
    if (!ok || AppendExportTrailer(exe.c_str(), file_key, password_key) != 0) result = fail("cannot write", exe);
    // Runs even when writing failed.
    fs::permissions(exe, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
  }
  fs::remove_all(scratch, ec);
  return result;
}
