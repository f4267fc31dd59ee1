// The Crushed decoder: an LZ77 stream over a 4096-byte window with canonical
// Huffman codes sent at the head of every block. One decoder per process.
//
// The decoder takes stored bytes from a byte source, never more than the
// entry's compressed size, and folds every byte it takes into its CRC-32
// register. It may read ahead of the bytes it has taken; crushed_unread()
// tells how many, so that the caller can give them back to its source.
#pragma once

#include <stdint.h>

#include "stub/archive/entry.h"

// The stream's alphabets and limits, which the builder's encoder shares.
constexpr uint32_t kCrushedWindow = 4096;     // a match reaches this far back
constexpr uint32_t kCrushedMinMatch = 3;
constexpr uint32_t kCrushedMaxMatch = 256;
constexpr uint32_t kCrushedLitLen = 510;      // literals 0..255, then lengths 3..256
constexpr uint32_t kCrushedPosSlots = 13;     // position slots of a match distance
constexpr uint32_t kCrushedCodeLen = 19;      // the code that sends code lengths
constexpr uint32_t kCrushedMaxCodeBits = 16;  // longest code

// Reads up to max bytes into buf; returns the count (less only at the end of
// the source or on an error).
typedef uint32_t (*CrushedRead)(void* ctx, uint8_t* buf, uint32_t max);

struct CrushedSource {
  CrushedRead read;
  void* ctx;
};

// Starts an entry of compressed_size stored bytes: takes the lookup storage
// if it is not held yet (CX_BADMEM when that fails), resets the bit reader
// (taking the first stored bytes) and the block and match state. 0 on success.
int crushed_reset(const CrushedSource& source, uint32_t compressed_size);

// Writes exactly count (1..4096) decoded bytes to window[0..count-1]. Every
// call of an entry but the last passes 4096. First sends EV_EXTRACTING with
// the bytes produced so far to `progress`, when it is not null. Returns 0, or
// CX_BADCRC when the stream is found damaged (the entry ends there).
int crushed_produce(EntryInfo* entry, uint32_t count, uint8_t* window, Handler progress);

// The CRC-32 register over the bytes taken so far (preset to all ones at
// reset, not yet complemented).
uint32_t crushed_crc();

// Bytes read from the source but not taken by the bit reader.
uint32_t crushed_unread();

// Stored bytes taken by the bit reader so far (at most the compressed size;
// those the source could not deliver count too, as 0xFF). After an entry
// that ended with CX_BADCRC, compressed_size - crushed_taken() bytes of it
// still lie ahead of the bytes taken.
uint32_t crushed_taken();

// Gives back the lookup storage (the engine calls this when it stops).
void crushed_release();
