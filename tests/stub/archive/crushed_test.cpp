// The Crushed decoder and the CRC-32: worked streams, hand-built streams that
// reach the decoder's corners (single-symbol codes, long codes, the zero-run
// field, extreme matches, chunk boundaries, exhausted input), damaged streams,
// and the exact byte accounting towards the archive (CRC and read-ahead).
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "stub/archive/crc32.h"
#include "stub/archive/crushed.h"
#include "support/test_util.h"

namespace {

using testutil::Bytes;

// Bit-at-a-time CRC-32, independent of the table code.
uint32_t crc_reference(const uint8_t* p, size_t n) {
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    reg ^= p[i];
    for (int k = 0; k < 8; k++) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
  }
  return ~reg;
}

// ---------------------------------------------------------------------------
// A memory byte source that records what the decoder asked for.
struct Source {
  Bytes data;
  size_t pos = 0;
  size_t fail_at = SIZE_MAX;  // reads return nothing from this offset on
  uint32_t calls = 0;

  static uint32_t read(void* ctx, uint8_t* buf, uint32_t max) {
    Source* s = (Source*)ctx;
    s->calls++;
    size_t end = std::min({s->data.size(), s->fail_at, s->pos + max});
    uint32_t n = end > s->pos ? (uint32_t)(end - s->pos) : 0;
    memcpy(buf, s->data.data() + s->pos, n);
    s->pos += n;
    return n;
  }
  CrushedSource source() { return CrushedSource{&Source::read, this}; }
};

struct Decoded {
  Bytes out;
  int status = 0;
  uint32_t crc = 0;    // complemented, as the engine compares it
  size_t position = 0; // where the archive stands after seeking back
  std::vector<int32_t> events;
};

int record_event(EntryInfo* e, int32_t event, int32_t value) {
  EXPECT_EQ(event, EV_EXTRACTING);
  ((std::vector<int32_t>*)e->extra)->push_back(value);
  return 0;
}

// Decodes one entry the way the engine does: chunks of 4096 bytes (or
// `chunk`, to test other splits) until original_size bytes are out.
Decoded decode(Source& src, uint32_t compressed_size, uint32_t original_size, uint32_t chunk = 4096) {
  Decoded d;
  EXPECT_TRUE(crc_table_build());
  EXPECT_EQ(crushed_reset(src.source(), compressed_size), 0);
  EntryInfo entry{};
  entry.extra = (uint8_t*)&d.events;
  uint8_t window[kCrushedWindow];
  uint32_t remaining = original_size;
  while (remaining > 0) {
    uint32_t n = std::min(remaining, chunk);
    int st = crushed_produce(&entry, n, window, record_event);
    d.out.insert(d.out.end(), window, window + n);
    if (st != 0) {
      d.status = st;
      break;
    }
    remaining -= n;
  }
  d.crc = ~crushed_crc();
  d.position = src.pos - crushed_unread();
  return d;
}

Decoded decode(const Bytes& stream, uint32_t original_size, uint32_t chunk = 4096) {
  Source src{stream};
  return decode(src, (uint32_t)stream.size(), original_size, chunk);
}

// ---------------------------------------------------------------------------
// Hand-built streams: an MSB-first bit writer and the header forms.
struct Stream {
  Bytes out;
  uint32_t acc = 0;
  int n = 0;
  uint64_t bits = 0;

  void put(uint32_t v, int width) {
    for (int i = width - 1; i >= 0; i--) {
      acc = acc << 1 | ((v >> i) & 1);
      bits++;
      if (++n == 8) out.push_back((uint8_t)acc), acc = 0, n = 0;
    }
  }
  Bytes bytes() const {
    Bytes r = out;
    if (n) r.push_back((uint8_t)(acc << (8 - n)));
    return r;
  }
};

struct Code {
  std::vector<int> len;
  std::vector<uint32_t> code;
  explicit Code(std::vector<int> lengths) : len(std::move(lengths)), code(len.size()) {
    int count[18] = {0};
    for (int l : len) count[l]++;
    count[0] = 0;
    uint32_t next[18] = {0}, c = 0;
    for (int l = 1; l <= 16; l++) next[l] = c = (c + count[l - 1]) << 1;
    for (size_t s = 0; s < len.size(); s++)
      if (len[s]) code[s] = next[len[s]]++;
  }
  void put(Stream& s, int sym) const { s.put(code[sym], len[sym]); }
};

