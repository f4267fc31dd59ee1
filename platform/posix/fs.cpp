// Names, attributes and times in a POSIX file system.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace pf {

// Read-only means the owner cannot write, a folder never gets archive, and the mode bits are
// shifted in and flagged by kAttrPermissions. For example, a file with 0644 gives archive,
// kAttrPermissions and 0644 shifted.
static uint32_t attributes_of(mode_t mode) {
  uint32_t a = (mode & S_IWUSR) ? 0u : (uint32_t)kAttrReadOnly;
  if (!S_ISDIR(mode)) a |= kAttrArchive;
  return a | kAttrPermissions | (uint32_t)(mode & 07777) << kAttrPermissionShift;
}

// The permissions an attribute word asks for, given the present ones.
static mode_t mode_for(uint32_t attributes, mode_t mode) {
  // A word with kAttrPermissions carries its own mode; otherwise the present mode is kept.
  // Read-only clears all three write bits, and its absence sets only the owner's: 0644 read-only
  // gives 0444, and 0444 not read-only gives 0644.
  mode_t want = (attributes & kAttrPermissions) ? (mode_t)(attributes >> kAttrPermissionShift) & 07777 : mode;
  return (attributes & kAttrReadOnly) ? (want & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH)) : (want | S_IWUSR);
}

bool get_attributes(const char* path, uint32_t* attributes) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *attributes = attributes_of(st.st_mode);
  return true;
}

bool set_attributes(const char* path, uint32_t attributes) {
  if (fault_point()) return false;
  struct stat st;
  if (stat(path, &st) != 0) return false;
  mode_t mode = st.st_mode & 07777, want = mode_for(attributes, mode);
  // chmod is skipped when nothing would change, so an unchanged file on a read-only file system
  // still succeeds.
  return want == mode || chmod(path, want) == 0;
}

