// The Crushed decoder: LZ77 over a 4096-byte window, tokens coded with
// canonical Huffman codes that every block sends at its head.
//
// Stream layout, bits read from the most significant bit of each byte down:
//   block   = count:16  code-length code  literal/length code  position code
//             then `count` literal/length symbols, each match symbol followed
//             by its position code and extra bits
//   symbols = 0..255 literal bytes, 256..509 matches of length symbol - 253
//   slots   = 0: distance 1; J >= 1: distance 2^(J-1) + 1 + extra:J-1
// Blocks follow each other without alignment and there is no end code: the
// caller asks for exactly the entry's original size.
//
// Bit reader. Which stored bytes an entry has taken is defined by reading
// byte at a time with 32 bits of look-ahead: a stored byte is taken as soon
// as fewer than 32 bits would be left ahead of the next bit, so after c bits
// have been consumed ceil((c + 32) / 8) bytes are taken, never more than the
// compressed size. Those bytes, and only those, go into the CRC register,
// and the archive is left just behind them. The reader here keeps a 64-bit
// buffer filled from a 4 KiB input buffer, eight bytes at a time where it
// can, and reads ahead of that count; it folds into the CRC exactly the bytes
// the count says, and crushed_unread() reports those read beyond it so the
// caller can seek back. Past the compressed size the stream reads as
// zero bits; a source that comes up short makes the rest of the stored bytes
// read as 0xFF (they count in the CRC, as a failed byte read would).
//
// Damaged streams. A stream the encoder never writes ends the entry with
// CX_BADCRC (sticky until the next reset; the rest of the window is zeroed):
//   - a block symbol count of 0,
//   - a count field above its alphabet (19, 510, 13),
//   - a single-symbol field outside its alphabet,
//   - a zero run that passes the end of the literal/length lengths,
//   - a code length above 16 (only the 3-bit unary form can say that),
//   - a set of lengths that over-fills the code space,
//   - a match that reaches before the entry's first byte.
// Under-full codes are valid: code space that no code covers reads as symbol
// 0 with symbol 0's length (possibly 0 bits). Lookup entries that no code of
// the block fills (when no code fits the direct lookup) are cleared as well,
// so a block never decodes through entries an earlier block left and the
// result never depends on earlier input.
#include "stub/archive/crushed.h"

#include <stdlib.h>
#include <string.h>

#include "stub/archive/crc32.h"

namespace {

constexpr uint32_t kLitLen = kCrushedLitLen;
constexpr uint32_t kCodeLen = kCrushedCodeLen;
constexpr uint32_t kPos = kCrushedPosSlots;
constexpr uint32_t kLitBits = 12;     // direct lookup width, literal/length
constexpr uint32_t kShortBits = 8;    // direct lookup width, the other two
constexpr uint32_t kMaxCode = kCrushedMaxCodeBits;
constexpr uint32_t kNodes = 2 * kLitLen - 1;
constexpr uint32_t kInBuf = 4096;
constexpr uint32_t kWinMask = kCrushedWindow - 1;

// Lookup entries: symbol (or tree node, when >= the alphabet size) in the low
// 16 bits, the symbol's code length above. Tree nodes are numbered from the
// alphabet size upward, so the three codes share the left/right arrays.
constexpr uint32_t kLenShift = 16;

struct Decoder {
  // Bit reader: the next stream bit is bit 63 of `bits`; `nbits` are valid.
  // Bits below them are zero or the true following stream bits.
  uint64_t bits;
  uint32_t nbits;
  const uint8_t* in_next;  // next byte of inbuf to enter `bits`
  const uint8_t* in_end;
  uint64_t in_base;        // stream offset of inbuf[0]
  uint64_t zeros;          // zero bytes fed in after the stored bytes ran out
  uint32_t size;           // compressed size
  uint32_t requested;      // stored bytes fetched (read or 0xFF-filled)
  uint32_t got;            // bytes the source really delivered
  bool failed;             // the source came up short
  CrushedSource src;

  uint32_t crc;            // CRC register over stream bytes [0, crc_pos)
  uint64_t crc_pos;