// A short code (code-length or position code) sent with its count field;
// `sent` are the lengths as sent, `zero_run` the 2-bit field after the third
// (code-length code only). Returns the code the decoder will hold.
// The count field covers the zero run too: it is the index past the last
// length sent.
Code short_code(Stream& s, int width, int alphabet, const std::vector<int>& sent, int zero_run = -1) {
  bool has_run = zero_run >= 0 && sent.size() >= 3;
  s.put((uint32_t)sent.size() + (has_run ? zero_run : 0), width);
  std::vector<int> full;
  for (size_t i = 0; i < sent.size(); i++) {
    int l = sent[i];
    if (l < 7)
      s.put((uint32_t)l, 3);
    else
      s.put(((1u << (l - 3)) - 1) << 1, l - 3);  // l-4 ones, then a 0
    full.push_back(l);
    if (i == 2 && has_run) {
      s.put((uint32_t)zero_run, 2);
      full.insert(full.end(), zero_run, 0);
    }
  }
  full.resize(alphabet, 0);
  return Code(full);
}

// The single-symbol form: count 0, then the symbol.
void single(Stream& s, int width, int symbol) {
  s.put(0, width);
  s.put((uint32_t)symbol, width);
}

// Literal/length lengths sent as code-length symbols: {T, extra}.
struct Item {
  int t, extra;
};
Code symbol_code(Stream& s, const Code& cl, int count, const std::vector<Item>& items) {
  s.put((uint32_t)count, 9);
  std::vector<int> full;
  for (const Item& it : items) {
    cl.put(s, it.t);
    if (it.t == 0) full.push_back(0);
    if (it.t == 1) s.put((uint32_t)it.extra, 4), full.insert(full.end(), it.extra + 3, 0);
    if (it.t == 2) s.put((uint32_t)it.extra, 9), full.insert(full.end(), it.extra + 20, 0);
    if (it.t >= 3) full.push_back(it.t - 2);
  }
  full.resize(510, 0);
  return Code(full);
}

// A code-length code in which every symbol has a code (7 x 4 bits, 12 x 5
// bits, under-full), so that any literal/length length can be sent directly.
Code flat_cl(Stream& s) {
  std::vector<int> l(19, 5);
  l[0] = l[1] = l[2] = l[3] = l[4] = l[5] = l[6] = 4;  // 7/16 + 12/32 < 1
  return short_code(s, 5, 19, l, 0);
}
Code direct_symbol_code(Stream& s, const Code& cl, const std::vector<int>& lens) {
  int count = 0;
  for (int i = 0; i < (int)lens.size(); i++)
    if (lens[i]) count = i + 1;
  std::vector<Item> items;
  for (int i = 0; i < count; i++) items.push_back({lens[i] ? lens[i] + 2 : 0, 0});
  return symbol_code(s, cl, count, items);
}

// Position slot and extra bits of a distance.
void put_distance(Stream& s, const Code& pos, uint32_t dist) {
  uint32_t v = dist - 1;
  int slot = 0;
  while ((v >> slot) != 0) slot++;  // v in [2^(slot-1), 2^slot)
  pos.put(s, slot);
  if (slot >= 2) s.put(v - (1u << (slot - 1)), slot - 1);
}

// ---------------------------------------------------------------------------

TEST(Crc32, MatchesTheReferenceForEveryLengthAndAlignment) {
  ASSERT_TRUE(crc_table_build());
  ASSERT_TRUE(crc_table_ready());
  const uint8_t check[] = "123456789";
  EXPECT_EQ(~crc_add_block(0xFFFFFFFFu, check, 9), 0xCBF43926u);
  EXPECT_EQ(crc_add_block(0x12345678u, check, 0), 0x12345678u);

  // Long blocks are folded as two halves side by side and combined.
  Bytes big = testutil::random_bytes(70000, 8);
  for (size_t n : {2047, 2048, 2049, 2079, 4096, 65537, 70000}) {
    uint32_t bytewise = 0x5A5A5A5Au;
    for (size_t i = 0; i < n; i++) bytewise = crc_add_byte(bytewise, big[i]);
    EXPECT_EQ(crc_add_block(0x5A5A5A5Au, big.data(), n), bytewise) << n;
  }

  Bytes data = testutil::random_bytes(100, 7);
  for (size_t off = 0; off < 8; off++)
    for (size_t n = 0; off + n <= data.size(); n++) {
      uint32_t bytewise = 0xFFFFFFFFu;
      for (size_t i = 0; i < n; i++) bytewise = crc_add_byte(bytewise, data[off + i]);
      ASSERT_EQ(~bytewise, crc_reference(data.data() + off, n)) << off << "+" << n;
      ASSERT_EQ(crc_add_block(0xFFFFFFFFu, data.data() + off, n), bytewise) << off << "+" << n;
    }
}

