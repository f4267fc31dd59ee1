/*
 * Turns the bytes of an uncompressed 24-bit bitmap file into top-down RGB pixels: the header
 * fields at fixed offsets are checked, then each padded row of blue-green-red triples is copied in
 * display order.
 */
#include "platform/gui/fltk/picture.h"

namespace {
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
}  // namespace

Picture DecodeBitmap(const uint8_t* bytes, size_t size) {
  Picture out;
  // 54 bytes hold both headers; the file starts with "BM".
  if (size < 54 || bytes[0] != 'B' || bytes[1] != 'M') return out;
  uint32_t offset = Le32(bytes + 10);
  int32_t width = (int32_t)Le32(bytes + 18), height = (int32_t)Le32(bytes + 22);
  int bits = bytes[28] | bytes[29] << 8;
  uint32_t compression = Le32(bytes + 30);
  if (bits != 24 || compression != 0 || width <= 0 || height == 0 || width > 4096) return out;
  bool bottomUp = height > 0;
  if (!bottomUp) height = -height;
  if (height > 4096) return out;
  // Rows are padded to multiples of 4 bytes: a width of 5 takes 15 bytes, stored as 16.
  size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
  if (offset > size || (size - offset) / stride < (size_t)height) return out;
  out.width = width;
  out.height = height;
  out.rgb.resize((size_t)width * height * 3);
  for (int row = 0; row < height; row++) {
    // A positive height stores the bottom row first.
    const uint8_t* src = bytes + offset + stride * (size_t)(bottomUp ? height - 1 - row : row);
    uint8_t* dst = &out.rgb[(size_t)row * width * 3];
    for (int x = 0; x < width; x++) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return out;
}