  uint32_t block_left;     // literal/length symbols left in the block
  uint32_t match_left;     // bytes of a match cut by the end of a chunk
  uint32_t match_src;
  uint64_t produced;       // bytes produced in this entry
  int status;              // 0, or CX_BADCRC once the stream proved damaged

  uint32_t* litlen_lookup;  // 4096 entries, heap, kept across entries
  uint32_t short_lookup[1u << kShortBits];
  uint8_t litlen_len[kLitLen];
  uint8_t short_len[kCodeLen];
  uint16_t left[kNodes], right[kNodes];
  uint8_t inbuf[kInBuf];
};

Decoder g_dec;

inline uint64_t load_be64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Stored bytes taken by now: enough for the bits consumed and 32 bits of
// look-ahead, at most the compressed size.
uint64_t bytes_taken(const Decoder& d) {
  uint64_t loaded = d.in_base + (uint64_t)(d.in_next - d.inbuf) + d.zeros;
  uint64_t t = (loaded * 8 - d.nbits + 32 + 7) / 8;
  return t < d.size ? t : d.size;
}

// Folds the taken bytes that are still in the input buffer into the CRC.
void fold_crc(Decoder& d) {
  uint64_t target = bytes_taken(d);
  uint64_t buffered = d.in_base + (uint64_t)(d.in_end - d.inbuf);
  if (target > buffered) target = buffered;
  if (target > d.crc_pos) {
    d.crc = crc_add_block(d.crc, d.inbuf + (d.crc_pos - d.in_base), (size_t)(target - d.crc_pos));
    d.crc_pos = target;
  }
}

// Called when every buffered byte has entered `bits`: keeps the few bytes the
// CRC has not covered yet and fetches more stored bytes behind them.
void fill_input(Decoder& d) {
  fold_crc(d);
  uint32_t keep = (uint32_t)(d.in_base + (uint64_t)(d.in_end - d.inbuf) - d.crc_pos);
  memmove(d.inbuf, d.in_end - keep, keep);
  d.in_base = d.crc_pos;
  d.in_next = d.in_end = d.inbuf + keep;
  uint32_t want = kInBuf - keep;
  if (want > d.size - d.requested) want = d.size - d.requested;
  if (want == 0) return;
  uint8_t* dst = d.inbuf + keep;
  uint32_t n = 0;
  if (!d.failed) {
    n = d.src.read ? d.src.read(d.src.ctx, dst, want) : 0;
    if (n > want) n = want;
    d.got += n;
    if (n < want) d.failed = true;
  }
  memset(dst + n, 0xFF, want - n);
  d.requested += want;
  d.in_end += want;
}

// Tops `bits` up to at least 57 valid bits, byte by byte.
void refill_slow(Decoder& d) {
  while (d.nbits <= 56) {
    if (d.in_next == d.in_end && d.requested < d.size) fill_input(d);
    uint8_t b = 0;
    if (d.in_next < d.in_end)
      b = *d.in_next++;
    else
      d.zeros++;
    d.bits |= (uint64_t)b << (56 - d.nbits);
    d.nbits += 8;
  }
}

inline void ensure(Decoder& d, uint32_t n) {
  if (d.nbits < n) refill_slow(d);
}

inline void consume(Decoder& d, uint32_t n) {
  d.bits <<= n;
  d.nbits -= n;
}

// take_bits: the next n (0..16) bits as a number. The double shift keeps
// n = 0 defined (it yields 0).
uint32_t take_bits(Decoder& d, uint32_t n) {
  ensure(d, 32);
  uint32_t v = (uint32_t)((d.bits >> 1) >> (63 - n));
  consume(d, n);
  return v;
}

bool new_node(uint32_t* next) {
  if (*next >= kNodes) return false;
  g_dec.left[*next] = g_dec.right[*next] = 0;
  (*next)++;
  return true;
}

// build_lookup: canonical code from `lengths` into a direct lookup of
// 2^width entries, with a tree below the entries of longer codes. False for
// an over-full code.
bool build_lookup(uint32_t symbols, const uint8_t* lengths, uint32_t width, uint32_t* lookup) {
  Decoder& d = g_dec;
  uint32_t count[kMaxCode + 2] = {0};
  for (uint32_t s = 0; s < symbols; s++) count[lengths[s]]++;
  uint32_t start[kMaxCode + 2], weight[kMaxCode + 2];
  start[1] = 0;
  for (uint32_t len = 1; len <= kMaxCode; len++) start[len + 1] = start[len] + (count[len] << (kMaxCode - len));
  if (start[kMaxCode + 1] > (1u << kMaxCode)) return false;
  for (uint32_t len = 1; len <= width; len++) {
    start[len] >>= kMaxCode - width;
    weight[len] = 1u << (width - len);
  }
  for (uint32_t len = width + 1; len <= kMaxCode; len++) weight[len] = 1u << (kMaxCode - len);

  uint32_t k = start[width + 1] >> (kMaxCode - width);
  uint32_t zero = (uint32_t)lengths[0] << kLenShift;
  for (uint32_t i = k; i < (1u << width); i++) lookup[i] = zero;

  uint32_t next = symbols;
  uint32_t tree_bit = 1u << (kMaxCode - 1 - width);
  for (uint32_t s = 0; s < symbols; s++) {
    uint32_t len = lengths[s];
    if (len == 0) continue;
    uint32_t end = start[len] + weight[len];
    if (len <= width) {
      uint32_t e = s | len << kLenShift;
      for (uint32_t i = start[len]; i < end; i++) lookup[i] = e;
    } else {
      uint32_t code = start[len];
      uint32_t* root = &lookup[code >> (kMaxCode - width)];
      if ((*root & 0xFFFF) == 0) {
        *root = next;
        if (!new_node(&next)) return false;
      }
      uint32_t node = *root & 0xFFFF;
      uint16_t* place = (code & tree_bit) ? &d.right[node] : &d.left[node];
      code <<= 1;
      for (uint32_t step = width + 1; step < len; step++) {
        if (*place == 0) {
          *place = (uint16_t)next;
          if (!new_node(&next)) return false;
        }
        node = *place;
        place = (code & tree_bit) ? &d.right[node] : &d.left[node];
        code <<= 1;
      }
      *place = (uint16_t)s;
    }
    start[len] = end;
  }
  return true;
}

// Follows the tree below a lookup entry; `bit` is the position in `bits` of
// the first bit past the direct lookup.
inline uint32_t walk_tree(uint64_t bits, uint32_t sym, uint32_t symbols, int bit) {
  const Decoder& d = g_dec;
  while (sym >= symbols) {
    sym = ((bits >> bit) & 1) ? d.right[sym] : d.left[sym];
    bit--;
  }
  return sym;
}

// load_short_code: the code-length code (count 19, width 5, zero run after
// the third length) or the position code (count 13, width 4, none) into the
// short lengths and the short lookup.
bool load_short_code(uint32_t count, uint32_t width, uint32_t special) {
  Decoder& d = g_dec;
  uint32_t n = take_bits(d, width);
  if (n == 0) {
    uint32_t s = take_bits(d, width);
    if (s >= count) return false;
    memset(d.short_len, 0, sizeof d.short_len);
    for (uint32_t& e : d.short_lookup) e = s;
    return true;
  }
  if (n > count) return false;
  uint32_t i = 0;
  while (i < n) {
    ensure(d, 32);
    uint32_t len = (uint32_t)(d.bits >> 61);
    if (len < 7) {
      consume(d, 3);
    } else {
      // 7 and up: three 1 bits, one more 1 bit per step, a closing 0 bit.
      uint64_t rest = d.bits << 3;
      while (rest >> 63) {
        if (++len > kMaxCode) return false;
        rest <<= 1;
      }
      consume(d, len - 3);
    }
    d.short_len[i++] = (uint8_t)len;
    if (i == special) {
      uint32_t z = take_bits(d, 2);
      while (z--) d.short_len[i++] = 0;
    }
  }
  while (i < count) d.short_len[i++] = 0;
  return build_lookup(count, d.short_len, kShortBits, d.short_lookup);
}

// load_symbol_code: the literal/length lengths, coded with the code-length
// code, into the literal/length lookup.
bool load_symbol_code() {
  Decoder& d = g_dec;
  uint32_t n = take_bits(d, 9);
  if (n == 0) {
    uint32_t s = take_bits(d, 9);
    if (s >= kLitLen) return false;
    memset(d.litlen_len, 0, sizeof d.litlen_len);
    for (uint32_t i = 0; i < (1u << kLitBits); i++) d.litlen_lookup[i] = s;
    return true;
  }
  if (n > kLitLen) return false;
  uint32_t i = 0;
  while (i < n) {
    ensure(d, 32);
    uint32_t t = d.short_lookup[d.bits >> (64 - kShortBits)] & 0xFFFF;
    t = walk_tree(d.bits, t, kCodeLen, 63 - kShortBits);
    consume(d, d.short_len[t]);
    uint32_t run;
    if (t == 0) {
      run = 1;
    } else if (t == 1) {
      run = take_bits(d, 4) + 3;
    } else if (t == 2) {
      run = take_bits(d, 9) + 20;
    } else {
      d.litlen_len[i++] = (uint8_t)(t - 2);
      continue;
    }
    if (run > kLitLen - i) return false;
    memset(d.litlen_len + i, 0, run);
    i += run;
  }
  memset(d.litlen_len + i, 0, kLitLen - i);
  return build_lookup(kLitLen, d.litlen_len, kLitBits, d.litlen_lookup);
}

// The block header: symbol count and the three codes.
bool read_block_header() {
  Decoder& d = g_dec;
  d.block_left = take_bits(d, 16);
  if (d.block_left == 0) return false;
  return load_short_code(kCodeLen, 5, 3) && load_symbol_code() && load_short_code(kPos, 4, 0);
}

// Copies n bytes inside the window from index src (taken modulo 4096) to
// index dst, in stream order: a source that overlaps the destination repeats
// the bytes just written. dst + n never passes the window's end.
inline void copy_match(uint8_t* w, uint32_t dst, uint32_t src, uint32_t n) {
  while (n) {
    uint32_t run = n;
    if (run > kCrushedWindow - src) run = kCrushedWindow - src;  // source wraps
    uint32_t dist = dst - src;  // meaningful when src < dst
    if (src < dst && dist < run) {
      // Overlapping: the source is periodic with period dist; double it.
      if (dist == 1) {
        memset(w + dst, w[src], run);
      } else {
        // After `done` bytes (a multiple of dist), w[src .. dst + done) is
        // one periodic run, so its head can be copied again behind it.
        uint32_t done = 0;
        while (done < run) {
          uint32_t k = run - done < dist + done ? run - done : dist + done;
          memcpy(w + dst + done, w + src, k);
          done += k;
        }
      }
    } else {
      memmove(w + dst, w + src, run);
    }
    dst += run;
    src = (src + run) & kWinMask;
    n -= run;
  }
}

}  // namespace