bool make_writable(const char* path) {
  if (fault_point()) return false;
  struct stat st;
  if (stat(path, &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode_t want = mode | S_IRUSR | S_IWUSR;
  return want == mode || chmod(path, want) == 0;
}

static int64_t ns_of(const struct timespec& t) {
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static struct timespec timespec_of(int64_t ns) {
  struct timespec t;
  // kNoTime becomes UTIME_OMIT, so utimensat and futimens leave that time as it is.
  if (ns == kNoTime) {
    t.tv_sec = 0;
    t.tv_nsec = UTIME_OMIT;
    return t;
  }
  int64_t sec = ns / 1000000000, rem = ns % 1000000000;
  // Division truncates toward zero, so negative times are floored. For example, -1 ns gives sec -1
  // and rem 999999999 rather than sec 0 and rem -1, which tv_nsec cannot hold.
  if (rem < 0) rem += 1000000000, sec -= 1;
  t.tv_sec = (time_t)sec;
  t.tv_nsec = (long)rem;
  return t;
}

static FileTimes times_of(const struct stat& st) {
  FileTimes times;
  times.created = kNoTime;  // not kept by the file system API we use
  times.modified = ns_of(st.st_mtim);
  times.accessed = ns_of(st.st_atim);
  return times;
}

bool get_times(const char* path, FileTimes* times) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *times = times_of(st);
  return true;
}

bool set_times(const char* path, const FileTimes& times) {
  if (fault_point()) return false;
  // Access time goes first, then modification time. The 0 flag makes utimensat follow a symbolic
  // link.
  struct timespec t[2] = {timespec_of(times.accessed), timespec_of(times.modified)};
  return utimensat(AT_FDCWD, path, t, 0) == 0;
}

bool file_set_times(File f, const FileTimes& times) {
  if (fault_point()) return false;
  struct timespec t[2] = {timespec_of(times.accessed), timespec_of(times.modified)};
  return f.handle != -1 && futimens((int)f.handle, t) == 0;
}

static void status_of(const struct stat& st, FileStatus* status) {
  status->size = (uint64_t)st.st_size;
  status->times = times_of(st);
  status->attributes = attributes_of(st.st_mode);
  status->id.volume = (uint64_t)st.st_dev;
  status->id.index = (uint64_t)st.st_ino;
}

bool file_status(File f, FileStatus* status, Cause* cause) {
  struct stat st;
  // errno is set for a missing handle so that the single cause line below covers both kinds of
  // failure.
  if (f.handle == -1) errno = EBADF;
  bool done = f.handle != -1 && fstat((int)f.handle, &st) == 0;
  if (cause) *cause = done ? kCauseNone : cause_of_error((uint32_t)errno);
  if (!done) return false;
  status_of(st, status);
  return true;
}

bool open_and_look(File* f, const char* path, unsigned flags, struct stat* st, Cause* cause);  // file.cpp

bool file_open_status(File* f, const char* path, unsigned flags, FileStatus* status, Cause* cause) {
  struct stat st;
  if (!open_and_look(f, path, flags, &st, cause)) return false;
  // A nonzero link count means open_and_look already ran fstat on this descriptor, so that result
  // is reused. Otherwise a fresh fstat is made, and if it fails the just-opened descriptor is
  // closed, because the caller gets false and no handle.
  if (st.st_nlink != 0) {
    status_of(st, status);
    return true;
  }
  if (file_status(*f, status, cause)) return true;
  close((int)f->handle);
  f->handle = -1;
  return false;
}

static bool set_status(int fd, const FileTimes& times, uint32_t attributes) {
  if (fault_point()) return errno = EACCES, false;
  struct timespec t[2] = {timespec_of(times.accessed), timespec_of(times.modified)};
  if (futimens(fd, t) != 0) return false;
  mode_t mode = 0;  // the present permissions matter only to a word without them
  if (!(attributes & kAttrPermissions)) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    mode = st.st_mode & 07777;
  }
  return fchmod(fd, mode_for(attributes, mode)) == 0;
}

bool file_set_status(File f, const FileTimes& times, uint32_t attributes, Cause* cause) {
  if (f.handle == -1) errno = EBADF;
  bool done = f.handle != -1 && set_status((int)f.handle, times, attributes);
  if (cause) *cause = done ? kCauseNone : cause_of_error((uint32_t)errno);
  return done;
}

bool file_exists(const char* path) {
  struct stat st;
  // Null or empty paths count as absent. stat follows links, so a link to a missing target also
  // reads as absent.
  return path && *path && stat(path, &st) == 0;
}

bool is_directory(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t remove_file(const char* path) {
  if (fault_point()) return EACCES;
  return unlink(path) == 0 ? 0 : (uint32_t)errno;
}

uint32_t rename_file(const char* from, const char* to) {
  if (fault_point()) return EACCES;
  return rename(from, to) == 0 ? 0 : (uint32_t)errno;
}

uint32_t make_directory(const char* path) {
  if (fault_point()) return EACCES;
  return mkdir(path, 0777) == 0 ? 0 : (uint32_t)errno;
}

uint32_t remove_directory(const char* path) {
  if (fault_point()) return EACCES;
  return rmdir(path) == 0 ? 0 : (uint32_t)errno;
}

uint32_t move_file(const char* from, const char* to, bool replace) {
  if (fault_point()) return EACCES;
  if (!replace) {
    // RENAME_NOREPLACE refuses an existing target in the same step as the rename. Only EINVAL or
    // ENOSYS, meaning the file system or kernel lacks it, falls back to the check below.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return (uint32_t)errno;
    // A file system that cannot refuse to replace: look first.
    struct stat st;
    // lstat, so that a link sitting at the target counts as existing.
    if (lstat(to, &st) == 0) return EEXIST;
  }
  return rename(from, to) == 0 ? 0 : (uint32_t)errno;
}

PathKind path_kind(const char* path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link is kKindOther even when it points at a file.
  if (!path || !*path || lstat(path, &st) != 0) return kKindAbsent;
  if (S_ISREG(st.st_mode)) return kKindFile;
  return S_ISDIR(st.st_mode) ? kKindDirectory : kKindOther;
}

const size_t kPathMax = PATH_MAX - 1;

// The current directory's length, asked once: the programs change their
// current directory only through change_directory, which forgets it.
static size_t g_cwd_length = 0;

// Relative paths are measured as cwd, slash, path, without resolving . or ..; e.g. cwd /home/a (7)
// and b.txt (5) give 13. Returns 0 when getcwd fails, and since 0 means unknown, the next call
// asks again.
size_t full_path_length(const char* path) {
  size_t n = strlen(path);
  if (path[0] == '/') return n;
  if (g_cwd_length == 0) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    g_cwd_length = strlen(cwd);
  }
  return g_cwd_length + 1 + n;
}

// ENOTDIR counts as not found: a path through a plain file names nothing.
bool error_is_not_found(uint32_t e) { return e == ENOENT || e == ENOTDIR; }
bool error_is_access_denied(uint32_t e) { return e == EACCES || e == EPERM || e == EROFS; }

bool current_directory(char* buf, size_t cap) { return getcwd(buf, cap) != nullptr; }
bool change_directory(const char* path) {
  // The cached length is cleared even when chdir fails, so the next full_path_length asks afresh.
  g_cwd_length = 0;
  return chdir(path) == 0;
}
// POSIX has no drives, so these functions report none.
int current_drive() { return -1; }
bool change_drive(int) { return false; }

int64_t free_bytes(const char* path) {
  // Ask about the nearest directory that exists: the file itself may not.
  char dir[PATH_MAX];
  // An empty path, or one too long to copy, is treated as the current directory.
  size_t n = strlen(path);
  if (n == 0 || n >= sizeof dir) {
    dir[0] = '.', dir[1] = 0;
  } else {
    memcpy(dir, path, n + 1);
  }
  struct statvfs vs;
  for (;;) {
    if (statvfs(dir, &vs) == 0) return (int64_t)vs.f_bavail * (int64_t)vs.f_frsize;
    // Each failure trims the last name: a/b/c.txt tries a/b, then a, then '.'; /x tries /. A
    // failure at '.' or at '/' gives -1.
    char* slash = strrchr(dir, '/');
    if (!slash) {
      if (strcmp(dir, ".") == 0) return -1;
      dir[0] = '.', dir[1] = 0;
    } else if (slash == dir) {
      if (dir[1] == 0) return -1;
      dir[1] = 0;
    } else {
      *slash = 0;
    }
  }
}

int64_t drive_free_bytes(int) { return -1; }

bool self_path(char* buf, size_t cap) {
  // readlink adds no terminator. A result that fills cap-1 bytes may have been cut short, so it is
  // refused.
  ssize_t n = readlink("/proc/self/exe", buf, cap - 1);
  if (n <= 0 || (size_t)n >= cap - 1) return false;
  buf[n] = 0;
  return true;
}

// Whether what is written under path is lost when the machine restarts: a
// file system in memory (tmpfs, ramfs).
static bool volatile_volume(const char* path) {
#ifdef __linux__
  constexpr unsigned long kTmpfs = 0x01021994, kRamfs = 0x858458f6;
  struct statfs st;
  return statfs(path, &st) == 0 && ((unsigned long)st.f_type == kTmpfs || (unsigned long)st.f_type == kRamfs);
#else
  (void)path;
  return false;
#endif
}

bool temp_directory(char* buf, size_t cap) {
  const char* t = getenv("TMPDIR");
  if (!t || !*t) t = "/tmp";
  // Backups of the user's files must outlive a power loss: where the usual
  // temporary folder lives in memory, the one kept across restarts serves.
  if (volatile_volume(t) && !volatile_volume("/var/tmp") && is_directory("/var/tmp") && access("/var/tmp", W_OK) == 0)
    t = "/var/tmp";
  size_t n = strlen(t);
  // t is known nonempty here, so t[n-1] is in range. A slash is added only when missing, e.g. /tmp
  // becomes /tmp/, which needs a cap of at least 6.
  bool slash = t[n - 1] == '/';
  if (n + 2 > cap) return false;
  memcpy(buf, t, n);
  if (!slash) buf[n++] = '/';
  buf[n] = 0;
  return true;
}

}  // namespace pf
