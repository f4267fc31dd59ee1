// The Crushed decoder on arbitrary streams and sizes.
//
// Input: 4 header bytes, then the stored bytes.
//   bytes 0..2  original_size, little-endian, 18 bits (up to 256 KiB)
//   byte  3     compressed_size relative to the stored bytes given: the
//               signed value times 16 is added (clamped at 0), so that sizes
//               shorter than the data, and longer ones whose missing bytes
//               the source cannot deliver (they read as 0xFF), both occur.
// Checked beyond memory safety (ASan, UBSan): every chunk call returns 0 or
// CX_BADCRC and stays failed once failed; the decoder never asks the source
// for bytes past compressed_size; the CRC covers exactly the bytes taken
// (with 0xFF for those the source did not have), and those never exceed
// compressed_size.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "stub/archive/crc32.h"
#include "stub/archive/crushed.h"
#include "tests/support/memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t original = (data[0] | data[1] << 8 | data[2] << 16) & 0x3FFFF;
  int64_t compressed = (int64_t)(size - 4) + (int8_t)data[3] * 16;
  if (compressed < 0) compressed = 0;
  MemorySource src{data + 4, size - 4};
  if (!crc_table_build()) abort();
  if (crushed_reset(src.source(), (uint32_t)compressed) != 0) abort();

  uint8_t* window = (uint8_t*)malloc(kCrushedWindow);
  int status = 0;
  for (uint32_t left = original; left > 0;) {
    uint32_t n = left < kCrushedWindow ? left : kCrushedWindow;
    int st = crushed_produce(nullptr, n, window, nullptr);
    if (st != 0 && st != CX_BADCRC) abort();
    if (status && !st) abort();  // a failed entry stays failed
    status = st;
    left -= n;
  }
  free(window);

  if (src.pos > (uint64_t)compressed) abort();
  uint64_t taken = crushed_taken();
  if (taken > (uint64_t)compressed) abort();
  uint64_t delivered = taken < src.pos ? taken : src.pos;
  if (crushed_unread() != src.pos - delivered) abort();
  uint32_t crc = crc_add_block(0xFFFFFFFFu, src.data, (size_t)delivered);
  for (uint64_t k = delivered; k < taken; k++) crc = crc_add_byte(crc, 0xFF);
  if (crushed_crc() != crc) abort();
  return 0;
}
