// In-place encryption and decryption of one file for the builder.
#include "cipher/crypt_file.h"

#include <stdio.h>
#include <string.h>

#include "cipher/cipher.h"
#include "cipher/format.h"
#include "common/bytes.h"

namespace {

constexpr int kPathMax = 4096;
// Several chunks per read and write; the result is the same as chunk by chunk.
constexpr uint32_t kIoBytes = 128 * kCipherChunk;
uint8_t g_io[kIoBytes];
uint8_t g_tail[kTailSize];  // the tail is assembled here, and the trailer after it

void box(const char* caption, const char* text) { pf::message_box(caption, text, pf::kBoxOk); }

struct Status {
  pf::FileTimes times;
  uint32_t attributes = 0;
};

bool read_status(const char* path, Status* s) {
  return pf::get_times(path, &s->times) && pf::get_attributes(path, &s->attributes);
}

}  // namespace

// Is the extension the temporary one? Where the file system ignores letter
// case, so must the comparison: report.tmp and report.TMP are one file there.
static bool is_temp_extension(const char* ext) {
  if (!pf::kDriveLetters) return strcmp(ext, ".TMP") == 0;
  return strlen(ext) == 4 && ascii_equal_nocase(ext, ".TMP", 4);
}

bool crypt_temp_name(const char* path, char* out, size_t cap) {
  size_t n = strlen(path);
  size_t name = n;
  while (name > 0 && !is_system_separator(path[name - 1], pf::kDriveLetters)) name--;
  const char* dot = strrchr(path + name, '.');
  const char* ext = ".TMP";
  size_t keep = n;
  if (dot) {
    keep = (size_t)(dot - path);
    if (is_temp_extension(dot)) ext = ".KAB";
  }
  if (keep + 5 > cap) return false;
  memcpy(out, path, keep);
  memcpy(out + keep, ext, 5);
  return true;
}

namespace {

// Offset of a failure cause within a block of twelve result codes.
int cause_offset(pf::Cause cause) {
  switch (cause) {
    case pf::kCauseAccessDenied: return 0;
    case pf::kCauseBadPath: return 1;
    case pf::kCauseBadSeek: return 2;
    case pf::kCauseDirectoryFull: return 3;
    case pf::kCauseDiskFull: return 4;
    case pf::kCauseNotFound: return 5;
    case pf::kCauseEndOfFile: return 6;
    case pf::kCauseGeneric: return 7;
    case pf::kCauseHardwareIO: return 8;
    case pf::kCauseInvalidHandle: return 9;
    case pf::kCauseLockViolation: return 10;
    default: return 11;
  }
}

// What one run of CryptFileInPlace holds, and the one way a failure ends
// it: whatever is open is closed (the source first), the message is shown
// if there is one, and the temporary file is removed once it has been made,
// unless it has become the only copy of the data.
struct CryptRun {
  const char* path = nullptr;
  char temp[kPathMax];
  bool temp_made = false;
  pf::File src, tmp;

  // Returns code. Without a text the box shows the file's path.
  int fail(int code, const char* caption = nullptr, const char* text = nullptr,
           unsigned flags = pf::kBoxOk) {
    if (src.open()) pf::file_close(&src, nullptr);
    if (tmp.open()) pf::file_close(&tmp, nullptr);
    if (caption) pf::message_box(caption, text ? text : path, flags);
    if (temp_made) pf::remove_file(temp);
    return code;
  }
};

}  // namespace

