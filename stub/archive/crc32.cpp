// CRC-32, reflected, polynomial 0xEDB88320.
//
// The table is computed at run time into heap memory. Besides the classic
// 256-entry table (row 0) it holds fifteen more rows so that crc_add_block
// can fold sixteen bytes per step ("slicing by sixteen"): row k maps a byte
// to its contribution after k further zero bytes. That is still one table
// access per byte, but the accesses of a step are independent, so they
// overlap.
//
// crc_add_byte and crc_add_block assume that crc_table_build() has succeeded;
// the engine builds the table at start-up and before every entry.
#include "stub/archive/crc32.h"

#include <stdlib.h>

#include "common/bytes.h"

namespace {

constexpr int kRows = 16;
uint32_t* g_table = nullptr;  // kRows * 256 entries, or null when not built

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

namespace {

// Sixteen bytes into the register: one table access per byte, all sixteen
// independent of each other.
inline uint32_t step16(const uint32_t* t, uint32_t reg, const uint8_t* p) {
  uint32_t a = reg ^ load_le32(p), b = load_le32(p + 4), c = load_le32(p + 8), d = load_le32(p + 12);
  return t[15 * 256 + (a & 0xFF)] ^ t[14 * 256 + ((a >> 8) & 0xFF)] ^ t[13 * 256 + ((a >> 16) & 0xFF)] ^
         t[12 * 256 + (a >> 24)] ^ t[11 * 256 + (b & 0xFF)] ^ t[10 * 256 + ((b >> 8) & 0xFF)] ^
         t[9 * 256 + ((b >> 16) & 0xFF)] ^ t[8 * 256 + (b >> 24)] ^ t[7 * 256 + (c & 0xFF)] ^
         t[6 * 256 + ((c >> 8) & 0xFF)] ^ t[5 * 256 + ((c >> 16) & 0xFF)] ^ t[4 * 256 + (c >> 24)] ^
         t[3 * 256 + (d & 0xFF)] ^ t[2 * 256 + ((d >> 8) & 0xFF)] ^ t[1 * 256 + ((d >> 16) & 0xFF)] ^
         t[d >> 24];
}

// a * b modulo the polynomial, both in the register's bit order (bit 31 is
// the coefficient of x^0).
uint32_t mul_mod(uint32_t a, uint32_t b) {
  uint32_t prod = 0;
  for (uint32_t m = 1u << 31; m; m >>= 1) {
    if (a & m) prod ^= b;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return prod;
}

// x^(8n) modulo the polynomial: the effect of n zero bytes on a register.
uint32_t zero_bytes_factor(size_t n) {
  uint32_t f = 1u << 31;   // x^0
  uint32_t sq = 1u << 23;  // x^8
  for (; n; n >>= 1) {
    if (n & 1) f = mul_mod(f, sq);
    sq = mul_mod(sq, sq);
  }
  return f;
}

}  // namespace

// Long blocks go as two halves side by side, the second from a zero register;
// the register is linear, so the first half's result, moved past the second
// half's length, combines with the second's by XOR.
uint32_t crc_add_block(uint32_t reg, const uint8_t* p, size_t count) {
  const uint32_t* t = g_table;
  if (count >= 2048) {
    size_t half = count / 32 * 16;
    const uint8_t* q = p + half;
    uint32_t reg2 = 0;
    for (size_t k = 0; k < half; k += 16) {
      reg = step16(t, reg, p + k);
      reg2 = step16(t, reg2, q + k);
    }
    size_t rest = count - 2 * half;
    reg2 = crc_add_block(reg2, q + half, rest);
    return mul_mod(zero_bytes_factor(count - half), reg) ^ reg2;
  }
  for (; count >= 16; count -= 16, p += 16) reg = step16(t, reg, p);
  while (count--) reg = t[(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}
