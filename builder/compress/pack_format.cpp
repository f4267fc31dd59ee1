// The entry header and the entry record, as the library writes them.
#include "builder/compress/pack_format.h"

#include <string.h>

#include <algorithm>

#include "builder/compress/pack.h"
#include "common/bytes.h"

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
