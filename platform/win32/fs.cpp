// Names, attributes and times in a Win32 file system.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <direct.h>
#include <string.h>
#include <windows.h>

#include "common/bytes.h"

namespace pf {

// FILETIME counts 100 ns from 1601-01-01; ours count 1 ns from 1970-01-01.
static const int64_t kEpochTicks = 116444736000000000LL;

// Joins the two DWORD halves into one tick count. An all-zero FILETIME is returned as kNoTime. Any
// other count is moved to the 1970 base and scaled from 100 ns ticks to ns, so kEpochTicks gives 0
// and kEpochTicks + 10 gives 1000.
static int64_t ns_of(const FILETIME& ft) {
  int64_t ticks = ((int64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
  if (ticks == 0) return kNoTime;
  return (ticks - kEpochTicks) * 100;
}

// The reverse of ns_of. It divides by 100 before adding the epoch, so parts below 100 ns are
// dropped: 150 ns becomes one tick and reads back as 100 ns. The tick count is then split into its
// low and high DWORDs.
static FILETIME filetime_of(int64_t ns) {
  int64_t ticks = ns / 100 + kEpochTicks;
  FILETIME ft;
  ft.dwLowDateTime = (DWORD)ticks;
  ft.dwHighDateTime = (DWORD)(ticks >> 32);
  return ft;
}

// The attributes the word carries, and the value that asks for them (0
// would mean "none"; Windows calls that FILE_ATTRIBUTE_NORMAL).
static const DWORD kKeptAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
// Shared by set_attributes and file_set_status, so both send the same value. A word with none of
// the kept bits set becomes FILE_ATTRIBUTE_NORMAL.
static DWORD attribute_value(uint32_t attributes) {
  DWORD a = attributes & kKeptAttributes;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Only bits in kKeptAttributes are reported. *attributes is left untouched when the path cannot be
// queried.
bool get_attributes(const char* path, uint32_t* attributes) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  *attributes = a & kKeptAttributes;
  return true;
}

// Replaces the whole kept set, so a kept bit left clear in attributes is cleared on disk. When
// fault_point() reports true, the call fails as access denied without touching the file.
bool set_attributes(const char* path, uint32_t attributes) {
  if (fault_point()) return SetLastError(ERROR_ACCESS_DENIED), false;
  return SetFileAttributesA(path, attribute_value(attributes)) != 0;
}

// Clears only the read-only bit and keeps every other attribute the file has, including bits
// outside kKeptAttributes, which set_attributes would drop.
bool make_writable(const char* path) {
  if (fault_point()) return SetLastError(ERROR_ACCESS_DENIED), false;
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  // Already writable, so there is nothing to write.
  if (!(a & FILE_ATTRIBUTE_READONLY)) return true;
  a &= ~(DWORD)FILE_ATTRIBUTE_READONLY;
  // If read-only was the only bit set, the remainder is 0, so FILE_ATTRIBUTE_NORMAL is sent
  // instead.
  return SetFileAttributesA(path, a ? a : FILE_ATTRIBUTE_NORMAL) != 0;
}

// Reads all three times in one query by path. A time stored as zero comes back as kNoTime through
// ns_of, and *times is untouched on failure.
bool get_times(const char* path, FileTimes* times) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &d)) return false;
  times->created = ns_of(d.ftCreationTime);
  times->modified = ns_of(d.ftLastWriteTime);
  times->accessed = ns_of(d.ftLastAccessTime);
  return true;
}

// Each time equal to kNoTime is passed as a null pointer, which SetFileTime leaves unchanged, so
// only the given times are written.
static bool handle_set_times(HANDLE h, const FileTimes& times) {
  FILETIME c = {}, a = {}, m = {};
  if (times.created != kNoTime) c = filetime_of(times.created);
  if (times.accessed != kNoTime) a = filetime_of(times.accessed);
  if (times.modified != kNoTime) m = filetime_of(times.modified);
  return SetFileTime(h, times.created != kNoTime ? &c : nullptr, times.accessed != kNoTime ? &a : nullptr,
                     times.modified != kNoTime ? &m : nullptr) != 0;
}

bool set_times(const char* path, const FileTimes& times) {
  if (fault_point()) return SetLastError(ERROR_ACCESS_DENIED), false;
  // Asks only for FILE_WRITE_ATTRIBUTES. FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on a
  // folder as well as a file.
  HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool done = handle_set_times(h, times);
  // The result is taken before the handle is closed, and the close happens on both outcomes.
  CloseHandle(h);
  return done;
}

