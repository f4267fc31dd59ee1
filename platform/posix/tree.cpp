// Walking folders and telling files apart on POSIX.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

namespace pf {

bool file_identity(const char* path, FileId* id) {
  struct stat st;
  // stat follows links, so a link and its target yield the same identity.
  if (!path || !*path || stat(path, &st) != 0) return false;
  id->volume = (uint64_t)st.st_dev;
  id->index = (uint64_t)st.st_ino;
  return true;
}

bool dir_open(Dir* d, const char* path) {
  DIR* dir = opendir(path);
  // The DIR pointer is stored in the integer handle, with -1 meaning none.
  d->handle = dir ? (intptr_t)dir : -1;
  return dir != nullptr;
}

bool dir_read(Dir* d, DirEntry* e) {
  if (d->handle == -1) return false;
  DIR* dir = (DIR*)d->handle;
  for (;;) {
    struct dirent* de = readdir(dir);
    if (!de) return false;
    const char* n = de->d_name;
    if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    size_t len = strlen(n);
    // Names too long for the entry's buffer are skipped rather than truncated.
    if (len >= sizeof e->name) continue;
    memcpy(e->name, n, len + 1);
    struct stat st;
    // fstatat runs relative to the open folder and does not follow links. A link is therefore
    // neither directory nor regular, and an entry that vanished since readdir reports both as
    // false.
    bool known = fstatat(dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0;
    e->directory = known && S_ISDIR(st.st_mode);
    e->regular = known && S_ISREG(st.st_mode);
    return true;
  }
}

void dir_close(Dir* d) {
  if (d->handle != -1) closedir((DIR*)d->handle);
  d->handle = -1;
}

}  // namespace pf
