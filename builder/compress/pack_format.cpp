#include "builder/compress/pack_format.h"

#include <string.h>

#include <algorithm>

#include "builder/compress/pack.h"
#include "stub/archive/status.h"

namespace packfmt {

namespace {

void put16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Major nibble above 3, or 3 with a minor above 1.
bool too_new(uint8_t v) { return (v >> 4) > 3 || ((v >> 4) == 3 && (v & 0x0F) > 1); }

}  // namespace

void encode_patch(const Header& h, uint8_t* out) {
  put32(out, h.compressed);
  put32(out + 4, h.original);
  put32(out + 8, h.crc);
  out[12] = h.method;
}

size_t encode(const Header& h, uint8_t* out) {
  size_t n = h.name.size();
  memset(out, 0, kFixedSize + n);
  memcpy(out, kEntrySignature, 4);
  out[5] = h.version;
  put16(out + 6, (uint16_t)n);
  memcpy(out + 8, h.name.data(), n);
  uint8_t* f = out + 8 + n;
  put32(f, (uint32_t)h.mtime);
  put16(f + 4, h.mode);
  encode_patch(h, f + 10);
  f[23] = h.origin;
  f[24] = h.flags;
  return kFixedSize + n;
}

int decode(const uint8_t* p, size_t avail, Header* h, size_t* size) {
  if (avail < 8 || memcmp(p, kEntrySignature, 4) != 0) return CX_NOEXIST;
  h->version = p[5];
  if (too_new(h->version)) return CX_NEWVERSION;
  size_t n = get16(p + 6);
  if (n > kNameMax || avail < kFixedSize + n) return CX_BADHEADER;
  h->name.assign((const char*)p + 8, n);
  const uint8_t* f = p + 8 + n;
  h->mtime = (int32_t)get32(f);
  h->mode = get16(f + 4);
  h->compressed = get32(f + 10);
  h->original = get32(f + 14);
  h->crc = get32(f + 18);
  h->method = f[22];
  h->origin = f[23];
  h->flags = f[24];
  h->extra_length = get16(f + 31);
  *size = kFixedSize + n + h->extra_length;
  return n == 0 ? CX_NONAME : 0;
}

void to_record(const Header& h, int64_t header_at, int64_t data_at, uint8_t* rec) {
  uint8_t handle[4];
  memcpy(handle, rec + kRecHandle, 4);
  memset(rec, 0, kPackRecordSize);
  memcpy(rec + kRecHandle, handle, 4);
  put32(rec + kRecHeaderOffset, (uint32_t)header_at);
  put32(rec + kRecHeaderOffset + 4, (uint32_t)((uint64_t)header_at >> 32));
  put32(rec + kRecDataOffset, (uint32_t)data_at);
  put32(rec + kRecDataOffset + 4, (uint32_t)((uint64_t)data_at >> 32));
  put32(rec + kRecMtime, (uint32_t)h.mtime);
  put32(rec + kRecCrc, h.crc);
  put16(rec + kRecMode, h.mode);
  put16(rec + kRecNameLength, (uint16_t)h.name.size());
  rec[kRecMethod] = h.method;
  rec[kRecVersion] = h.version;
  put32(rec + kRecCompressed, h.compressed);
  put32(rec + kRecOriginal, h.original);
  rec[kRecOrigin] = h.origin;
  rec[kRecFlags] = h.flags;
  put16(rec + kRecExtraLength, h.extra_length);
  size_t n = std::min(h.name.size(), kRecNameCapacity - 1);
  memcpy(rec + kRecName, h.name.data(), n);
}

}  // namespace packfmt
