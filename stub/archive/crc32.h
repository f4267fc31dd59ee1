// CRC-32 (reflected, polynomial 0xEDB88320, register preset to all ones and
// complemented at the end) over the stored bytes of an entry. The table is
// built at run time, once per process.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Builds the table if it is not built yet; false when memory is short.
bool crc_table_build();
void crc_table_free();
bool crc_table_ready();

// Both assume a built table (crc_table_build() returned true).
uint32_t crc_add_byte(uint32_t reg, uint8_t byte);
uint32_t crc_add_block(uint32_t reg, const uint8_t* bytes, size_t count);
