// The bytes of the export layout that the builder writes itself: the
// preamble between the stub image and the archive.
// TODO(layout): use the shared layout header
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint8_t kPreambleSignature[4] = {0x67, 0x57, 0x04, 0x02};
constexpr size_t kPreambleSize = 12;
// Offsets inside the preamble: the entry sizes' sum, then the lengths of
// the destination text and of the message text (both 0: neither is written).
constexpr size_t kPreambleSizeSum = 4;
constexpr size_t kPreambleDestinationLength = 8;
constexpr size_t kPreambleMessageLength = 10;
// The entry signature 67 57 04 01 read as a little-endian number: a sum of
// this value would make the preamble hold an entry signature.
constexpr uint32_t kEntrySignatureValue = 0x01045767;