TEST(Crc32, TableCanBeFreedAndBuiltAgain) {
  ASSERT_TRUE(crc_table_build());
  crc_table_free();
  EXPECT_FALSE(crc_table_ready());
  crc_table_free();  // harmless when not built
  ASSERT_TRUE(crc_table_build());
  EXPECT_TRUE(crc_table_build());
  EXPECT_EQ(~crc_add_byte(0xFFFFFFFFu, 'a'), 0xE8B7BE43u);
}

TEST(CrushedDecoder, WorkedStreams) {
  struct Case {
    Bytes stream;
    std::string output;
  } cases[] = {
      {{0x00, 0x04, 0x00, 0x00, 0x04, 0x10, 0x00}, "AAAA"},
      {{0x00, 0x04, 0x28, 0x05, 0x30, 0x71, 0x37, 0x91, 0xD3, 0x00, 0x8D, 0x80}, "abcabcabcabc"},
  };
  for (const Case& c : cases) {
    Decoded d = decode(c.stream, (uint32_t)c.output.size());
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(std::string(d.out.begin(), d.out.end()), c.output);
    EXPECT_EQ(d.crc, crc_reference(c.stream.data(), c.stream.size()));
    EXPECT_EQ(d.position, c.stream.size());
    EXPECT_EQ(d.events, std::vector<int32_t>{0});
  }
}

struct Built {
  Bytes stream;
  Bytes expected;
  uint64_t bits = 0;  // stream length in bits, before the final fill
};

Built build(const std::function<void(Stream&, Bytes&)>& body) {
  Built b;
  Stream s;
  body(s, b.expected);
  b.stream = s.bytes();
  b.bits = s.bits;
  return b;
}

void append_match(Bytes& out, uint32_t length, uint32_t dist) {
  for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - dist]);
}

// 4096 random literals (9-bit codes), then the longest match at the longest
// distance and two more matches that cross chunk ends.
Built long_match_stream() {
  return build([](Stream& s, Bytes& out) {
    std::vector<int> lit(510, 0);
    for (int i = 0; i < 256; i++) lit[i] = 9;
    lit[509] = lit[300] = 9;
    s.put(4096 + 3, 16);
    Code cl = flat_cl(s);
    Code lc = direct_symbol_code(s, cl, lit);
    Code pc = short_code(s, 4, 13, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1});
    for (uint8_t c : testutil::random_bytes(4096, 3)) lc.put(s, c), out.push_back(c);
    lc.put(s, 509), put_distance(s, pc, 4096), append_match(out, 256, 4096);
    lc.put(s, 300), put_distance(s, pc, 3000), append_match(out, 47, 3000);
    lc.put(s, 509), put_distance(s, pc, 1025), append_match(out, 256, 1025);
  });
}

