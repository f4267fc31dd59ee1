// Walking folders and telling files apart on Windows.
#include "platform/platform.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

namespace pf {

// Opens with no access rights, only to query. Wide sharing avoids blocking other openers, and
// backup semantics admits folders. Two paths naming the same file give equal volume and index.
bool file_identity(const char* path, FileId* id) {
  if (!path || !*path) return false;
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  return true;
}

namespace {
// Kept on the heap behind Dir::handle, because FindFirstFileA already fills in the first entry.
struct Search {
  HANDLE h;
  WIN32_FIND_DATAA data;
  bool pending;  // data holds an entry not yet returned
};
}  // namespace

// Builds "path\*", adding a separator only if missing, so "C:\x" becomes "C:\x\*". The n + 3 check
// leaves room for separator, star and terminator. d->handle stays -1 on any failure.
bool dir_open(Dir* d, const char* path) {
  d->handle = -1;
  char pattern[MAX_PATH + 4];
  size_t n = strlen(path);
  if (n == 0 || n + 3 > sizeof pattern) return false;
  memcpy(pattern, path, n);
  if (path[n - 1] != '\\' && path[n - 1] != '/') pattern[n++] = '\\';
  pattern[n++] = '*';
  pattern[n] = 0;
  Search* s = (Search*)malloc(sizeof(Search));
  if (!s) return false;
  s->h = FindFirstFileA(pattern, &s->data);
  if (s->h == INVALID_HANDLE_VALUE) {
    free(s);
    return false;
  }
  // Set so the first dir_read returns the entry FindFirstFileA already fetched.
  s->pending = true;
  d->handle = (intptr_t)s;
  return true;
}

// Skips "." and "..", and names too long for e->name. A reparse point is marked neither directory
// nor regular, so a walker does not descend into it. Returns false at the end or on error.
bool dir_read(Dir* d, DirEntry* e) {
  if (d->handle == -1) return false;
  Search* s = (Search*)d->handle;
  for (;;) {
    if (!s->pending && !FindNextFileA(s->h, &s->data)) return false;
    s->pending = false;
    const char* n = s->data.cFileName;
    if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    size_t len = strlen(n);
    if (len >= sizeof e->name) continue;
    memcpy(e->name, n, len + 1);
    DWORD a = s->data.dwFileAttributes;
    bool link = a & FILE_ATTRIBUTE_REPARSE_POINT;
    e->directory = !link && (a & FILE_ATTRIBUTE_DIRECTORY);
    e->regular = !link && !(a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_DEVICE);
    return true;
  }
}

// A second call returns at once, because the handle is reset to -1.
void dir_close(Dir* d) {
  if (d->handle == -1) return;
  Search* s = (Search*)d->handle;
  FindClose(s->h);
  free(s);
  d->handle = -1;
}

}  // namespace pf
