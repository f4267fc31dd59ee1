// Files through Win32 handles, and 64-bit C stream positions.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <windows.h>

namespace pf {

// Windows conventions: a backslash separator, drive letters, and attributes such as read-only that
// block removal.
const char kSeparator = '\\';
const bool kDriveLetters = true;
const bool kAttributesResistRemoval = true;

// Maps Win32 error codes to the same portable causes the POSIX map uses. ERROR_HANDLE_EOF alone
// maps to kCauseEndOfFile, and unlisted codes map to kCauseGeneric.
Cause cause_of_error(uint32_t e) {
  switch (e) {
    case NO_ERROR: return kCauseNone;
    case ERROR_FILE_NOT_FOUND: case ERROR_NO_MORE_FILES: case ERROR_OPEN_FAILED:
      return kCauseNotFound;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_DRIVE: case ERROR_NOT_SAME_DEVICE:
    case ERROR_WRONG_DISK: case ERROR_DUP_NAME: case ERROR_BAD_NETPATH: case ERROR_DEV_NOT_EXIST:
    case ERROR_INVALID_PARAMETER: case ERROR_BUFFER_OVERFLOW: case ERROR_INVALID_NAME:
    case ERROR_INVALID_LEVEL: case ERROR_NO_VOLUME_LABEL: case ERROR_DIR_NOT_ROOT:
    case ERROR_LABEL_TOO_LONG: case ERROR_BAD_PATHNAME: case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_META_EXPANSION_TOO_LONG: case ERROR_DIRECTORY:
      return kCauseBadPath;
    case ERROR_TOO_MANY_OPEN_FILES: return kCauseTooManyOpen;
    case ERROR_ACCESS_DENIED: case ERROR_INVALID_ACCESS: case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS: case ERROR_CANNOT_MAKE: case ERROR_BUSY: case ERROR_ALREADY_EXISTS:
      return kCauseAccessDenied;
    case ERROR_INVALID_HANDLE: case ERROR_INVALID_TARGET_HANDLE: return kCauseInvalidHandle;
    case ERROR_CURRENT_DIRECTORY: case ERROR_DIR_NOT_EMPTY: return kCauseRemoveCurrentDir;
    case ERROR_SEEK: case ERROR_SECTOR_NOT_FOUND: case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
      return kCauseBadSeek;
    case ERROR_BAD_UNIT: case ERROR_NOT_READY: case ERROR_BAD_COMMAND: case ERROR_CRC:
    case ERROR_BAD_LENGTH: case ERROR_WRITE_FAULT: case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE: case ERROR_NET_WRITE_FAULT:
      return kCauseHardwareIO;
    case ERROR_SHARING_VIOLATION: case ERROR_SHARING_BUFFER_EXCEEDED:
      return kCauseSharingViolation;
    case ERROR_LOCK_VIOLATION: case ERROR_DRIVE_LOCKED: case ERROR_LOCK_FAILED:
      return kCauseLockViolation;
    case ERROR_HANDLE_DISK_FULL: case ERROR_DISK_FULL: return kCauseDiskFull;
    case ERROR_HANDLE_EOF: return kCauseEndOfFile;
    default: return kCauseGeneric;
  }
}

// fail, fail_last and ok set the optional cause. fail_last reads GetLastError, so it must run
// before any other call that could change it.
static bool fail(Cause* cause, Cause c) {
  if (cause) *cause = c;
  return false;
}
static bool fail_last(Cause* cause) { return fail(cause, cause_of_error(GetLastError())); }
static bool ok(Cause* cause) {
  if (cause) *cause = kCauseNone;
  return true;
}
// An operation a test build lets fail, with the cause a real one would give.
static bool fault(Cause* cause, DWORD e) {
  SetLastError(e);
  return fail_last(cause);
}

bool file_open(File* f, const char* path, unsigned flags, Cause* cause) {
  f->handle = -1;
  if (!path || !*path) return fail(cause, kCauseBadPath);
  if (fault_point()) return fault(cause, ERROR_ACCESS_DENIED);
  DWORD access = 0;
  if (flags & kOpenRead) access |= GENERIC_READ;
  if (flags & (kOpenWrite | kOpenCreate | kOpenNew)) access |= GENERIC_WRITE;
  // kOpenExclusive shares nothing, so any other open of the file fails while this handle lives.
  // file_lock in durable.cpp relies on that.
  DWORD share = (flags & kOpenExclusive) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  // New wins over create: with both flags an existing file is refused rather than truncated, and
  // with neither only an existing file opens.
  DWORD disposition = (flags & kOpenNew) ? CREATE_NEW : (flags & kOpenCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
  // CREATE_NEW fails on any existing name, a link included.
  HANDLE h = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail_last(cause);
  f->handle = (intptr_t)h;
  return ok(cause);
}

bool file_close(File* f, Cause* cause) {
  if (f->handle == -1) return fail(cause, kCauseInvalidHandle);
  // The handle is reset whatever CloseHandle returns, so a repeated close reports
  // kCauseInvalidHandle.
  BOOL r = CloseHandle((HANDLE)f->handle);
  f->handle = -1;
  if (fault_point()) return fault(cause, ERROR_WRITE_FAULT);  // closed all the same
  return r ? ok(cause) : fail_last(cause);
}

bool file_read(File f, void* buf, uint32_t n, uint32_t* got, Cause* cause) {
  *got = 0;
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle);
  if (fault_point()) return fault(cause, ERROR_READ_FAULT);
  DWORD r = 0;
  // ReadFile is called once, not in a loop. A short count is returned as it is, and zero from a
  // disk file means end of file.
  if (!ReadFile((HANDLE)f.handle, buf, n, &r, nullptr)) return fail_last(cause);
  *got = r;
  return ok(cause);
}

bool file_write(File f, const void* buf, uint32_t n, Cause* cause) {
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle);
  if (fault_point()) return fault(cause, ERROR_DISK_FULL);
  DWORD w = 0;
  if (!WriteFile((HANDLE)f.handle, buf, n, &w, nullptr)) return fail_last(cause);
  // A short write with no error reported is treated as a full disk.
  if (w != n) return fail(cause, kCauseDiskFull);
  return ok(cause);
}

