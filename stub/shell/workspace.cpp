// The private working folder of an extraction (see Workspace in shell.h):
// made inside the destination by this run alone, under a short name of the
// stub's own that tells the export, never through a link, open to its owner
// alone; every entry is decrypted there as it is extracted and leaves it
// only to take its place. A run killed on the way leaves the folder behind;
// the next run of the same export into the same destination removes it.
#include <stdio.h>
#include <string.h>

#include "common/bytes.h"
#include "platform/platform.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/crc32.h"
#include "stub/shell/shell.h"

namespace {

constexpr int kWorkFolders = 10;       // ".sx<tag>-0" to "-9": runs of one export at once
constexpr size_t kWorkNameSize = 14;   // ".sx", 8 hexadecimal digits, "-", a digit, the end
constexpr char kLockName[] = "lock";
constexpr char kLongestFile[] = "4294967295";  // the highest entry number

// ".sx", the tag in 8 hexadecimal digits, "-", n (0 to 9).
void work_folder_name(uint32_t tag, int n, char* out) {
  static const char kHex[] = "0123456789abcdef";
  memcpy(out, ".sx", 3);
  for (int i = 0; i < 8; i++) out[3 + i] = kHex[(tag >> (28 - 4 * i)) & 15];
  out[11] = '-';
  out[12] = (char)('0' + n);
  out[13] = 0;
}

// destination + separator + working folder n, into out (kWorkPathCap).
bool work_folder_path(const char* destination, uint32_t tag, int n, char* out) {
  char name[kWorkNameSize];
  work_folder_name(tag, n, name);
  return output_path(destination, name, out, kWorkPathCap);
}

bool in_folder(const char* folder, const char* name, char* out, size_t cap) {
  int n = snprintf(out, cap, "%s%c%s", folder, pf::kSeparator, name);
  return n > 0 && (size_t)n < cap;
}

bool all_digits(const char* name) {
  if (!*name) return false;
  for (; *name; name++)
    if (*name < '0' || *name > '9') return false;
  return true;
}

// Deletes the entries' files in a working folder: the names it gives them
// (numbers), nothing else.
void remove_work_files(const char* folder) {
  pf::Dir d;
  pf::DirEntry e;
  char path[kWorkPathCap];
  if (!pf::dir_open(&d, folder)) return;
  while (pf::dir_read(&d, &e))
    if (e.regular && all_digits(e.name) && in_folder(folder, e.name, path, sizeof path)) delete_file(path);
  pf::dir_close(&d);
}

// Removes working folder `folder` with its lock file, which the caller
// holds open.
void remove_work_folder(const char* folder, pf::File* lock) {
  char path[kWorkPathCap];
  remove_work_files(folder);
  pf::file_close(lock, nullptr);
  if (in_folder(folder, kLockName, path, sizeof path)) pf::remove_file(path);
  pf::remove_directory(folder);
}

// The destination without the separators at its end ("/" and "C:\" stay).
size_t trimmed_destination(char* out) {
  const char* d = g_shell.destination;
  size_t n = strlen(d);
  memcpy(out, d, n + 1);
  while (n > 1 && is_system_separator(out[n - 1], pf::kDriveLetters) && out[n - 2] != ':') out[--n] = 0;
  return n;
}

// Makes the folders of the destination that are missing, noting the first
// one made so that they can go again if the run leaves them empty.
bool make_destination() {
  char path[kDestinationCap];
  size_t n = trimmed_destination(path);
  if (n == 0 || pf::is_directory(path)) return true;
  for (size_t i = 1; i <= n; i++) {
    if (i < n && !is_system_separator(path[i], pf::kDriveLetters)) continue;
    char c = path[i];
    path[i] = 0;
    bool drive = pf::kDriveLetters && i == 2 && path[1] == ':';
    if (!drive && pf::path_kind(path) == pf::kKindAbsent && pf::make_directory(path) == 0 &&
        g_shell.work.made_from == 0)
      g_shell.work.made_from = i;
    path[i] = c;
  }
  return pf::is_directory(path);
}

// Removes the destination folders the run made, deepest first, as long as
// they are empty.
void remove_made_destination() {
  size_t from = g_shell.work.made_from;
  if (from == 0) return;
  g_shell.work.made_from = 0;
  char path[kDestinationCap];
  size_t n = trimmed_destination(path);
  while (n >= from) {
    path[n] = 0;
    if (pf::remove_directory(path) != 0) return;
    while (n > 0 && !is_system_separator(path[n - 1], pf::kDriveLetters)) n--;
    if (n == 0) return;
    n--;
  }
}

}  // namespace