TEST(CrushedDecoder, HandBuiltStreams) {
  struct Case {
    const char* name;
    Built built;
  };
  std::vector<Case> cases;

  // Every code a single symbol: the literal/length shortcut costs no bits, so
  // 65535 symbols come from a 6-byte header; the position shortcut still
  // leaves the slot's extra bits.
  cases.push_back({"single-symbol codes", build([](Stream& s, Bytes& out) {
                     s.put(65535, 16);
                     single(s, 5, 0), single(s, 9, 'x'), single(s, 4, 0);
                     out.assign(65535, 'x');
                     s.put(3, 16);  // matches of 256 at distance 1
                     single(s, 5, 0), single(s, 9, 509), single(s, 4, 0);
                     out.insert(out.end(), 3 * 256, 'x');
                     s.put(2, 16);  // matches of 3, slot 3: distances 8 and 5
                     single(s, 5, 0), single(s, 9, 256), single(s, 4, 3);
                     s.put(3, 2), s.put(0, 2);
                     out.insert(out.end(), 6, 'x');
                   })});

  // Codes of 1 to 16 bits in all three codes: the code-length code is sent
  // with lengths 7 (4 bits) up to 16 (13 bits), and literal/length and
  // position codes reach past their direct lookups into the tree.
  cases.push_back({"codes of 1 to 16 bits", build([](Stream& s, Bytes& out) {
                     std::vector<int> cl(19, 0);
                     for (int t = 3; t <= 18; t++) cl[t] = t - 2;
                     cl[2] = 16;  // complete
                     s.put(19, 16);
                     Code clc = short_code(s, 5, 19, cl, 0);
                     std::vector<Item> items = {{2, 0x41 - 20}};
                     for (int i = 0; i < 16; i++) items.push_back({i + 3, 0});  // 0x41..0x50: 1..16 bits
                     items.push_back({2, 509 - 0x51 - 20});
                     items.push_back({18, 0});  // 509: 16 bits
                     Code lc = symbol_code(s, clc, 510, items);
                     Code pc = short_code(s, 4, 13, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12});
                     for (int i = 0; i < 16; i++) lc.put(s, 0x41 + i), out.push_back((uint8_t)(0x41 + i));
                     lc.put(s, 509), put_distance(s, pc, 16), append_match(out, 256, 16);
                     lc.put(s, 0x50), out.push_back(0x50);
                     lc.put(s, 509), put_distance(s, pc, 200), append_match(out, 256, 200);  // slot 8: 9 bits
                   })});

  // The zero-run field after the third code-length length: absent with two
  // lengths, present with values 0 and 3.
  cases.push_back({"zero-run field", build([](Stream& s, Bytes& out) {
                     s.put(1, 16);
                     short_code(s, 5, 19, {1, 1});  // sent, never used
                     single(s, 9, 'w'), single(s, 4, 0);
                     out.push_back('w');

                     s.put(2, 16);  // lengths 0 1 0, run 0, 1: symbols 1 and 3
                     Code cl2 = short_code(s, 5, 19, {0, 1, 0, 1}, 0);
                     Code l2 = symbol_code(s, cl2, 5, {{1, 0}, {3, 0}, {3, 0}});
                     single(s, 4, 0);
                     l2.put(s, 3), l2.put(s, 4);
                     out.push_back(3), out.push_back(4);

                     s.put(3, 16);  // lengths 2 0 2, run 3, 2: symbols 0, 2 and 6
                     Code cl3 = short_code(s, 5, 19, {2, 0, 2, 2}, 3);
                     Code l3 = symbol_code(s, cl3, 67, {{2, 45}, {6, 0}, {6, 0}});
                     single(s, 4, 0);
                     l3.put(s, 'A'), l3.put(s, 'B'), l3.put(s, 'A');
                     out.push_back('A'), out.push_back('B'), out.push_back('A');
                   })});

  cases.push_back({"longest match at the longest distance", long_match_stream()});

  // Overlapping copies (distances 1, 2, 3) that run across chunk ends.
  cases.push_back({"overlapping matches across chunks", build([](Stream& s, Bytes& out) {
                     std::vector<int> lit(510, 0);
                     lit['a'] = lit['b'] = lit['c'] = lit[509] = 2;
                     s.put(3 + 3 * 20, 16);
                     Code cl = flat_cl(s);
                     Code lc = direct_symbol_code(s, cl, lit);
                     Code pc = short_code(s, 4, 13, {1, 2, 2});
                     for (char c : std::string("abc")) lc.put(s, c), out.push_back((uint8_t)c);
                     for (int k = 0; k < 20; k++)
                       for (uint32_t dist = 1; dist <= 3; dist++)
                         lc.put(s, 509), put_distance(s, pc, dist), append_match(out, 256, dist);
                   })});

  // Under-full codes: code space that no code covers reads as symbol 0 with
  // symbol 0's length, here 0 bits, in the direct lookup and in the tree.
  cases.push_back({"under-full codes", build([](Stream& s, Bytes& out) {
                     std::vector<int> lit(510, 0);
                     lit['A'] = 14;
                     s.put(4, 16);
                     Code cl = flat_cl(s);
                     Code lc = direct_symbol_code(s, cl, lit);
                     single(s, 4, 0);
                     lc.put(s, 'A'), out.push_back('A');   // 14 zero bits
                     s.put(0x1, 14);                       // tree: unset branch
                     out.insert(out.end(), 3, 0);
                   })});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.built.stream, (uint32_t)c.built.expected.size());
    EXPECT_EQ(d.status, 0);
    ASSERT_EQ(d.out.size(), c.built.expected.size());
    EXPECT_TRUE(d.out == c.built.expected);
    EXPECT_EQ(d.crc, crc_reference(c.built.stream.data(), c.built.stream.size()));
    EXPECT_EQ(d.position, c.built.stream.size());
    std::vector<int32_t> events;
    for (uint32_t v = 0; v < c.built.expected.size(); v += 4096) events.push_back((int32_t)v);
    EXPECT_EQ(d.events, events);
  }
}