int crushed_reset(const CrushedSource& source, uint32_t compressed_size) {
  Decoder& d = g_dec;
  if (!crc_table_build()) return CX_BADMEM;
  if (!d.litlen_lookup) {
    d.litlen_lookup = (uint32_t*)malloc((1u << kLitBits) * sizeof(uint32_t));
    if (!d.litlen_lookup) return CX_BADMEM;
  }
  d.bits = 0;
  d.nbits = 0;
  d.in_next = d.in_end = d.inbuf;
  d.in_base = 0;
  d.zeros = 0;
  d.size = compressed_size;
  d.requested = d.got = 0;
  d.failed = false;
  d.src = source;
  d.crc = 0xFFFFFFFFu;
  d.crc_pos = 0;
  d.block_left = 0;
  d.match_left = 0;
  d.match_src = 0;
  d.produced = 0;
  d.status = 0;
  // Starting takes the first 32 bits of look-ahead: up to four stored bytes
  // count as taken before any bit is consumed.
  refill_slow(d);
  return 0;
}

int crushed_produce(EntryInfo* entry, uint32_t count, uint8_t* window, Handler progress) {
  Decoder& d = g_dec;
  if (progress) progress(entry, EV_EXTRACTING, (int32_t)(uint32_t)d.produced);
  if (count > kCrushedWindow) count = kCrushedWindow;  // never past the window
  uint32_t r = 0;
  if (d.status) goto fail;

  // A match cut off by the end of the previous chunk.
  if (d.match_left) {
    uint32_t n = d.match_left < count ? d.match_left : count;
    copy_match(window, 0, d.match_src, n);
    d.match_src = (d.match_src + n) & kWinMask;
    d.match_left -= n;
    r = n;
  }

  {
    const uint32_t* litlen = d.litlen_lookup;
    const uint32_t* shortl = d.short_lookup;
    uint64_t bits = d.bits;
    uint32_t nbits = d.nbits;
    const uint8_t* in_next = d.in_next;
    const uint8_t* in_end = d.in_end;
    uint32_t block_left = d.block_left;
#define SAVE_STATE() (d.bits = bits, d.nbits = nbits, d.in_next = in_next, d.block_left = block_left)
#define LOAD_STATE() (bits = d.bits, nbits = d.nbits, in_next = d.in_next, in_end = d.in_end, block_left = d.block_left)

    while (r < count) {
      if (nbits < 56) {
        if (in_end - in_next >= 8) {
          bits |= load_be64(in_next) >> nbits;
          in_next += (63 - nbits) >> 3;
          nbits |= 56;
        } else {
          SAVE_STATE();
          refill_slow(d);
          LOAD_STATE();
        }
      }
      if (block_left == 0) {
        SAVE_STATE();
        bool ok = read_block_header();
        LOAD_STATE();
        if (!ok) goto fail;
        continue;
      }
      block_left--;

      // next_symbol
      uint32_t e = litlen[bits >> (64 - kLitBits)];
      uint32_t sym = e & 0xFFFF, len = e >> kLenShift;
      if (sym >= kLitLen) {
        sym = walk_tree(bits, sym, kLitLen, 63 - kLitBits);
        len = d.litlen_len[sym];
      }
      bits <<= len;
      nbits -= len;
      if (sym < 256) {
        window[r++] = (uint8_t)sym;
        continue;
      }

      // A match: next_offset, then the copy.
      uint32_t length = sym - 253;
      e = shortl[bits >> (64 - kShortBits)];
      uint32_t slot = e & 0xFFFF;
      len = e >> kLenShift;
      if (slot >= kPos) {
        slot = walk_tree(bits, slot, kPos, 63 - kShortBits);
        len = d.short_len[slot];
      }
      bits <<= len;
      nbits -= len;
      uint32_t dist = 1;
      if (slot) {
        uint32_t extra = slot - 1;
        dist += (1u << extra) + (uint32_t)((bits >> 1) >> (63 - extra));
        bits <<= extra;
        nbits -= extra;
      }
      if (dist > d.produced + r) {
        SAVE_STATE();
        goto fail;
      }
      uint32_t src = (r - dist) & kWinMask;
      uint32_t n = count - r < length ? count - r : length;
      copy_match(window, r, src, n);
      r += n;
      if (n < length) {
        d.match_left = length - n;
        d.match_src = (src + n) & kWinMask;
      }
    }
    SAVE_STATE();
#undef SAVE_STATE
#undef LOAD_STATE
  }
  d.produced += count;
  ensure(d, 32);  // the 32 bits of look-ahead that bytes_taken counts
  return 0;

fail:
  d.status = CX_BADCRC;
  memset(window + r, 0, count - r);
  d.produced += count;
  ensure(d, 32);
  return d.status;
}

uint32_t crushed_crc() {
  fold_crc(g_dec);
  return g_dec.crc;
}

uint32_t crushed_unread() {
  const Decoder& d = g_dec;
  uint64_t taken = bytes_taken(d);
  return taken >= d.got ? 0 : (uint32_t)(d.got - taken);
}

uint32_t crushed_taken() { return (uint32_t)bytes_taken(g_dec); }

void crushed_release() {
  free(g_dec.litlen_lookup);
  g_dec.litlen_lookup = nullptr;
}
