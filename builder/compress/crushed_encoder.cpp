// The Crushed encoder's driver. Input is kept in one buffer: 4096 bytes of
// history, then up to 64 KiB being coded, then a look-ahead of one longest
// match. Each 64 KiB segment goes one of two ways: coded raw when its bytes
// are noise (crushed_raw), else parsed by the level's matcher, lazy matching
// (crushed_lazy) or the minimum-cost parse (crushed_max). Either way the
// symbols leave as blocks through the block writer (crushed_block).
#include "builder/compress/crushed_encoder.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "builder/compress/crushed_block.h"
#include "builder/compress/crushed_lazy.h"
#include "builder/compress/crushed_match.h"
#include "builder/compress/crushed_max.h"
#include "builder/compress/crushed_raw.h"

using namespace crushed;

namespace {

constexpr uint32_t kSeg = 64 * 1024;
constexpr uint32_t kLookahead = kMaxMatch + 16;
constexpr uint32_t kSlack = 16;  // word loads may read a little past the data
constexpr uint32_t kBufSize = kWindow + kSeg + kLookahead;

}  // namespace

struct CrushedEncoder::Impl {
  uint64_t in_total = 0;
  bool finished = false;

  // Input: buf[0, end) holds stream bytes from offset `base` on; coding
  // stands at `cur`.
  std::vector<uint8_t> buf;
  uint32_t cur = 0, end = 0;
  uint64_t base = 0;
  bool prev_raw = false;  // the last segment was coded raw

  BlockWriter out;
  RawCoder raw;
  std::unique_ptr<Matcher> matcher;

  Impl(CrushLevel level, Sink sink, void* ctx)
      : buf(kBufSize + kSlack, 0),
        out(sink, ctx),
        matcher(level == CrushLevel::kMax ? std::unique_ptr<Matcher>(new MinCostParser)
                                          : std::unique_ptr<Matcher>(new LazyMatcher)) {}

  Input input() const { return {buf.data(), end, base}; }

  // Codes the buffered input up to `limit` (everything when final).
  void process(bool final) {
    uint32_t limit = final ? end : (end > kLookahead ? end - kLookahead : 0);
    while (cur < limit && !out.failed) {
      uint32_t a = cur, b = std::min(limit, a + kSeg);
      if (raw.is_raw(input(), a, b)) {
        raw.emit(input(), a, b, out);
        cur = b;
        prev_raw = true;
        continue;
      }
      if (prev_raw) matcher->warm(input(), a), prev_raw = false;
      cur = matcher->parse(input(), a, b, out);
    }
    if (final) out.flush_block();
    slide();
  }

  // Moves the history and uncoded bytes to the front of the buffer.
  void slide() {
    if (cur <= kWindow) return;
    uint32_t shift = cur - kWindow;
    memmove(buf.data(), buf.data() + shift, end - shift);
    end -= shift;
    cur -= shift;
    base += shift;
    if (!prev_raw) matcher->tables.rebase(shift);  // after raw data they are cleared before use
  }

  bool write(const uint8_t* data, size_t n) {
    if (out.failed || finished) return false;
    in_total += n;
    while (n) {
      size_t k = std::min<size_t>(kBufSize - end, n);
      memcpy(buf.data() + end, data, k);
      end += (uint32_t)k, data += k, n -= k;
      if (end == kBufSize) process(false);
      if (out.failed) return false;
    }
    return true;
  }

  bool finish() {
    if (out.failed || finished) return false;
    finished = true;
    process(true);
    return out.finish();
  }
};

CrushedEncoder::CrushedEncoder(CrushLevel level, Sink sink, void* ctx)
    : impl_(std::make_unique<Impl>(level, sink, ctx)) {}
CrushedEncoder::~CrushedEncoder() = default;
bool CrushedEncoder::write(const uint8_t* data, size_t n) { return impl_->write(data, n); }
bool CrushedEncoder::finish() { return impl_->finish(); }
uint64_t CrushedEncoder::bytes_in() const { return impl_->in_total; }
uint64_t CrushedEncoder::bytes_out() const { return impl_->out.out_total; }

std::vector<uint8_t> crush(const uint8_t* data, size_t n, CrushLevel level) {
  std::vector<uint8_t> out;
  CrushedEncoder enc(
      level,
      [](void* ctx, const uint8_t* p, size_t k) {
        auto* o = (std::vector<uint8_t>*)ctx;
        o->insert(o->end(), p, p + k);
        return true;
      },
      &out);
  enc.write(data, n);
  enc.finish();
  return out;
}
