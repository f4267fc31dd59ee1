// CRC-32, reflected, polynomial 0xEDB88320.
//
// The table is computed at run time into heap memory. Besides the classic
// 256-entry table (row 0) it holds seven more rows so that crc_add_block can
// fold eight bytes per step ("slicing by eight"): row k maps a byte to its
// contribution after k further zero bytes. That is still one table access per
// byte, but the eight accesses of a step are independent, so they overlap.
//
// crc_add_byte and crc_add_block assume that crc_table_build() has succeeded;
// the engine builds the table at start-up and before every entry.
#include "stub/archive/crc32.h"

#include <stdlib.h>

namespace {

constexpr int kRows = 8;
uint32_t* g_table = nullptr;  // kRows * 256 entries, or null when not built

inline uint32_t load_le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace

bool crc_table_build() {
  if (g_table) return true;
  uint32_t* t = (uint32_t*)malloc(kRows * 256 * sizeof(uint32_t));
  if (!t) return false;
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t x = i;
    for (int k = 0; k < 8; k++) x = (x & 1) ? (x >> 1) ^ 0xEDB88320u : x >> 1;
    t[i] = x;
  }
  for (int r = 1; r < kRows; r++)
    for (int i = 0; i < 256; i++) {
      uint32_t prev = t[(r - 1) * 256 + i];
      t[r * 256 + i] = t[prev & 0xFF] ^ (prev >> 8);
    }
  g_table = t;
  return true;
}

void crc_table_free() {
  free(g_table);
  g_table = nullptr;
}

bool crc_table_ready() { return g_table != nullptr; }

uint32_t crc_add_byte(uint32_t reg, uint8_t byte) {
  return g_table[(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

uint32_t crc_add_block(uint32_t reg, const uint8_t* p, size_t count) {
  const uint32_t* t = g_table;
  for (; count >= 8; count -= 8, p += 8) {
    uint32_t a = reg ^ load_le32(p);
    uint32_t b = load_le32(p + 4);
    reg = t[7 * 256 + (a & 0xFF)] ^ t[6 * 256 + ((a >> 8) & 0xFF)] ^
          t[5 * 256 + ((a >> 16) & 0xFF)] ^ t[4 * 256 + (a >> 24)] ^
          t[3 * 256 + (b & 0xFF)] ^ t[2 * 256 + ((b >> 8) & 0xFF)] ^
          t[1 * 256 + ((b >> 16) & 0xFF)] ^ t[b >> 24];
  }
  while (count--) reg = t[(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}
