// Private files and folders on POSIX: owner-only permissions, exclusive
// creation that never follows a link.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

bool file_create_private(File* f, const char* path, Cause* cause) {
  f->handle = -1;
  int fd = -1;
  if (fault_point()) errno = EACCES;
  else if (path && *path) fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  else errno = EINVAL;
  if (fd < 0) {
    if (cause) *cause = cause_of_error((uint32_t)errno);
    return false;
  }
  f->handle = fd;
  if (cause) *cause = kCauseNone;
  return true;
}

bool make_private_directory(const char* path) {
  if (fault_point()) return false;
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return false;
  // Whether made just now or found: opened without following a link, it
  // must be a directory of ours, and nobody else may enter it.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ours = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ours && (st.st_mode & 0777) != 0700) ours = fchmod(fd, 0700) == 0;
  close(fd);
  return ours;
}

bool file_owned_by_user(File f) {
  struct stat st;
  return f.handle != -1 && fstat((int)f.handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace pf