int CryptFileInPlace(const char* path, const uint8_t* file_key, const uint8_t* password_key,
                     int mode) {
  char text[3 * kPathMax];
  pf::Cause cause = pf::kCauseNone;
  const bool decrypt = mode == kCryptDecrypt;
  CryptRun run;
  run.path = path;

  if (!crypt_temp_name(path, run.temp, sizeof run.temp)) cause = pf::kCauseBadPath;
  if (cause != pf::kCauseNone || !pf::file_open(&run.src, path, pf::kOpenRead | pf::kOpenExclusive, &cause)) {
    snprintf(text, sizeof text,
             "Cannot open %s: Access is denied.\n\nMake sure the file is not currently in use.", path);
    return run.fail(8001 + cause_offset(cause), "Error Opening File", text, pf::kBoxOk | pf::kBoxIconError);
  }

  int64_t size = pf::file_seek(run.src, 0, pf::kSeekEnd, &cause);
  if (size < 0) return run.fail(8013 + cause_offset(cause), "ERROR: seek end");
  const uint64_t total = (uint64_t)size;

  uint64_t plain = total;
  if (decrypt) {
    if (total < kTailSize) return run.fail(8025);
    if (pf::file_seek(run.src, size - kTailSize, pf::kSeekSet, &cause) < 0)
      return run.fail(8026 + cause_offset(cause), "ERROR: seek tail");
    uint32_t got = 0;
    if (!pf::file_read(run.src, g_tail, kTailSize, &got, &cause))
      return run.fail(8038 + cause_offset(cause), "ERROR: read");
    if (got < kTailSize) return run.fail(8050, "ERROR: tail");
    if (!is_signature(g_tail + kTailSignature)) return run.fail(8064);
    if (!check_tail_builder(g_tail, file_key, password_key)) return run.fail(8051);
    plain = total - kTailSize;
  }

  if (pf::file_seek(run.src, 0, pf::kSeekSet, &cause) < 0)
    return run.fail(8065 + cause_offset(cause), "ERROR: seek begin to process");
  if (!pf::file_open(&run.tmp, run.temp, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenExclusive,
                     &cause))
    return run.fail(8077 + cause_offset(cause), "ERROR: open");
  run.temp_made = true;

  CipherSetKey(file_key, kKeySize);
  uint64_t pos = 0;
  for (;;) {
    uint32_t n = 0;
    if (!pf::file_read(run.src, g_io, kIoBytes, &n, &cause))
      return run.fail(8089 + cause_offset(cause), "ERROR: READ");
    if (n == 0) break;
    uint32_t out = decrypt ? decrypt_body(g_io, n, pos, plain) : encrypt_body(g_io, n);
    pos += n;
    if (out && !pf::file_write(run.tmp, g_io, out, &cause))
      return run.fail(8101 + cause_offset(cause), "ERROR", "Write to temp error");
    if (n < kIoBytes) break;
  }

  if (!pf::file_close(&run.src, &cause)) return run.fail(8113 + cause_offset(cause), "ERROR", "Close source error");
  if (!decrypt) {
    int tail = build_tail(file_key, password_key, fill_count(total), g_tail);
    if (!pf::file_write(run.tmp, g_tail, (uint32_t)tail, &cause))
      return run.fail(8125 + cause_offset(cause), "ERROR", "Write to temp error");
    CipherSetKey(file_key, kKeySize);
  }
  if (!pf::file_close(&run.tmp, &cause)) return run.fail(8137 + cause_offset(cause), "ERROR", "Close temp error");

  // The temporary file takes the source's times and attributes, then its
  // place.
  Status src_status, tmp_status;
  if (!read_status(path, &src_status)) return run.fail(8149);
  if (!read_status(run.temp, &tmp_status)) return run.fail(8150);
  if (!pf::set_times(run.temp, src_status.times) || !pf::set_attributes(run.temp, src_status.attributes))
    return run.fail(8151);
  if (!pf::set_attributes(path, pf::kAttrArchive)) return run.fail(8152);
  if (pf::remove_file(path) != 0) {
    pf::set_attributes(path, src_status.attributes);
    return run.fail(8153);
  }
  uint32_t err = pf::rename_file(run.temp, path);
  if (err != 0) {
    run.temp_made = false;  // the temporary file now holds the only copy of the data: it stays
    snprintf(text, sizeof text, "Cannot rename %s to %s (cause = %x)", run.temp, path,
             (unsigned)pf::cause_of_error(err));
    return run.fail(8154, "ERROR #8154", text);
  }
  return 0;
}

namespace {

struct TrailerCodes {
  int open, seek, write, close;
};

TrailerCodes trailer_codes(pf::Cause cause) {
  switch (cause) {
    case pf::kCauseAccessDenied: return {4, 16, 23, 31};
    case pf::kCauseBadPath: return {5, 15, 24, 32};
    case pf::kCauseNotFound: return {6, 15, 22, 30};
    case pf::kCauseGeneric: return {7, 19, 27, 35};
    case pf::kCauseHardwareIO: return {8, 20, 28, 36};
    case pf::kCauseInvalidHandle: return {9, 21, 29, 37};
    case pf::kCauseBadSeek: return {3, 17, 22, 30};
    case pf::kCauseEndOfFile: return {3, 18, 22, 30};
    case pf::kCauseDirectoryFull: return {3, 15, 25, 33};
    case pf::kCauseDiskFull: return {3, 15, 26, 34};
    default: return {3, 15, 22, 30};
  }
}

}  // namespace

int AppendExportTrailer(const char* exe_path, const uint8_t* file_key, const uint8_t* password_key) {
  build_export_trailer(file_key, password_key, g_tail);
  pf::Cause cause = pf::kCauseNone;
  pf::File exe;
  if (!pf::file_open(&exe, exe_path, pf::kOpenWrite | pf::kOpenExclusive, &cause)) {
    box("ERROR", "Open EXE error");
    return trailer_codes(cause).open;
  }
  if (pf::file_seek(exe, 0, pf::kSeekEnd, &cause) < 0) {
    pf::file_close(&exe, nullptr);
    return trailer_codes(cause).seek;
  }
  if (!pf::file_write(exe, g_tail, kTrailerSize, &cause)) {
    pf::file_close(&exe, nullptr);
    box("ERROR", "Write to EXE error");
    return trailer_codes(cause).write;
  }
  if (!pf::file_close(&exe, &cause)) {
    box("ERROR", "Close EXE error");
    return trailer_codes(cause).close;
  }
  return 0;
}