// Does the same as set_times on a handle already open. A handle of -1 fails without a system call.
bool file_set_times(File f, const FileTimes& times) {
  if (fault_point()) return SetLastError(ERROR_ACCESS_DENIED), false;
  return f.handle != -1 && handle_set_times((HANDLE)f.handle, times);
}

// If the status query fails, the new handle is closed and reset to -1, so the caller is never left
// holding it. cause keeps what file_status set.
bool file_open_status(File* f, const char* path, unsigned flags, FileStatus* status, Cause* cause) {
  if (!file_open(f, path, flags, cause)) return false;
  if (file_status(*f, status, cause)) return true;
  CloseHandle((HANDLE)f->handle);
  f->handle = -1;
  return false;
}

// A handle of -1 gives kCauseInvalidHandle with no system call; a failed query is translated from
// GetLastError by cause_of_error.
bool file_status(File f, FileStatus* status, Cause* cause) {
  BY_HANDLE_FILE_INFORMATION info;
  if (f.handle == -1 || !GetFileInformationByHandle((HANDLE)f.handle, &info)) {
    if (cause) *cause = f.handle == -1 ? kCauseInvalidHandle : cause_of_error(GetLastError());
    return false;
  }
  // Size and file index are each two DWORD halves joined high over low. The volume serial plus the
  // index identify the file, as in file_identity.
  status->size = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
  status->times.created = ns_of(info.ftCreationTime);
  status->times.modified = ns_of(info.ftLastWriteTime);
  status->times.accessed = ns_of(info.ftLastAccessTime);
  status->attributes = info.dwFileAttributes & kKeptAttributes;
  status->id.volume = info.dwVolumeSerialNumber;
  status->id.index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  if (cause) *cause = kCauseNone;
  return true;
}

