// The dialogs' picture as pixels, decoded from the bitmap built into the
// program (24 bits a pixel, rows bottom up, as the resource holds it).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel
};

// Decodes an uncompressed 24-bit bitmap file; an empty picture when the
// bytes are not one.
Picture DecodeBitmap(const uint8_t* bytes, size_t size);