bool file_read_at(File f, int64_t offset, void* buf, uint32_t n, uint32_t* got, Cause* cause) {
  *got = 0;
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle);
  if (fault_point()) return fault(cause, ERROR_READ_FAULT);
  // The 64-bit offset is split across Offset and OffsetHigh. For example, 0x100000010 gives
  // OffsetHigh 1 and Offset 16.
  OVERLAPPED at = {};
  at.Offset = (DWORD)offset;
  at.OffsetHigh = (DWORD)((uint64_t)offset >> 32);
  DWORD r = 0;
  // Reading at or past the end fails with ERROR_HANDLE_EOF, which is taken as success with *got 0.
  // Unlike pread, on a handle opened without overlapped I/O this read also moves the file pointer.
  if (!ReadFile((HANDLE)f.handle, buf, n, &r, &at) && GetLastError() != ERROR_HANDLE_EOF) return fail_last(cause);
  *got = r;
  return ok(cause);
}

int64_t file_seek(File f, int64_t offset, int origin, Cause* cause) {
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle), -1;
  if (fault_point()) return fault(cause, ERROR_SEEK), -1;
  LARGE_INTEGER off, pos;
  off.QuadPart = offset;
  DWORD method = origin == kSeekCur ? FILE_CURRENT : origin == kSeekEnd ? FILE_END : FILE_BEGIN;
  if (!SetFilePointerEx((HANDLE)f.handle, off, &pos, method)) return fail_last(cause), -1;
  ok(cause);
  return pos.QuadPart;
}

bool file_set_size(File f, int64_t size, Cause* cause) {
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle);
  if (fault_point()) return fault(cause, ERROR_WRITE_FAULT);
  LARGE_INTEGER off;
  off.QuadPart = size;
  // The file pointer is moved to size first and left there, because SetEndOfFile cuts or extends
  // the file at the pointer.
  if (!SetFilePointerEx((HANDLE)f.handle, off, nullptr, FILE_BEGIN)) return fail_last(cause);
  return SetEndOfFile((HANDLE)f.handle) ? ok(cause) : fail_last(cause);
}

bool file_flush(File f, Cause* cause) {
  if (f.handle == -1) return fail(cause, kCauseInvalidHandle);
  if (fault_point()) return fault(cause, ERROR_WRITE_FAULT);
  // FlushFileBuffers writes out this file's buffered data. volume_flush in durable.cpp calls this
  // function too.
  return FlushFileBuffers((HANDLE)f.handle) ? ok(cause) : fail_last(cause);
}

// fseeko64 and ftello64 take 64-bit positions, which fseek and ftell cannot do on Windows, where
// long is 32 bits.
int stream_seek(FILE* s, int64_t offset, int origin) {
  return fseeko64(s, offset, origin) == 0 ? 0 : -1;
}

int64_t stream_tell(FILE* s) { return ftello64(s); }

// _getc_nolock skips the stream's lock, so the stream must not be read from two threads at once.
int stream_getc(FILE* s) { return _getc_nolock(s); }

}  // namespace pf
