// The cipher engine. T(k) is the little-endian word at byte k of the key
// table; rounds use T(0..3), whitening T(4) and T(5), and the round function
// looks up T(0..255) by the four bytes of its input.
#include "cipher/cipher.h"

#include <string.h>

#include "common/bytes.h"

namespace {

constexpr int kTableBytes = kCipherTableBytes;
constexpr int kWords = kCipherTableWords;

struct CipherState {
  CipherSchedule keyed;  // what CipherSetKey builds
  uint8_t key[256];
  uint8_t work[kCipherWorkArea];  // zero at start, never cleared
};

CipherState g_cipher;

// Round function over the unpacked words: F is the XOR of T at each byte.
inline uint32_t F(const uint32_t* w, uint32_t x) {
  return w[x & 0xFF] ^ w[(x >> 8) & 0xFF] ^ w[(x >> 16) & 0xFF] ^ w[x >> 24];
}

inline void encrypt_words(const uint32_t* w, uint32_t& l, uint32_t& r) {
  uint32_t L = l, R = r;
  L ^= w[0], R ^= F(w, L);
  R ^= w[1], L ^= F(w, R);
  L ^= w[2], R ^= F(w, L);
  R ^= w[3], L ^= F(w, R);
  // The rounds alternate the halves instead of exchanging them; after the
  // closing exchange the left output is the half that took the last key.
  l = R ^ w[5];
  r = L ^ w[4];
}

inline void decrypt_words(const uint32_t* w, uint32_t& l, uint32_t& r) {
  uint32_t L = l, R = r;
  L ^= w[5], R ^= F(w, L);
  R ^= w[4], L ^= F(w, R);
  L ^= w[3], R ^= F(w, L);
  R ^= w[2], L ^= F(w, R);
  l = R ^ w[0];
  r = L ^ w[1];
}

// During key set-up the table changes between encryptions; this form reads
// the byte table directly.
void encrypt_block_raw(const uint8_t* t, uint8_t* block) {
  auto T = [t](uint32_t k) { return load_le32(t + k); };
  auto Fr = [&](uint32_t x) { return T(x & 0xFF) ^ T((x >> 8) & 0xFF) ^ T((x >> 16) & 0xFF) ^ T(x >> 24); };
  uint32_t L = load_le32(block), R = load_le32(block + 4);
  for (uint32_t i = 0; i < 4; i++) {
    L ^= T(i);
    R ^= Fr(L);
    uint32_t x = L;
    L = R, R = x;
  }
  uint32_t x = L;
  L = R, R = x;
  R ^= T(4);
  L ^= T(5);
  store_le32(block, L);
  store_le32(block + 4, R);
}

void unpack_words(CipherState& s) {
  for (int k = 0; k < kWords; k++) s.keyed.words[k] = load_le32(s.keyed.table + k);
}

}  // namespace

void CipherSetKey(const uint8_t* key, uint16_t length) {
  CipherState& s = g_cipher;
  memmove(s.key, key, length);
  const uint32_t seed = load_le32(s.key);

  // Chaining words: two interleaved accumulators, each step a 33-bit
  // rotation by 3 of (carry, sum).
  uint32_t p = 0, q = 0;
  for (int i = 0; i < length; i++) {
    uint32_t sum = p + s.key[i];
    uint32_t carry = sum < p;
    uint32_t next = sum << 3 | carry << 2 | sum >> 30;
    p = q;
    q = next;
  }
  s.keyed.c0 = p;
  s.keyed.c1 = q;

  // Start block: a 41-bit chain (K, H, E) fed with the low five bits of each
  // key byte and rotated left five times per byte.
  uint32_t e = 0, h = 0, k = 0;
  for (int i = 0; i < length; i++) {
    e = (e & 0xFFFFFF00u) | ((e + (s.key[i] & 0x1Fu)) & 0xFFu);
    k = (h >> 7) & 1;
    for (int r = 0; r < 5; r++) {
      uint32_t e31 = e >> 31, h7 = (h >> 7) & 1;
      e = e << 1 | k;
      h = ((h << 1) | e31) & 0xFF;
      k = h7;
    }
  }
  uint8_t* block = s.key;  // the start block lives in the key buffer
  store_le32(block, e);
  block[4] = (uint8_t)h;
  block[5] = '1', block[6] = '3', block[7] = '2';

  // Table fill from a shift register seeded with the first key word.
  uint32_t reg = seed;
  for (int i = 0; i < kTableBytes; i++) {
    uint32_t byte = 0;
    for (int b = 0; b < 8; b++) {
      uint32_t bit = reg & 1;
      reg = bit ? ((reg ^ 0x80000057u) >> 1) | 0x80000000u : reg >> 1;
      byte = byte << 1 | bit;
    }
    s.keyed.table[i] = (uint8_t)byte;
  }

  // Table rewriting: 33 chained encryptions, each seeing the words written
  // before it.
  for (int j = 0;;) {
    encrypt_block_raw(s.keyed.table, block);
    store_le32(s.keyed.table + j, load_le32(block));
    j += 4;
    if (j >= kTableBytes) break;
    store_le32(s.keyed.table + j, ~load_le32(block + 4));
    j += 4;
  }
  unpack_words(s);
}

