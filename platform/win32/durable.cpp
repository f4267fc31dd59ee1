// Files that must outlive a crash, on Windows: open handles that keep
// others out, flushes file by file, names replaced in one step.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <windows.h>

namespace pf {

// An open handle already refuses every opener that shares nothing, and the
// system closes it when the process ends.
bool file_lock(File f, Cause* cause) {
  DWORD e = f.handle == -1 ? ERROR_INVALID_HANDLE : fault_point() ? ERROR_LOCK_VIOLATION : NO_ERROR;
  if (cause) *cause = cause_of_error(e);
  return e == NO_ERROR;
}

// A whole volume can be flushed by its administrators only.
bool volume_flush_offered() { return false; }

bool volume_flush(File f, Cause* cause) { return file_flush(f, cause); }

// A new name cannot be put on the disk by a flush of the volume here.
uint32_t link_file(const char*, const char*) { return ERROR_NOT_SUPPORTED; }

uint32_t replace_file(const char* from, const char* to) {
  if (fault_point()) return ERROR_ACCESS_DENIED;
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
}

}  // namespace pf
