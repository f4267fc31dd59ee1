// CRC-32 for the archive writer: the same register as the stub's CRC
// (reflected, polynomial 0xEDB88320, preset to all ones by the caller and
// complemented at the end), eight bytes per step, so that checksumming does
// not bound the archive's writing speed.
#pragma once

#include <stddef.h>
#include <stdint.h>

uint32_t crc_slice_add(uint32_t reg, const uint8_t* data, size_t n);

// The finished CRC-32 of a whole buffer.
inline uint32_t crc_slice_of(const uint8_t* data, size_t n) {
  return ~crc_slice_add(0xFFFFFFFFu, data, n);
}