void CipherSaveSchedule(CipherSchedule* out) { *out = g_cipher.keyed; }

void CipherLoadSchedule(const CipherSchedule& in) { g_cipher.keyed = in; }

void EncryptBlock(uint8_t* block) {
  uint32_t l = load_le32(block), r = load_le32(block + 4);
  encrypt_words(g_cipher.keyed.words, l, r);
  store_le32(block, l);
  store_le32(block + 4, r);
}

void DecryptBlock(uint8_t* block) {
  uint32_t l = load_le32(block), r = load_le32(block + 4);
  decrypt_words(g_cipher.keyed.words, l, r);
  store_le32(block, l);
  store_le32(block + 4, r);
}

static void buffer_op(const uint8_t* data, uint8_t* out, const uint8_t* key, uint16_t length,
                      uint16_t key_length, void (*op)(uint8_t*)) {
  CipherSetKey(key, key_length);
  uint8_t* w = g_cipher.work;
  uint32_t n = length > kCipherWorkArea ? kCipherWorkArea : length;
  memmove(w, data, n);
  uint32_t blocks = (n + 7) / 8;
  for (uint32_t b = 0; b < blocks; b++) op(w + 8 * b);
  memmove(out, w, n);
}

void EncryptBuffer(const uint8_t* data, uint8_t* out, const uint8_t* key, uint16_t length,
                   uint16_t key_length) {
  buffer_op(data, out, key, length, key_length, EncryptBlock);
}

void DecryptBuffer(const uint8_t* data, uint8_t* out, const uint8_t* key, uint16_t length,
                   uint16_t key_length) {
  buffer_op(data, out, key, length, key_length, DecryptBlock);
}

void EncryptChunk(uint8_t* chunk) { EncryptChunks(chunk, 1); }
void DecryptChunk(uint8_t* chunk) { DecryptChunks(chunk, 1); }

// Chained encryption is serial within a chunk; the chunks themselves are
// independent, so four chains run side by side to hide the table latency.
void EncryptChunks(uint8_t* chunks, size_t count) {
  const uint32_t* w = g_cipher.keyed.words;
  const uint32_t c0 = g_cipher.keyed.c0, c1 = g_cipher.keyed.c1;
  size_t c = 0;
  for (; c + 4 <= count; c += 4) {
    uint8_t* a = chunks + c * kCipherChunk;
    uint8_t* b = a + kCipherChunk;
    uint8_t* d = b + kCipherChunk;
    uint8_t* e = d + kCipherChunk;
    uint32_t la = c0, ra = c1, lb = c0, rb = c1, ld = c0, rd = c1, le = c0, re = c1;
    for (int off = 0; off < kCipherChunk; off += 8) {
      la ^= load_le32(a + off), ra ^= load_le32(a + off + 4);
      lb ^= load_le32(b + off), rb ^= load_le32(b + off + 4);
      ld ^= load_le32(d + off), rd ^= load_le32(d + off + 4);
      le ^= load_le32(e + off), re ^= load_le32(e + off + 4);
      la ^= w[0], lb ^= w[0], ld ^= w[0], le ^= w[0];
      ra ^= F(w, la), rb ^= F(w, lb), rd ^= F(w, ld), re ^= F(w, le);
      ra ^= w[1], rb ^= w[1], rd ^= w[1], re ^= w[1];
      la ^= F(w, ra), lb ^= F(w, rb), ld ^= F(w, rd), le ^= F(w, re);
      la ^= w[2], lb ^= w[2], ld ^= w[2], le ^= w[2];
      ra ^= F(w, la), rb ^= F(w, lb), rd ^= F(w, ld), re ^= F(w, le);
      ra ^= w[3], rb ^= w[3], rd ^= w[3], re ^= w[3];
      la ^= F(w, ra), lb ^= F(w, rb), ld ^= F(w, rd), le ^= F(w, re);
      // Output halves: left = R ^ T(5), right = L ^ T(4); they chain on.
      uint32_t ta = la, tb = lb, td = ld, te = le;
      la = ra ^ w[5], lb = rb ^ w[5], ld = rd ^ w[5], le = re ^ w[5];
      ra = ta ^ w[4], rb = tb ^ w[4], rd = td ^ w[4], re = te ^ w[4];
      store_le32(a + off, la), store_le32(a + off + 4, ra);
      store_le32(b + off, lb), store_le32(b + off + 4, rb);
      store_le32(d + off, ld), store_le32(d + off + 4, rd);
      store_le32(e + off, le), store_le32(e + off + 4, re);
    }
  }
  for (; c < count; c++) {
    uint8_t* a = chunks + c * kCipherChunk;
    uint32_t l = c0, r = c1;
    for (int off = 0; off < kCipherChunk; off += 8) {
      l ^= load_le32(a + off), r ^= load_le32(a + off + 4);
      encrypt_words(w, l, r);
      store_le32(a + off, l), store_le32(a + off + 4, r);
    }
  }
}