uint32_t export_tag(int archive) {
  uint8_t trailer[kTrailerSize] = {};
  int64_t at = arc_tell(archive);
  if (arc_seek(archive, -kTrailerSize, 2) >= 0) arc_read(archive, trailer, kTrailerSize);
  arc_seek(archive, at, 0);
  crc_table_build();
  return ~crc_add_block(0xFFFFFFFFu, trailer, kTrailerSize);
}

bool is_work_folder_name(const char* part, size_t length, uint32_t tag) {
  char name[kWorkNameSize];
  work_folder_name(tag, 0, name);
  return length == kWorkNameSize - 1 && ascii_equal_nocase(part, name, length - 1) &&
         part[length - 1] >= '0' && part[length - 1] <= '9';
}

bool work_paths_fit(const char* destination) {
  char folder[kWorkPathCap], file[kWorkPathCap];
  return work_folder_path(destination, 0, 0, folder) && in_folder(folder, kLongestFile, file, sizeof file) &&
         path_fits_system(file);
}

void remove_leftovers(const char* destination, uint32_t tag) {
  char folder[kWorkPathCap], lock[kWorkPathCap];
  for (int n = 0; n < kWorkFolders; n++) {
    // Only a folder (not a link) of the running user's own; its lock file
    // must be free: a run that is alive holds it.
    if (!work_folder_path(destination, tag, n, folder) || !in_folder(folder, kLockName, lock, sizeof lock))
      continue;
    if (pf::path_kind(folder) != pf::kKindDirectory || !pf::make_private_directory(folder)) continue;
    pf::File f;
    pf::Cause cause = pf::kCauseNone;
    if (!pf::file_open(&f, lock, pf::kOpenRead | pf::kOpenExclusive, &cause)) {
      // A run killed before it made its lock file: take the folder by
      // making it (a run about to make it then goes to another folder).
      if (cause != pf::kCauseNotFound || !pf::file_open(&f, lock, pf::kOpenNew | pf::kOpenExclusive, nullptr))
        continue;
    }
    remove_work_folder(folder, &f);
  }
}

bool open_workspace() {
  Workspace& w = g_shell.work;
  if (w.folder[0]) return true;
  if (!make_destination()) return false;
  char folder[kWorkPathCap], lock[kWorkPathCap];
  for (int n = 0; n < kWorkFolders; n++) {
    // The folder is new (made now), then closed to others; a lock file
    // made and locked in it makes it this run's.
    if (!work_folder_path(g_shell.destination, w.tag, n, folder) || pf::make_directory(folder) != 0) continue;
    if (!pf::make_private_directory(folder) || !in_folder(folder, kLockName, lock, sizeof lock)) {
      pf::remove_directory(folder);
      continue;
    }
    if (!pf::file_open(&w.lock, lock, pf::kOpenNew | pf::kOpenExclusive, nullptr)) continue;
    strcpy(w.folder, folder);
    return true;
  }
  return false;
}

bool work_file(uint32_t index, char* out, size_t cap) {
  char number[sizeof kLongestFile];
  snprintf(number, sizeof number, "%u", (unsigned)index);
  return g_shell.work.folder[0] && in_folder(g_shell.work.folder, number, out, cap);
}

void close_workspace() {
  Workspace& w = g_shell.work;
  if (w.folder[0]) remove_work_folder(w.folder, &w.lock);
  w.folder[0] = 0;
  remove_made_destination();
}
