// The entry header and the entry record, as the library writes them.
#include "builder/compress/pack_format.h"

#include <string.h>

#include <algorithm>

#include "builder/compress/pack.h"
#include "common/bytes.h"
#include "stub/archive/status.h"

namespace packfmt {

void encode_patch(const Header& h, uint8_t* out) {
  constexpr int first = kFixedCompressedSize;
  store_le32(out + kFixedCompressedSize - first, h.compressed);
  store_le32(out + kFixedOriginalSize - first, h.original);
  store_le32(out + kFixedCrc - first, h.crc);
  out[kFixedMethod - first] = h.method;
}

size_t encode(const Header& h, uint8_t* out) {
  size_t n = h.name.size();
  memset(out, 0, kEntryHeaderSize + n);
  make_signature(out, kSignatureEntry);
  out[kEntryVersion] = h.version;
  store_le16(out + kEntryNameLength, (uint16_t)n);
  memcpy(out + kEntryName, h.name.data(), n);
  uint8_t* f = out + kEntryName + n;
  store_le32(f + kFixedMtime, (uint32_t)h.mtime);
  store_le16(f + kFixedMode, h.mode);
  encode_patch(h, f + kFixedCompressedSize);
  f[kFixedOrigin] = h.origin;
  f[kFixedFlags] = h.flags;
  return kEntryHeaderSize + n;
}

int decode(const uint8_t* p, size_t avail, Header* h, size_t* size) {
  uint8_t sig[kSignatureSize];
  make_signature(sig, kSignatureEntry);
  if (avail < kEntryName || memcmp(p, sig, kSignatureSize) != 0) return CX_NOEXIST;
  h->version = p[kEntryVersion];
  if (!version_readable(h->version)) return CX_NEWVERSION;
  size_t n = load_le16(p + kEntryNameLength);
  if (n > kNameMax || avail < kEntryHeaderSize + n) return CX_BADHEADER;
  h->name.assign((const char*)p + kEntryName, n);
  const uint8_t* f = p + kEntryName + n;
  h->mtime = (int32_t)load_le32(f + kFixedMtime);
  h->mode = load_le16(f + kFixedMode);
  h->compressed = load_le32(f + kFixedCompressedSize);
  h->original = load_le32(f + kFixedOriginalSize);
  h->crc = load_le32(f + kFixedCrc);
  h->method = f[kFixedMethod];
  h->origin = f[kFixedOrigin];
  h->flags = f[kFixedFlags];
  h->extra_length = load_le16(f + kFixedExtraLength);
  *size = kEntryHeaderSize + n + h->extra_length;
  return n == 0 ? CX_NONAME : 0;
}

void to_record(const Header& h, int64_t header_at, int64_t data_at, uint8_t* rec) {
  uint8_t handle[4];
  memcpy(handle, rec + kRecHandle, 4);
  memset(rec, 0, kPackRecordSize);
  memcpy(rec + kRecHandle, handle, 4);
  store_le64(rec + kRecHeaderOffset, (uint64_t)header_at);
  store_le64(rec + kRecDataOffset, (uint64_t)data_at);
  store_le32(rec + kRecMtime, (uint32_t)h.mtime);
  store_le32(rec + kRecCrc, h.crc);
  store_le16(rec + kRecMode, h.mode);
  store_le16(rec + kRecNameLength, (uint16_t)h.name.size());
  rec[kRecMethod] = h.method;
  rec[kRecVersion] = h.version;
  store_le32(rec + kRecCompressed, h.compressed);
  store_le32(rec + kRecOriginal, h.original);
  rec[kRecOrigin] = h.origin;
  rec[kRecFlags] = h.flags;
  store_le16(rec + kRecExtraLength, h.extra_length);
  size_t n = std::min(h.name.size(), kRecNameCapacity - 1);
  memcpy(rec + kRecName, h.name.data(), n);
}

}  // namespace packfmt