// Decryption has no chain through the cipher itself: each block needs only
// the ciphertext before it. Four chunks still go side by side, which gives
// the processor four independent table walks per step.
void DecryptChunks(uint8_t* chunks, size_t count) {
  const uint32_t* w = g_cipher.keyed.words;
  const uint32_t c0 = g_cipher.keyed.c0, c1 = g_cipher.keyed.c1;
  size_t c = 0;
  for (; c + 4 <= count; c += 4) {
    uint8_t* a = chunks + c * kCipherChunk;
    uint8_t* b = a + kCipherChunk;
    uint8_t* d = b + kCipherChunk;
    uint8_t* e = d + kCipherChunk;
    uint32_t pa0 = c0, pa1 = c1, pb0 = c0, pb1 = c1, pd0 = c0, pd1 = c1, pe0 = c0, pe1 = c1;
    for (int off = 0; off < kCipherChunk; off += 8) {
      uint32_t la = load_le32(a + off), ra = load_le32(a + off + 4);
      uint32_t lb = load_le32(b + off), rb = load_le32(b + off + 4);
      uint32_t ld = load_le32(d + off), rd = load_le32(d + off + 4);
      uint32_t le = load_le32(e + off), re = load_le32(e + off + 4);
      uint32_t sa0 = la, sa1 = ra, sb0 = lb, sb1 = rb, sd0 = ld, sd1 = rd, se0 = le, se1 = re;
      decrypt_words(w, la, ra);
      decrypt_words(w, lb, rb);
      decrypt_words(w, ld, rd);
      decrypt_words(w, le, re);
      store_le32(a + off, la ^ pa0), store_le32(a + off + 4, ra ^ pa1);
      store_le32(b + off, lb ^ pb0), store_le32(b + off + 4, rb ^ pb1);
      store_le32(d + off, ld ^ pd0), store_le32(d + off + 4, rd ^ pd1);
      store_le32(e + off, le ^ pe0), store_le32(e + off + 4, re ^ pe1);
      pa0 = sa0, pa1 = sa1, pb0 = sb0, pb1 = sb1, pd0 = sd0, pd1 = sd1, pe0 = se0, pe1 = se1;
    }
  }
  for (; c < count; c++) {
    uint8_t* a = chunks + c * kCipherChunk;
    uint32_t p0 = c0, p1 = c1;
    for (int off = 0; off < kCipherChunk; off += 8) {
      uint32_t l = load_le32(a + off), r = load_le32(a + off + 4);
      uint32_t s0 = l, s1 = r;
      decrypt_words(w, l, r);
      store_le32(a + off, l ^ p0), store_le32(a + off + 4, r ^ p1);
      p0 = s0, p1 = s1;
    }
  }
}

CipherView CipherInspect() {
  return CipherView{g_cipher.keyed.table, g_cipher.keyed.c0, g_cipher.keyed.c1, g_cipher.work};
}