// Times of FILE_BASIC_INFO: 0 leaves a time as it is.
static LARGE_INTEGER basic_time(int64_t ns) {
  // The time starts as 0, which the call leaves alone. A given time is repacked from filetime_of's
  // halves into one 64-bit value, so 0 ns becomes kEpochTicks.
  LARGE_INTEGER t;
  t.QuadPart = 0;
  if (ns != kNoTime) {
    FILETIME ft = filetime_of(ns);
    t.QuadPart = ((int64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
  }
  return t;
}

// Writes the three times and the attribute set in one call. ChangeTime 0 leaves that time alone,
// and an empty attribute set becomes FILE_ATTRIBUTE_NORMAL. Each failing branch goes through a
// Win32 error, so the single cause line at the end serves all of them.
bool file_set_status(File f, const FileTimes& times, uint32_t attributes, Cause* cause) {
  BOOL done = FALSE;
  if (f.handle == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
  } else if (fault_point()) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else {
    FILE_BASIC_INFO b;
    b.CreationTime = basic_time(times.created);
    b.LastAccessTime = basic_time(times.accessed);
    b.LastWriteTime = basic_time(times.modified);
    b.ChangeTime.QuadPart = 0;
    b.FileAttributes = attribute_value(attributes);
    done = SetFileInformationByHandle((HANDLE)f.handle, FileBasicInfo, &b, sizeof b);
  }
  if (cause) *cause = done ? kCauseNone : cause_of_error(GetLastError());
  return done != 0;
}

// A null or empty path answers false without a system call. Any existing file or folder counts.
bool file_exists(const char* path) {
  return path && *path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const char* path) {
  if (!path || !*path) return false;
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Like the calls below it, returns 0 on success or the Win32 error code. When fault_point()
// reports true, it returns ERROR_ACCESS_DENIED without touching the file system.
uint32_t remove_file(const char* path) {
  if (fault_point()) return ERROR_ACCESS_DENIED;
  return DeleteFileA(path) ? 0 : GetLastError();
}

// MoveFileA fails when the target exists; use move_file with replace to overwrite it.
uint32_t rename_file(const char* from, const char* to) {
  if (fault_point()) return ERROR_ACCESS_DENIED;
  return MoveFileA(from, to) ? 0 : GetLastError();
}

uint32_t make_directory(const char* path) {
  if (fault_point()) return ERROR_ACCESS_DENIED;
  return CreateDirectoryA(path, nullptr) ? 0 : GetLastError();
}

uint32_t remove_directory(const char* path) {
  if (fault_point()) return ERROR_ACCESS_DENIED;
  return RemoveDirectoryA(path) ? 0 : GetLastError();
}

// With replace false, this behaves like rename_file.
uint32_t move_file(const char* from, const char* to, bool replace) {
  if (fault_point()) return ERROR_ACCESS_DENIED;
  return MoveFileExA(from, to, replace ? MOVEFILE_REPLACE_EXISTING : 0) ? 0 : GetLastError();
}

// Separates missing from unreadable. A null or empty path, or a not-found error, is kKindAbsent,
// while other failures such as access denied are kKindOther.
PathKind path_kind(const char* path) {
  DWORD a = path && *path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    // For a null or empty path no call was made, so e could be left over from earlier; hence the
    // explicit path test.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || !path || !*path ? kKindAbsent : kKindOther;
  }
  // Reparse points and devices are neither file nor folder.
  if (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return kKindOther;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? kKindDirectory : kKindFile;
}

// One less than MAX_PATH to leave room for the terminator.
const size_t kPathMax = MAX_PATH - 1;

// A zero-size buffer makes the call report the size it needs, so "C:\a" needs 5 and gives 4.
// Failure gives 0.
size_t full_path_length(const char* path) {
  DWORD n = GetFullPathNameA(path, 0, nullptr, nullptr);  // the size with the terminator
  return n > 0 ? n - 1 : 0;
}

bool error_is_not_found(uint32_t e) { return e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND; }
bool error_is_access_denied(uint32_t e) { return e == ERROR_ACCESS_DENIED; }

// The call returns the length without the terminator when it fits, but the needed size with the
// terminator when it does not. So n < cap tells the two apart, and 0 is failure.
bool current_directory(char* buf, size_t cap) {
  DWORD n = GetCurrentDirectoryA((DWORD)cap, buf);
  return n > 0 && n < cap;
}

bool change_directory(const char* path) { return SetCurrentDirectoryA(path) != 0; }

// Drive 0 is A. The result is -1 when the directory does not start with a drive letter, as in a
// \\server\share path, or does not fit in 260 bytes.
int current_drive() {
  char dir[260];
  DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
  if (n == 0 || n >= sizeof dir || dir[1] != ':') return -1;
  return ascii_upper(dir[0]) - 'A';
}

// _chdrive counts from 1 for A, so the 0-based number is shifted up by one. Success is a return of
// 0.
bool change_drive(int drive) { return _chdrive(drive + 1) == 0; }

// Resolves the full path, finds the root of the volume holding it, then asks that root for the
// bytes available to the caller. Any failed step gives -1.
int64_t free_bytes(const char* path) {
  char full[MAX_PATH], root[MAX_PATH];
  if (!GetFullPathNameA(path, sizeof full, full, nullptr)) return -1;
  if (!GetVolumePathNameA(full, root, sizeof root)) return -1;
  ULARGE_INTEGER avail;
  if (!GetDiskFreeSpaceExA(root, &avail, nullptr, nullptr)) return -1;
  return (int64_t)avail.QuadPart;
}

// A negative drive keeps the root A:\; otherwise 2 gives C:\. The cast comes first so the product
// is 64-bit: 1000 clusters × 512 × 8 = 4,096,000.
int64_t drive_free_bytes(int drive) {
  char root[4] = {'A', ':', '\\', 0};
  if (drive >= 0) root[0] = (char)('A' + drive);
  DWORD spc, bps, free_clusters, total;
  if (!GetDiskFreeSpaceA(root, &spc, &bps, &free_clusters, &total)) return -1;
  return (int64_t)free_clusters * bps * spc;
}

// The call returns cap when it truncates the path, so n < cap rejects a cut-off path.
bool self_path(char* buf, size_t cap) {
  DWORD n = GetModuleFileNameA(nullptr, buf, (DWORD)cap);
  return n > 0 && n < cap;
}

// Follows the same size rule as current_directory: the needed size is returned when the buffer is
// too small.
bool temp_directory(char* buf, size_t cap) {
  DWORD n = GetTempPathA((DWORD)cap, buf);
  return n > 0 && n < cap;
}

}  // namespace pf
