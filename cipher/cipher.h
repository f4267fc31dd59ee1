// The block cipher shared by both programs: 64-bit blocks, four Feistel
// rounds, every key word a 32-bit window into one 260-byte key table.
//
// One engine state per program. Operations are not reentrant.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int kCipherBlock = 8;
constexpr int kCipherChunk = 512;
constexpr int kCipherWorkArea = 32768;

constexpr int kCipherTableBytes = 260;
constexpr int kCipherTableWords = kCipherTableBytes - 3;  // T(0) .. T(256)

// What a key makes of the engine: the key table, its words unpacked, and
// the chaining words.
struct CipherSchedule {
  uint8_t table[kCipherTableBytes];
  uint32_t words[kCipherTableWords];  // T(k), valid once the table is final
  uint32_t c0, c1;
};

// Builds the key table and the chaining words from a key of 4 to 256 bytes.
void CipherSetKey(const uint8_t* key, uint16_t length);
// A key used again and again is set once, its schedule kept and put back:
// the engine is then as CipherSetKey of that key left it.
void CipherSaveSchedule(CipherSchedule* out);
void CipherLoadSchedule(const CipherSchedule& in);

// One 8-byte block in place, with the key table last set.
void EncryptBlock(uint8_t* block);
void DecryptBlock(uint8_t* block);

// Sets the key, then en/deciphers `length` (at most 32768) bytes block by
// block through the engine's persistent work area. A partial last block
// takes the work-area bytes behind the data, as the previous buffer
// operation left them. data and out may be the same memory.
void EncryptBuffer(const uint8_t* data, uint8_t* out, const uint8_t* key, uint16_t length,
                   uint16_t key_length);
void DecryptBuffer(const uint8_t* data, uint8_t* out, const uint8_t* key, uint16_t length,
                   uint16_t key_length);

// One 512-byte chunk in place, 64 blocks chained from the chaining words.
void EncryptChunk(uint8_t* chunk);
void DecryptChunk(uint8_t* chunk);

// `count` consecutive 512-byte chunks in place; the same result as one
// EncryptChunk/DecryptChunk per chunk, computed several chunks at a time.
void EncryptChunks(uint8_t* chunks, size_t count);
void DecryptChunks(uint8_t* chunks, size_t count);

// Read-only views of the engine state, for tests and the self-test.
struct CipherView {
  const uint8_t* key_table;  // 260 bytes
  uint32_t c0, c1;           // chaining words
  const uint8_t* work_area;  // 32768 bytes
};
CipherView CipherInspect();
