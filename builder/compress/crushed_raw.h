// The raw path, for ciphertext and other data that looks like noise: a
// segment whose bytes outside repeated 512-byte chunks are noise goes out
// without a match search, at close to memory speed. Its literals use a fixed
// code in which bytes 0..253 have 8-bit codes equal to their value, so they
// leave eight at a time, and each whole chunk that repeats one 512..4096
// bytes back (equal plaintext chunks of an encrypted file) goes out as two
// matches of 256.
#pragma once

#include <memory>
#include <vector>

#include "builder/compress/crushed_match.h"

namespace crushed {

struct RawCoder {
  // Whether in.buf[a, b) is to be coded raw: the pieces that do not repeat
  // (every fourth one is enough) are noise, as CrushDecision judges it.
  // Notes the repeats for emit().
  bool is_raw(const Input& in, uint32_t a, uint32_t b);
  // Sends in.buf[a, b) as raw blocks, after is_raw() said so for it; the
  // symbols collected before go out first, as a block of their own.
  void emit(const Input& in, uint32_t a, uint32_t b, BlockWriter& out);

 private:
  const Code& flat_code(bool with_matches);

  std::vector<uint16_t> rep;       // per piece of the segment: repeat distance, or 0
  std::unique_ptr<Code> flat[2];   // the fixed code, without and with the match symbol
};

}  // namespace crushed
