// Files through descriptors, and 64-bit C stream positions.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

// POSIX conventions: '/' separates names, there are no drive letters, and attributes are reported
// as not resisting removal.
const char kSeparator = '/';
const bool kDriveLetters = false;
const bool kAttributesResistRemoval = false;

// Maps an errno value to the portable Cause. For example, EEXIST from an exclusive create becomes
// kCauseAccessDenied, and any value not listed becomes kCauseGeneric.
static Cause cause_from_errno(int e) {
  switch (e) {
    case 0: return kCauseNone;
    case ENOENT: return kCauseNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: case EINVAL: return kCauseBadPath;
    case EMFILE: case ENFILE: return kCauseTooManyOpen;
    case EACCES: case EPERM: case EROFS: case EISDIR: case EEXIST: return kCauseAccessDenied;
    case EBADF: return kCauseInvalidHandle;
    case EBUSY: return kCauseRemoveCurrentDir;
    case ESPIPE: case EOVERFLOW: return kCauseBadSeek;
    case EIO: return kCauseHardwareIO;
    case ETXTBSY: case EWOULDBLOCK: return kCauseSharingViolation;
    case ENOLCK: case EDEADLK: return kCauseLockViolation;
    case ENOSPC: case EDQUOT: case EFBIG: return kCauseDiskFull;
    default: return kCauseGeneric;
  }
}

// fail, fail_errno and ok fill the optional cause, which may be null, and return the bool that the
// public functions hand back.
static bool fail(Cause* cause, Cause c) {
  if (cause) *cause = c;
  return false;
}
static bool fail_errno(Cause* cause) { return fail(cause, cause_from_errno(errno)); }
static bool ok(Cause* cause) {
  if (cause) *cause = kCauseNone;
  return true;
}
// An operation a test build lets fail, with the cause a real one would give.
static bool fault(Cause* cause, int e) {
  errno = e;
  return fail_errno(cause);
}

Cause cause_of_error(uint32_t system_error) { return cause_from_errno((int)system_error); }

// file_open, handing on what the check for a folder learnt of the file
// (st->st_nlink is 0 when it did not look: a file opened for writing).
bool open_and_look(File* f, const char* path, unsigned flags, struct stat* st, Cause* cause) {
  // Both outputs are reset first, so a failure leaves an invalid handle and a zero link count.
  f->handle = -1;
  st->st_nlink = 0;
  if (!path || !*path) return fail(cause, kCauseBadPath);
  if (fault_point()) return fault(cause, EACCES);
  int oflags = O_CLOEXEC;
  // Any of write, create or new asks for write access, and adding read makes it O_RDWR. For
  // example, kOpenRead|kOpenCreate gives O_RDWR|O_CREAT|O_TRUNC.
  bool rd = flags & kOpenRead, wr = flags & (kOpenWrite | kOpenCreate | kOpenNew);
  oflags |= rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  if (flags & kOpenCreate) oflags |= O_CREAT | O_TRUNC;
  // O_EXCL with O_NOFOLLOW makes a new file fail on any existing name, a symbolic link included,
  // rather than writing through it.
  if (flags & kOpenNew) oflags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  // Execute bits are asked for only with kOpenProgram. The process umask still trims either mode.
  int fd = ::open(path, oflags, (flags & kOpenProgram) ? 0777 : 0666);
  if (fd < 0) return fail_errno(cause);
  // A folder opens for reading only (for writing, open refuses it itself).
  if (!wr && fstat(fd, st) == 0 && S_ISDIR(st->st_mode)) {
    ::close(fd);
    return fail(cause, kCauseAccessDenied);
  }
  // Advisory only: other programs see the lock only if they ask for one. A
  // file that the open has just truncated is not locked: a lock taken after
  // the truncation would protect nothing.
  if ((flags & kOpenExclusive) && !(flags & kOpenCreate) && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return fail(cause, kCauseSharingViolation);
  }
  // st holds the fstat result only for an open without write access; otherwise st_nlink is still
  // 0.
  f->handle = fd;
  return ok(cause);
}

