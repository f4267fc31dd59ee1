// Signature scan, entry headers and the entry walk.
#include "stub/archive/reader.h"

#include <stdlib.h>
#include <string.h>

#include "common/export_layout.h"
#include "platform/platform.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/handlers.h"
#include "stub/archive/heap.h"

namespace {

// The match counter after byte c when k pattern bytes (k < length) have
// matched so far. On a mismatch it falls back to the longest prefix of the
// pattern that ends at c; the bytes matched equal the pattern's first k, so
// the pattern alone decides.
int advance(const uint8_t* p, int k, uint8_t c) {
  if (p[k] == c) return k + 1;
  for (int j = k; j > 0; j--)
    if (p[j - 1] == c && memcmp(p, p + k - j + 1, (size_t)(j - 1)) == 0) return j;
  return 0;
}

int64_t find_signature(const char* name, int handle, uint8_t kind) {
  if (name) {
    if (!*name) return CX_BADARG;
    handle = arc_open(name, ARC_READ);
    if (handle < 0) return CX_NOEXIST;
  } else if (handle < 0 || handle >= kArcSlots) {
    return CX_BADARG;
  }
  uint8_t sig[kSignatureSize];
  make_signature(sig, kind);
  int64_t at = scan_for_signature(handle, sig, kSignatureSize, kScanLimit);
  if (name) arc_close(handle);
  return at;
}

// Moves the archive to `to`. A short way forward is read past rather than
// sought: a seek costs a call to the system even within the stream's
// buffer, and some systems drop the buffer with it.
constexpr int64_t kReadPast = 8192;

bool move_to(int h, int64_t to) {
  int64_t at = arc_tell(h);
  if (at == to) return true;
  if (at >= 0 && to > at && to - at <= kReadPast) {
    uint8_t scratch[1024];
    while (at < to) {
      uint32_t n = to - at < (int64_t)sizeof scratch ? (uint32_t)(to - at) : (uint32_t)sizeof scratch;
      if (arc_read(h, scratch, n) != n) break;
      at += n;
    }
    if (at == to) return true;
  }
  return arc_seek(h, to, 0) >= 0;
}

}  // namespace

int64_t scan_for_signature(int handle, const uint8_t* pattern, int length, int64_t limit) {
  if (!pattern || length <= 0) return CX_BADARG;
  int64_t start = arc_tell(handle);
  if (start < 0) return CX_BADHANDLE;
  const int64_t not_found = -(1 + (int64_t)length);

  // One block, or less when the rest of the file is shorter.
  uint32_t size = kScanBlock;
  int64_t end = arc_seek(handle, 0, 2);
  arc_seek(handle, start, 0);
  if (end >= start && end - start < size) size = (uint32_t)(end - start);
  if (size == 0) return not_found;
  uint8_t* buf = (uint8_t*)heap_alloc(size);
  while (!buf && size >= 512) {
    size /= 2;
    buf = (uint8_t*)heap_alloc(size);
  }
  if (!buf) return CX_BADMEM;

  EntryInfo scratch;  // the record the progress handler sees and may abort
  memset(&scratch, 0, sizeof scratch);
  scratch.archive = handle;
  Handler progress = get_handler(HANDLER_PROGRESS);
  int64_t found = -1, total = 0;
  int k = 0;  // pattern bytes matched; runs on across blocks
  while (found < 0 && scratch.abort != kAbortRequest) {
    uint32_t got = arc_read(handle, buf, size);
    if (got == 0) break;
    for (uint32_t i = 0; i < got; i++) {
      k = advance(pattern, k, buf[i]);
      if (k == length) {
        found = start + total + i + 1 - length;
        break;
      }
    }
    total += got;
    if (progress) progress(&scratch, EV_SCAN, 0);
    if (limit && total > limit) break;
  }
  free(buf);
  arc_seek(handle, start, 0);
  if (found >= 0) return found;
  return scratch.abort == kAbortRequest ? (int64_t)CX_ABORTED : not_found;
}

int64_t find_first_entry(const char* name, int handle) {
  return find_signature(name, handle, kSignatureEntry);
}

int64_t find_preamble(const char* name, int handle) {
  int64_t at = find_signature(name, handle, kSignaturePreamble);
  return at < 0 ? at : at + kSignatureSize;
}

