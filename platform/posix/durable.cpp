// Files that must outlive a crash, on POSIX: locks that end with the
// process, flushes of a whole file system, names replaced in one step.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <errno.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace pf {

// Fills the optional cause from errno only on failure, so each caller sets errno, or lets the
// failing call set it, before passing false.
static bool result(bool done, Cause* cause) {
  if (cause) *cause = done ? kCauseNone : cause_of_error((uint32_t)errno);
  return done;
}

// The flock is exclusive and non-blocking. A file another holder has locked fails at once with
// EWOULDBLOCK, which maps to a sharing violation, instead of waiting.
bool file_lock(File f, Cause* cause) {
  if (f.handle == -1) return errno = EBADF, result(false, cause);
  if (fault_point()) return errno = ENOLCK, result(false, cause);
  return result(flock((int)f.handle, LOCK_EX | LOCK_NB) == 0, cause);
}

#ifdef __linux__
bool volume_flush_offered() { return true; }
static int flush_volume_of(int fd) { return syncfs(fd); }
#else
bool volume_flush_offered() { return false; }
static int flush_volume_of(int fd) { return fsync(fd); }
#endif

// On Linux, syncfs flushes the whole file system holding the file. Elsewhere only this one file is
// flushed, and volume_flush_offered returns false to say so.
bool volume_flush(File f, Cause* cause) {
  if (f.handle == -1) return errno = EBADF, result(false, cause);
  if (fault_point()) return errno = EIO, result(false, cause);
  return result(flush_volume_of((int)f.handle) == 0, cause);
}

// Returns 0 or an errno value. Outside Linux, unless a fault is injected, the result is ENOTSUP.
uint32_t link_file(const char* existing, const char* new_name) {
  if (fault_point()) return EXDEV;
  if (fault_links_refused()) return EPERM;
#ifdef __linux__
  return link(existing, new_name) == 0 ? 0 : (uint32_t)errno;
#else
  (void)existing;
  (void)new_name;
  return ENOTSUP;
#endif
}

uint32_t replace_file(const char* from, const char* to) {
  if (fault_point()) return EACCES;
  return rename(from, to) == 0 ? 0 : (uint32_t)errno;
}

}  // namespace pf
