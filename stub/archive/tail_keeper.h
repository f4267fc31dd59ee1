// An output for decoding an entry without writing it: it keeps only the
// byte count and the last 64 bytes, enough to read an encrypted file's
// tail. Open it with arc_open_sink(keep_tail, &keeper).
#pragma once

#include <stdint.h>
#include <string.h>

#include "cipher/format.h"

struct TailKeeper {
  uint8_t tail[kTailSize];
  uint64_t total;
};

static inline bool keep_tail(void* ctx, const void* data, uint32_t n) {
  TailKeeper* k = (TailKeeper*)ctx;
  const uint8_t* p = (const uint8_t*)data;
  if (n >= (uint32_t)kTailSize) {
    memcpy(k->tail, p + n - kTailSize, kTailSize);
  } else {
    memmove(k->tail, k->tail + n, kTailSize - n);
    memcpy(k->tail + kTailSize - n, p, n);
  }
  k->total += n;
  return true;
}
