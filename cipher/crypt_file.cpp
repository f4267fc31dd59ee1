// In-place encryption and decryption of one file for the builder.
#include "cipher/crypt_file.h"

#include <stdio.h>
#include <string.h>

#include "cipher/cipher.h"
#include "cipher/format.h"
#include "common/bytes.h"

namespace {

constexpr int kPathMax = 4096;
// Several chunks per read and write; the result is the same as chunk by
// chunk. Room behind them for the tail, which goes out with the last body
// bytes.
constexpr uint32_t kIoBytes = 128 * kCipherChunk;
uint8_t g_io[kIoBytes + kTailSize];
uint8_t g_tail[kTailSize];  // a large file's tail is read here, the export trailer made here

void box(const char* caption, const char* text) { pf::message_box(caption, text, pf::kBoxOk); }

// What every file of one run shares, made once while the keys stay the
// same: the 56 bytes that end each encrypted file (signature, file key
// wrapped under the password key, key check) and the file key's schedule.
// Building a key schedule costs more than encrypting a small file.
struct KeptKeys {
  bool ready = false;
  uint8_t file[kKeySize], password[kKeySize];
  uint8_t trailer[kTrailerSize];
  CipherSchedule file_schedule;
};
KeptKeys g_keys;

// Leaves the engine keyed with the file key, as CipherSetKey would.
void use_keys(const uint8_t* file_key, const uint8_t* password_key) {
  KeptKeys& k = g_keys;
  if (!k.ready || memcmp(k.file, file_key, kKeySize) != 0 || memcmp(k.password, password_key, kKeySize) != 0) {
    build_export_trailer(file_key, password_key, k.trailer);
    CipherSetKey(file_key, kKeySize);
    CipherSaveSchedule(&k.file_schedule);
    memcpy(k.file, file_key, kKeySize);
    memcpy(k.password, password_key, kKeySize);
    k.ready = true;
    return;
  }
  CipherLoadSchedule(k.file_schedule);
}

}  // namespace

void CryptHead(const uint8_t* file_key, const uint8_t* password_key, uint8_t* chunk) {
  use_keys(file_key, password_key);
  EncryptChunks(chunk, 1);
}

void CryptForgetKeys() {
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&g_keys);
  for (size_t i = 0; i < sizeof g_keys; i++) p[i] = 0;
}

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

// What one call holds, and the one way a failure ends it: whatever is
// open is closed (the source first), the message is shown if there is one,
// and the temporary file is removed once it has been made.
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

// Puts the tail behind `out` body bytes in g_io: f zero bytes for a
// plaintext of n bytes, then the run's signature, wrapped key and key
// check. Returns the bytes to write.
uint32_t append_tail(uint32_t out, uint64_t n) {
  int fill = fill_count(n);
  memset(g_io + out, 0, (size_t)fill);
  memcpy(g_io + out + fill, g_keys.trailer, kTrailerSize);
  return out + (uint32_t)(fill + kTrailerSize);
}

// A file of up to kIoBytes is read whole, its tail with it: the body is
// processed in place and goes out in one write. Returns 0 or a code.
int process_whole(CryptRun& run, bool decrypt, uint32_t n, uint64_t plain) {
  pf::Cause cause = pf::kCauseNone;
  uint32_t out = decrypt ? decrypt_body(g_io, n, 0, plain) : encrypt_body(g_io, n);
  if (!decrypt) out = append_tail(out, n);
  if (out && !pf::file_write(run.tmp, g_io, out, &cause))
    return run.fail(8101 + cause_offset(cause), "ERROR", "Write to temp error");
  return 0;
}

// A larger file, read block by block from its start; the tail follows the
// last body bytes. Returns 0 or a code.
int process_streamed(CryptRun& run, bool decrypt, uint64_t total, uint64_t plain) {
  pf::Cause cause = pf::kCauseNone;
  uint64_t pos = 0;
  for (;;) {
    uint32_t n = 0;
    if (!pf::file_read_at(run.src, (int64_t)pos, g_io, kIoBytes, &n, &cause))
      return run.fail(8089 + cause_offset(cause), "ERROR: READ");
    uint32_t out = n == 0 ? 0 : decrypt ? decrypt_body(g_io, n, pos, plain) : encrypt_body(g_io, n);
    pos += n;
    bool last = n < kIoBytes;
    if (last && !decrypt) out = append_tail(out, total);
    if (out && !pf::file_write(run.tmp, g_io, out, &cause))
      return run.fail(8101 + cause_offset(cause), "ERROR", "Write to temp error");
    if (last) return 0;
  }
}

