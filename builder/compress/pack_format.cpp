#include "builder/compress/pack_format.h"

#include <string.h>

#include <algorithm>

#include "builder/compress/pack.h"
#include "common/bytes.h"
#include "stub/archive/status.h"

namespace packfmt {

namespace {

// Major nibble above 3, or 3 with a minor above 1.
bool too_new(uint8_t v) { return (v >> 4) > 3 || ((v >> 4) == 3 && (v & 0x0F) > 1); }

}  // namespace

void encode_patch(const Header& h, uint8_t* out) {
  store_le32(out, h.compressed);
  store_le32(out + 4, h.original);
  store_le32(out + 8, h.crc);
  out[12] = h.method;
}

size_t encode(const Header& h, uint8_t* out) {
  size_t n = h.name.size();
  memset(out, 0, kFixedSize + n);
  memcpy(out, kEntrySignature, 4);
  out[5] = h.version;
  store_le16(out + 6, (uint16_t)n);
  memcpy(out + 8, h.name.data(), n);
  uint8_t* f = out + 8 + n;
  store_le32(f, (uint32_t)h.mtime);
  store_le16(f + 4, h.mode);
  encode_patch(h, f + 10);
  f[23] = h.origin;
  f[24] = h.flags;
  return kFixedSize + n;
}

int decode(const uint8_t* p, size_t avail, Header* h, size_t* size) {
  if (avail < 8 || memcmp(p, kEntrySignature, 4) != 0) return CX_NOEXIST;
  h->version = p[5];
  if (too_new(h->version)) return CX_NEWVERSION;
  size_t n = load_le16(p + 6);
  if (n > kNameMax || avail < kFixedSize + n) return CX_BADHEADER;
  h->name.assign((const char*)p + 8, n);
  const uint8_t* f = p + 8 + n;
  h->mtime = (int32_t)load_le32(f);
  h->mode = load_le16(f + 4);
  h->compressed = load_le32(f + 10);
  h->original = load_le32(f + 14);
  h->crc = load_le32(f + 18);
  h->method = f[22];
  h->origin = f[23];
  h->flags = f[24];
  h->extra_length = load_le16(f + 31);
  *size = kFixedSize + n + h->extra_length;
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