int read_entry(EntryInfo* e) {
  int h = e->archive;
  if (h < 0 || h >= kArcSlots) return CX_BADHANDLE;
  e->header_offset = arc_tell(h);
  e->data_offset = 0;
  if (e->end > 0 && e->header_offset >= e->end) return CX_BADHEADER;

  uint8_t head[kEntryName], sig[kSignatureSize];  // the bytes before the name
  make_signature(sig, kSignatureEntry);
  if (arc_read(h, head, kEntryName) < kEntryName || memcmp(head, sig, kSignatureSize) != 0)
    return arc_tell(h) == 0 ? CX_BADARCHIVE : CX_BADHEADER;
  e->writer = head[kEntryKeptByte];
  e->version = head[kEntryVersion];
  if (!version_readable(e->version)) return CX_NEWVERSION;
  int n = (int)load_le16(head + kEntryNameLength);
  if (n > kNameMax) {
    e->name_length = 0;
    return CX_BADHEADER;
  }
  e->name_length = n;
  uint32_t got = arc_read(h, e->name, (uint32_t)n);
  e->name[got] = 0;

  // The fixed block; bytes missing at the end of the file read as 0.
  uint8_t b[kEntryFixedSize] = {};
  uint32_t fixed = arc_read(h, b, kEntryFixedSize);
  e->mtime = (int32_t)load_le32(b + kFixedMtime);
  e->mode = (int16_t)load_le16(b + kFixedMode);
  e->kept_word1 = load_le16(b + kFixedKeptWord1);
  e->kept_word2 = load_le16(b + kFixedKeptWord2);
  e->compressed_size = load_le32(b + kFixedCompressedSize);
  e->original_size = load_le32(b + kFixedOriginalSize);
  e->crc32 = load_le32(b + kFixedCrc);
  e->method = b[kFixedMethod];
  e->origin = b[kFixedOrigin];
  e->flags = b[kFixedFlags];
  e->kept_byte = b[kFixedKeptByte];
  memcpy(e->kept_raw, b + kFixedKeptRaw, kKeptRawSize);
  e->extra_length = load_le16(b + kFixedExtraLength);
  for (uint32_t i = 0; i < e->extra_length && arc_getc(h) >= 0; i++) {
  }
  e->data_offset = arc_tell(h);

  // One separator; names keep their case only where the origin says so.
  for (uint32_t i = 0; i < got; i++) {
    char c = e->name[i];
    if (c == '/') c = '\\';
    e->name[i] = e->origin != kOriginKeepsCase ? ascii_upper(c) : c;
  }

  if (n == 0) return CX_NONAME;
  if (fixed == 0) return CX_BADHEADER;
  if (e->end > 0 && e->data_offset + e->compressed_size > e->end) return CX_BADHEADER;
  return 0;
}

int first_entry(EntryInfo* e) {
  int64_t at = find_first_entry(nullptr, e->archive);
  if (at == CX_ABORTED) return CX_ABORTED;
  arc_seek(e->archive, at < 0 ? 0 : at, 0);
  return read_entry(e);
}

int next_entry(EntryInfo* e) {
  int64_t from = e->data_offset > 0 ? e->data_offset : arc_tell(e->archive);
  if (from < 0 || !move_to(e->archive, from + e->compressed_size)) return CX_ERROR;
  return read_entry(e);
}

bool set_walk_end(EntryInfo* e, int trailer) {
  int64_t at = arc_tell(e->archive);
  int64_t size = arc_seek(e->archive, 0, 2);
  if (at < 0 || size < trailer || arc_seek(e->archive, at, 0) < 0) return false;
  e->end = size - trailer;
  return true;
}

bool walk_complete(const EntryInfo* e) { return e->end > 0 && e->header_offset == e->end; }

int check_archive(const char* path) {
  if (!path || !*path) return CX_BADARG;
  size_t n = strlen(path);
  char* p = (char*)heap_alloc(n + sizeof kPlainArchiveExtension);
  if (!p) return CX_BADMEM;
  memcpy(p, path, n + 1);
  while (n > 0 && p[n - 1] == ' ') p[--n] = 0;
  // A name typed without its extension means a plain archive where paths
  // carry drive letters; elsewhere it is taken as named.
  if (pf::kDriveLetters && !has_extension(p)) {
    memcpy(p + n, kPlainArchiveExtension, sizeof kPlainArchiveExtension);
    n += kPlainArchiveExtensionSize;
  }

  // A plain archive starts with its first entry; an export is scanned.
  int64_t at = 0;
  if (!is_plain_archive_path(p, n)) {
    at = find_first_entry(p, -1);
    if (at < 0) at = 0;
  }

  int status;
  int h;
  if (!pf::file_exists(p)) {
    status = CX_NOEXIST;
  } else if ((h = arc_open(p, ARC_READ)) < 0) {
    status = CX_BADHANDLE;
  } else {
    EntryInfo e;
    memset(&e, 0, sizeof e);
    e.archive = h;
    arc_seek(h, at, 0);
    int r = read_entry(&e);
    status = r < 0 && r != CX_NONAME ? CX_BADARCHIVE : 0;
    arc_close(h);
  }
  free(p);
  return status;
}

const char* method_name(uint32_t method) {
  if (method == kMethodStored) return "Stored ";
  if (method == kMethodCrushed) return "Crushed";
  return "Unknown";
}