// Decrypt mode: the tail must end the file, carry the signature and hold
// this run's wrapped key. Returns 0 or a code.
int check_tail(CryptRun& run, const uint8_t* tail, uint32_t got) {
  if (got < kTailSize) return run.fail(8050, "ERROR: tail");
  if (!is_signature(tail + kTailSignature)) return run.fail(8064);
  if (memcmp(tail + kTailWrappedKey, g_keys.trailer + kTrailerWrappedKey, kKeySize) != 0) return run.fail(8051);
  return 0;
}

}  // namespace

int CryptToTemporary(const char* path, const uint8_t* file_key, const uint8_t* password_key, int mode,
                     bool flush, CryptPending* pending) {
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

  // Its length, times and attributes, from the open file.
  pf::FileStatus status;
  if (!pf::file_status(run.src, &status, &cause)) return run.fail(8013 + cause_offset(cause), "ERROR: seek end");
  const uint64_t total = status.size;
  use_keys(file_key, password_key);

  // A small file is read whole now, its tail with it; a larger one has its
  // tail read first.
  bool whole = total <= kIoBytes;
  uint32_t got = 0;
  uint64_t plain = total;
  if (whole && (!decrypt || total >= kTailSize)) {
    if (!pf::file_read(run.src, g_io, kIoBytes, &got, &cause)) return run.fail(8038 + cause_offset(cause), "ERROR: read");
    // A file that changed since its length was taken is read block by block.
    if (got != total && !decrypt) whole = false;
  }
  if (decrypt) {
    if (total < kTailSize) return run.fail(8025);
    const uint8_t* tail = g_tail;
    uint32_t tail_got = 0;
    if (!whole) {
      if (!pf::file_read_at(run.src, (int64_t)(total - kTailSize), g_tail, kTailSize, &tail_got, &cause))
        return run.fail(8038 + cause_offset(cause), "ERROR: read");
    } else if (got == total) {
      tail = g_io + got - kTailSize;
      tail_got = kTailSize;
    }
    int r = check_tail(run, tail, tail_got);
    if (r) return r;
    plain = total - kTailSize;
  }

  if (!pf::file_open(&run.tmp, run.temp, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenExclusive,
                     &cause))
    return run.fail(8077 + cause_offset(cause), "ERROR: open");
  run.temp_made = true;

  int r = whole ? process_whole(run, decrypt, got, plain) : process_streamed(run, decrypt, total, plain);
  if (r) return r;
  if (!pf::file_close(&run.src, &cause)) return run.fail(8113 + cause_offset(cause), "ERROR", "Close source error");
  // The temporary file takes the source's times and attributes.
  if (!pf::file_set_status(run.tmp, status.times, status.attributes, &cause)) return run.fail(8151);
  if (flush && !pf::file_flush(run.tmp, &cause)) return run.fail(8137 + cause_offset(cause), "ERROR", "Close temp error");
  if (!pf::file_close(&run.tmp, &cause)) return run.fail(8137 + cause_offset(cause), "ERROR", "Close temp error");
  pending->length = total;
  pending->attributes = status.attributes;
  pending->flush = flush;
  return 0;
}

int CryptTakePlace(const char* path, const CryptPending& pending) {
  char temp[kPathMax], text[3 * kPathMax];
  if (!crypt_temp_name(path, temp, sizeof temp)) return 8153;
  // Where read-only, hidden or system files resist removal, theirs are
  // cleared first. Elsewhere the file's attributes stay untouched: it may
  // live on under a second name (a linked backup).
  const uint32_t resisting = pf::kAttributesResistRemoval ? pf::kAttrReadOnly | pf::kAttrHidden | pf::kAttrSystem : 0;
  if ((pending.attributes & resisting) && !pf::set_attributes(path, pf::kAttrArchive)) {
    pf::remove_file(temp);
    return 8152;
  }
  if (pf::remove_file(path) != 0) {
    if (pending.attributes & resisting) pf::set_attributes(path, pending.attributes);
    pf::remove_file(temp);
    return 8153;
  }
  uint32_t err = pending.flush ? pf::replace_file(temp, path) : pf::rename_file(temp, path);
  if (err != 0) {
    // The temporary file now holds the only copy of the data: it stays.
    snprintf(text, sizeof text, "Cannot rename %s to %s (cause = %x)", temp, path, (unsigned)pf::cause_of_error(err));
    pf::message_box("ERROR #8154", text, pf::kBoxOk);
    return 8154;
  }
  return 0;
}

int CryptFileInPlace(const char* path, const uint8_t* file_key, const uint8_t* password_key,
                     int mode) {
  CryptPending pending;
  int r = CryptToTemporary(path, file_key, password_key, mode, false, &pending);
  return r ? r : CryptTakePlace(path, pending);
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