// The stored bytes end before the output does: zero bits follow, and the CRC
// still covers exactly the stored bytes.
TEST(CrushedDecoder, StreamThatRunsOutOfStoredBytes) {
  Built b = build([](Stream& s, Bytes& out) {
    std::vector<int> lit(510, 0);
    lit['A'] = lit['B'] = 1;
    s.put(1000, 16);
    Code cl = flat_cl(s);
    Code lc = direct_symbol_code(s, cl, lit);
    single(s, 4, 0);
    lc.put(s, 'B'), lc.put(s, 'B');
    out = {'B', 'B'};
    out.resize(900, 'A');  // code 0 from the zero bits
  });
  Decoded d = decode(b.stream, (uint32_t)b.expected.size());
  EXPECT_EQ(d.status, 0);
  EXPECT_TRUE(d.out == b.expected);
  EXPECT_EQ(d.crc, crc_reference(b.stream.data(), b.stream.size()));
  EXPECT_EQ(d.position, b.stream.size());
}

// original_size 0: no chunk call, no event; the reset alone has taken up to
// four stored bytes into the CRC.
TEST(CrushedDecoder, EmptyEntry) {
  const Bytes stream = {0x00, 0x04, 0x00, 0x00, 0x04, 0x10, 0x00};
  for (uint32_t size : {0u, 2u, 7u}) {
    Source src{stream};
    Decoded d = decode(src, size, 0);
    size_t taken = std::min<size_t>(size, 4);
    EXPECT_TRUE(d.events.empty());
    EXPECT_EQ(d.crc, crc_reference(stream.data(), taken));
    EXPECT_EQ(d.position, taken);
    EXPECT_LE(src.pos, size);
  }
}

// Bytes behind the stream that the compressed size still covers: the decoder
// reads ahead, but the CRC and the position after seeking back are those of
// a reader that takes one byte at a time and holds 32 bits of look-ahead.
TEST(CrushedDecoder, ReadAheadIsGivenBack) {
  Built b = long_match_stream();
  for (size_t junk : {0, 1, 3, 4, 5, 9, 5000}) {
    SCOPED_TRACE(junk);
    Source src{b.stream};
    Bytes tail = testutil::random_bytes(junk, 9);
    src.data.insert(src.data.end(), tail.begin(), tail.end());
    src.data.push_back(0x5A);  // never within the compressed size
    uint32_t size = (uint32_t)(b.stream.size() + junk);
    Decoded d = decode(src, size, (uint32_t)b.expected.size());
    EXPECT_TRUE(d.out == b.expected);
    size_t taken = std::min<size_t>((b.bits + 32 + 7) / 8, size);
    EXPECT_EQ(d.position, taken);
    EXPECT_EQ(d.crc, crc_reference(src.data.data(), taken));
    EXPECT_LE(src.pos, size);
  }
}

