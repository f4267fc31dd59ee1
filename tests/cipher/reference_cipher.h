// A deliberately literal model of the cipher, step for step as the algorithm
// is defined (byte-table loads, explicit exchanges, bit-by-bit registers).
// The engine's fast paths are checked against it.
#pragma once

#include <stdint.h>
#include <string.h>

namespace ref {

struct State {
  uint8_t table[260];
  uint32_t c0, c1;
};

inline uint32_t T(const State& s, uint32_t k) {
  return (uint32_t)s.table[k] | (uint32_t)s.table[k + 1] << 8 | (uint32_t)s.table[k + 2] << 16 |
         (uint32_t)s.table[k + 3] << 24;
}

inline uint32_t F(const State& s, uint32_t x) {
  return T(s, x & 0xFF) ^ T(s, (x >> 8) & 0xFF) ^ T(s, (x >> 16) & 0xFF) ^ T(s, x >> 24);
}

inline void get(const uint8_t* b, uint32_t& l, uint32_t& r) {
  memcpy(&l, b, 4);  // the tests run on little-endian machines only
  memcpy(&r, b + 4, 4);
}
inline void put(uint8_t* b, uint32_t l, uint32_t r) {
  memcpy(b, &l, 4);
  memcpy(b + 4, &r, 4);
}

inline void encrypt_block(const State& s, uint8_t* b) {
  uint32_t L, R, x;
  get(b, L, R);
  for (uint32_t i = 0; i < 4; i++) {
    L ^= T(s, i);
    R ^= F(s, L);
    x = L, L = R, R = x;
  }
  x = L, L = R, R = x;
  R ^= T(s, 4);
  L ^= T(s, 5);
  put(b, L, R);
}

inline void decrypt_block(const State& s, uint8_t* b) {
  uint32_t L, R, x;
  get(b, L, R);
  for (uint32_t i = 5; i >= 2; i--) {
    L ^= T(s, i);
    R ^= F(s, L);
    x = L, L = R, R = x;
  }
  x = L, L = R, R = x;
  R ^= T(s, 1);
  L ^= T(s, 0);
  put(b, L, R);
}

inline State set_key(const uint8_t* key, int n) {
  State s{};
  uint32_t seed;
  memcpy(&seed, key, 4);
  // Chaining words: 33-bit (carry, sum) rotated left by 3.
  uint32_t P = 0, Q = 0;
  for (int i = 0; i < n; i++) {
    uint64_t sum33 = (uint64_t)P + key[i];  // bit 32 is the carry
    uint64_t rot = ((sum33 << 3) | (sum33 >> 30)) & 0x1FFFFFFFFull;
    P = Q;
    Q = (uint32_t)rot;
  }
  s.c0 = P, s.c1 = Q;
  // Start block: a 41-bit chain K:H:E rotated one bit at a time.
  uint64_t chain = 0;  // bit 40 = K, bits 39..32 = H, bits 31..0 = E
  for (int i = 0; i < n; i++) {
    uint64_t e = chain & 0xFFFFFFFF, h = (chain >> 32) & 0xFF;
    e = (e & 0xFFFFFF00) | ((e + (key[i] & 0x1F)) & 0xFF);
    uint64_t k = (h >> 7) & 1;
    chain = k << 40 | h << 32 | e;
    for (int r = 0; r < 5; r++) chain = ((chain << 1) | (chain >> 40)) & 0x1FFFFFFFFFFull;
  }
  uint8_t block[8];
  uint32_t E = (uint32_t)chain;
  memcpy(block, &E, 4);
  block[4] = (uint8_t)(chain >> 32);
  block[5] = '1', block[6] = '3', block[7] = '2';
  // Table fill, most significant bit first.
  uint32_t R = seed;
  for (int i = 0; i < 260; i++) {
    uint8_t byte = 0;
    for (int b = 7; b >= 0; b--) {
      if (R & 1) {
        R = ((R ^ 0x80000057u) >> 1) | 0x80000000u;
        byte |= (uint8_t)(1u << b);
      } else {
        R >>= 1;
      }
    }
    s.table[i] = byte;
  }
  // Table rewriting.
  for (int j = 0;;) {
    encrypt_block(s, block);
    memcpy(s.table + j, block, 4);
    j += 4;
    if (j >= 260) break;
    uint32_t right;
    memcpy(&right, block + 4, 4);
    right = ~right;
    memcpy(s.table + j, &right, 4);
    j += 4;
  }
  return s;
}

inline void encrypt_chunk(const State& s, uint8_t* c) {
  uint32_t p0 = s.c0, p1 = s.c1;
  for (int off = 0; off < 512; off += 8) {
    uint32_t L, R;
    get(c + off, L, R);
    put(c + off, L ^ p0, R ^ p1);
    encrypt_block(s, c + off);
    get(c + off, p0, p1);
  }
}

inline void decrypt_chunk(const State& s, uint8_t* c) {
  uint32_t p0 = s.c0, p1 = s.c1;
  for (int off = 0; off < 512; off += 8) {
    uint32_t s0, s1, L, R;
    get(c + off, s0, s1);
    decrypt_block(s, c + off);
    get(c + off, L, R);
    put(c + off, L ^ p0, R ^ p1);
    p0 = s0, p1 = s1;
  }
}

}  // namespace ref
