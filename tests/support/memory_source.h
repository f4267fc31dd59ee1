// Stored bytes for the Crushed decoder from memory, as the engine feeds it
// from the archive: tests, benchmarks and fuzz targets share it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "stub/archive/crushed.h"

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;  // bytes handed out so far

  CrushedSource source() { return CrushedSource{read, this}; }

  static uint32_t read(void* ctx, uint8_t* buf, uint32_t max) {
    MemorySource* m = (MemorySource*)ctx;
    size_t n = m->size - m->pos < max ? m->size - m->pos : max;
    memcpy(buf, m->data + m->pos, n);
    m->pos += n;
    return (uint32_t)n;
  }
};