// The stat result is dropped here. file_open_status in fs.cpp reuses it to save a second fstat.
bool file_open(File* f, const char* path, unsigned flags, Cause* cause) {
  struct stat st;
  return open_and_look(f, path, flags, &st, cause);
}

// The handle becomes -1 whatever close returns. A second file_close on the same File therefore
// fails with kCauseInvalidHandle instead of closing the number again.
bool file_close(File* f, Cause* cause) {
  if (f->handle == -1) return fail(cause, kCauseInvalidHandle);
  int r = ::close((int)f->handle);
  f->handle = -1;
  if (fault_point()) return fault(cause, EIO);  // closed all the same, as after a real failure
  return r == 0 ? ok(cause) : fail_errno(cause);
}

bool file_read(File f, void* buf, uint32_t n, uint32_t* got, Cause* cause) {
  *got = 0;
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle);
  if (fault_point()) return fault(cause, EIO);
  // Loops until n bytes arrive or end of file, restarting on EINTR. A short read still returns
  // true with *got < n, e.g. 100 of 4096 at the end of a file.
  while (*got < n) {
    ssize_t r = ::read((int)f.handle, (char*)buf + *got, n - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail_errno(cause);
    }
    if (r == 0) break;
    *got += (uint32_t)r;
  }
  return ok(cause);
}

bool file_write(File f, const void* buf, uint32_t n, Cause* cause) {
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle);
  if (fault_point()) return fault(cause, ENOSPC);
  uint32_t done = 0;
  // Writes until all n bytes are out. A write of zero bytes counts as a full disk, so the loop
  // cannot spin.
  while (done < n) {
    ssize_t r = ::write((int)f.handle, (const char*)buf + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail_errno(cause);
    }
    if (r == 0) return fail(cause, kCauseDiskFull);
    done += (uint32_t)r;
  }
  return ok(cause);
}

bool file_read_at(File f, int64_t offset, void* buf, uint32_t n, uint32_t* got, Cause* cause) {
  *got = 0;
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle);
  if (fault_point()) return fault(cause, EIO);
  while (*got < n) {
    // pread leaves the descriptor's position unchanged. Each pass reads from offset plus the bytes
    // already received.
    ssize_t r = ::pread((int)f.handle, (char*)buf + *got, n - *got, (off_t)(offset + *got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail_errno(cause);
    }
    if (r == 0) break;
    *got += (uint32_t)r;
  }
  return ok(cause);
}

int64_t file_seek(File f, int64_t offset, int origin, Cause* cause) {
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle), -1;
  if (fault_point()) return fault(cause, EIO), -1;
  int whence = origin == kSeekCur ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : SEEK_SET;
  off_t r = ::lseek((int)f.handle, (off_t)offset, whence);
  // Here EINVAL means a bad resulting position, so it is reported as kCauseBadSeek rather than the
  // kCauseBadPath the map gives it. Unknown origins were treated as SEEK_SET above.
  if (r < 0) return fail(cause, errno == EINVAL ? kCauseBadSeek : cause_from_errno(errno)), -1;
  ok(cause);
  return (int64_t)r;
}

bool file_set_size(File f, int64_t size, Cause* cause) {
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle);
  if (fault_point()) return fault(cause, EIO);
  return ::ftruncate((int)f.handle, (off_t)size) == 0 ? ok(cause) : fail_errno(cause);
}

bool file_flush(File f, Cause* cause) {
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle);
  if (fault_point()) return fault(cause, EIO);
  return ::fsync((int)f.handle) == 0 ? ok(cause) : fail_errno(cause);
}

// fseeko and ftello take off_t, so positions past 2 GiB work where off_t is 64 bits.
int stream_seek(FILE* s, int64_t offset, int origin) {
  return fseeko(s, (off_t)offset, origin) == 0 ? 0 : -1;
}

int64_t stream_tell(FILE* s) { return (int64_t)ftello(s); }

// getc_unlocked skips the stream's lock, so the stream must not be read from two threads at once.
int stream_getc(FILE* s) { return getc_unlocked(s); }

}  // namespace pf