// A source that fails part-way: the missing stored bytes read as 0xFF and
// count in the CRC, exactly as if the stream held 0xFF there.
TEST(CrushedDecoder, FailedReadsGiveFF) {
  Built b = long_match_stream();
  for (size_t fail_at : {0, 3, 4, 100, 4500}) {
    SCOPED_TRACE(fail_at);
    Source failing{b.stream};
    failing.fail_at = fail_at;
    Decoded got = decode(failing, (uint32_t)b.stream.size(), (uint32_t)b.expected.size());
    Bytes patched = b.stream;
    std::fill(patched.begin() + (long)fail_at, patched.end(), 0xFF);
    Decoded want = decode(patched, (uint32_t)b.expected.size());
    EXPECT_EQ(got.status, want.status);
    EXPECT_TRUE(got.out == want.out);
    EXPECT_EQ(got.crc, want.crc);
    EXPECT_EQ(failing.pos, fail_at);
  }
}

// Streams the encoder never writes end the entry with CX_BADCRC; the output
// up to the damage is kept, the rest of the chunk is zero, and every later
// chunk call of the entry fails too.
TEST(CrushedDecoder, DamagedStreamsEndTheEntry) {
  auto header = [](Stream& s, int count) { s.put((uint32_t)count, 16); };
  struct Case {
    const char* name;
    Built built;  // `expected` holds the good output before the damage
  } cases[] = {
      {"block count 0", build([&](Stream& s, Bytes&) { header(s, 0); })},
      {"code-length count 20", build([&](Stream& s, Bytes&) { header(s, 1), s.put(20, 5); })},
      {"code-length symbol 19", build([&](Stream& s, Bytes&) { header(s, 1), single(s, 5, 19); })},
      {"literal/length count 511",
       build([&](Stream& s, Bytes&) { header(s, 1), single(s, 5, 3), s.put(511, 9); })},
      {"literal/length symbol 510",
       build([&](Stream& s, Bytes&) { header(s, 1), single(s, 5, 0), single(s, 9, 510); })},
      {"position count 14",
       build([&](Stream& s, Bytes&) { header(s, 1), single(s, 5, 0), single(s, 9, 'a'), s.put(14, 4); })},
      {"position symbol 13", build([&](Stream& s, Bytes&) {
         header(s, 1), single(s, 5, 0), single(s, 9, 'a'), single(s, 4, 13);
       })},
      {"zero run past the last length",
       build([&](Stream& s, Bytes&) { header(s, 1), single(s, 5, 2), s.put(510, 9), s.put(491, 9); })},
      {"code length 17", build([&](Stream& s, Bytes&) {
         header(s, 1), s.put(1, 5), s.put(0x3FFE, 14);  // 13 ones and a zero
       })},
      {"over-full literal/length code",
       build([&](Stream& s, Bytes&) { header(s, 1), single(s, 5, 3), s.put(3, 9); })},
      {"over-full code-length code", build([&](Stream& s, Bytes&) { header(s, 1), short_code(s, 5, 19, {1, 1, 1}, 0); })},
      {"match before the first byte", build([&](Stream& s, Bytes& out) {
         std::vector<int> lit(510, 0);
         lit['a'] = lit[256] = 1;  // a literal and matches of 3
         header(s, 3);
         Code cl = flat_cl(s);
         Code lc = direct_symbol_code(s, cl, lit);
         Code pc = short_code(s, 4, 13, {1, 0, 0, 1});  // slots 0 and 3
         lc.put(s, 'a');
         lc.put(s, 256), put_distance(s, pc, 1);  // fine: "aaaa"
         lc.put(s, 256), put_distance(s, pc, 5);  // one byte too far
         out = {'a', 'a', 'a', 'a'};
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source src{c.built.stream};
    src.data.resize(src.data.size() + 64, 0x33);  // something to read past the damage
    Decoded d = decode(src, (uint32_t)src.data.size(), 3 * 4096);
    EXPECT_EQ(d.status, CX_BADCRC);
    ASSERT_EQ(d.out.size(), 4096u);
    EXPECT_TRUE(std::equal(c.built.expected.begin(), c.built.expected.end(), d.out.begin()));
    EXPECT_TRUE(std::all_of(d.out.begin() + (long)c.built.expected.size(), d.out.end(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(d.crc, crc_reference(src.data.data(), d.position));
    uint8_t window[kCrushedWindow];
    EntryInfo entry{};
    EXPECT_EQ(crushed_produce(&entry, 4096, window, nullptr), CX_BADCRC);
  }
}

}  // namespace
