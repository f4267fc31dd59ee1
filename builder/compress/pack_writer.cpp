#include "builder/compress/pack_writer.h"

#include <string.h>

#include <algorithm>

#include "stub/archive/crc32.h"
#include "builder/compress/pack_format.h"
#include "stub/archive/status.h"

namespace {

constexpr size_t kOutBuffer = 256 * 1024;
constexpr size_t kBlock = 64 * 1024;   // read size; a file below it is packed in memory
constexpr uint64_t kMaxSize = 0xFFFFFFFFu;

// Whole seconds of a time in nanoseconds (rounded down), clamped to 32 bits.
int32_t seconds_of(int64_t ns) {
  if (ns == pf::kNoTime) return 0;
  int64_t s = ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
  return (int32_t)std::clamp<int64_t>(s, INT32_MIN, INT32_MAX);
}

}  // namespace

// ---------------------------------------------------------------------------

ArchiveOut::ArchiveOut() : buf_(kOutBuffer) {}

ArchiveOut::~ArchiveOut() {
  if (file_.open()) pf::file_close(&file_, nullptr);
}

bool ArchiveOut::create(const char* path) {
  used_ = 0, pos_ = 0, failed_ = false;
  return pf::file_open(&file_, path, pf::kOpenWrite | pf::kOpenCreate, nullptr);
}

bool ArchiveOut::close() {
  bool ok = flush();
  return pf::file_close(&file_, nullptr) && ok;
}

bool ArchiveOut::flush() {
  if (used_ && !failed_ && !pf::file_write(file_, buf_.data(), (uint32_t)used_, nullptr)) failed_ = true;
  used_ = 0;
  return !failed_;
}

bool ArchiveOut::put(const uint8_t* p, size_t n) {
  if (failed_) return false;
  pos_ += (int64_t)n;
  if (used_ + n > buf_.size()) {
    if (!flush()) return false;
    if (n >= buf_.size()) {
      failed_ = !pf::file_write(file_, p, (uint32_t)n, nullptr);
      return !failed_;
    }
  }
  memcpy(buf_.data() + used_, p, n);
  used_ += n;
  return true;
}

bool ArchiveOut::patch(int64_t at, const uint8_t* p, size_t n) {
  int64_t buffered = pos_ - (int64_t)used_;
  if (at >= buffered) {  // still in the buffer
    memcpy(buf_.data() + (at - buffered), p, n);
    return !failed_;
  }
  if (!flush() || pf::file_seek(file_, at, pf::kSeekSet, nullptr) < 0 ||
      !pf::file_write(file_, p, (uint32_t)n, nullptr) ||
      pf::file_seek(file_, pos_, pf::kSeekSet, nullptr) < 0)
    failed_ = true;
  return !failed_;
}

bool ArchiveOut::truncate(int64_t at) {
  int64_t buffered = pos_ - (int64_t)used_;
  if (at >= buffered) {
    used_ = (size_t)(at - buffered);
  } else if (!flush() || !pf::file_set_size(file_, at, nullptr) ||
             pf::file_seek(file_, at, pf::kSeekSet, nullptr) < 0) {
    failed_ = true;
  }
  pos_ = at;
  return !failed_;
}

// ---------------------------------------------------------------------------

void PackProgress::begin() {
  reported = 0;
  if (handler && handler(record, PACK_EV_BYTES, 0) == CX_ABORTED) aborted = true;
}

void PackProgress::bytes(uint64_t done) {
  uint32_t v = (uint32_t)std::min<uint64_t>(done, INT32_MAX);
  if (v <= reported) return;
  reported = v;
  if (handler && handler(record, PACK_EV_BYTES, (int32_t)v) == CX_ABORTED) aborted = true;
}

// ---------------------------------------------------------------------------

// The file being packed: its header fields, its size when opened, and the
// first block, which block_ holds with the file positioned behind it.
struct EntryWriter::Source {
  pf::File file;
  packfmt::Header header;
  uint64_t size = 0;
  size_t first = 0;
  ~Source() {
    if (file.open()) pf::file_close(&file, nullptr);
  }
  bool read(uint8_t* p, size_t n, size_t* got) {
    uint32_t g = 0;
    bool ok = pf::file_read(file, p, (uint32_t)n, &g, nullptr);
    *got = g;
    return ok;
  }
  bool seek(uint64_t at) { return pf::file_seek(file, (int64_t)at, pf::kSeekSet, nullptr) >= 0; }
};

EntryWriter::EntryWriter(ArchiveOut* out, CrushLevel level, PackProgress* progress,
                         size_t try_percent)
    : out_(out), level_(level), progress_(progress), decision_(try_percent), block_(kBlock) {}

int EntryWriter::write(const char* path, const std::string& name) {
  if (!crc_table_build()) return CX_BADMEM;  // the table is shared with the stub's reader
  Source src;
  pf::Cause cause;
  pf::FileStatus st;
  if (!pf::file_open_status(&src.file, path, pf::kOpenRead, &st, &cause))
    return cause == pf::kCauseNotFound || cause == pf::kCauseBadPath ? CX_NOEXIST : CX_ERROR;
  if (st.size > kMaxSize) return CX_BADARG;
  src.size = st.size;

  packfmt::Header& h = src.header;
  h.name = name;
  h.mtime = seconds_of(st.times.modified);
  h.mode = packfmt::kModeFile | ((st.attributes & pf::kAttrReadOnly) ? 0 : packfmt::kModeOwnerWrite);
  h.original = (uint32_t)st.size;
  packfmt::to_record(h, -1, -1, progress_->record);
  progress_->begin();
  if (progress_->aborted) return CX_ABORTED;

  if (!src.read(block_.data(), kBlock, &src.first)) return CX_ERROR;
  return src.first < kBlock ? write_whole(src, src.first) : write_streamed(src);
}

// A file that fits one block: choose the method in memory, write header
// and data in one go.
int EntryWriter::write_whole(Source& src, size_t n) {
  packfmt::Header& h = src.header;
  const uint8_t* data = block_.data();
  std::vector<uint8_t> packed;
  h.method = packfmt::kMethodStored;
  if (decision_.worth_trying(data, n, n, nullptr)) {
    packed = crush(data, n, level_);
    if (CrushDecision::pays(packed.size(), n)) {
      data = packed.data();
      h.method = packfmt::kMethodCrushed;
    }
  }
  h.original = (uint32_t)n;
  h.compressed = h.method == packfmt::kMethodCrushed ? (uint32_t)packed.size() : (uint32_t)n;
  h.crc = ~crc_add_block(0xFFFFFFFFu, data, h.compressed);
  uint8_t head[packfmt::kHeaderMax];
  size_t head_size = packfmt::encode(h, head);
  int64_t at = out_->position();
  if (!out_->put(head, head_size) || !out_->put(data, h.compressed)) return CX_DISKFULL;
  progress_->bytes(n);
  packfmt::to_record(h, at, at + (int64_t)head_size, progress_->record);
  return 0;
}

// A larger file: header first, data as it is read, then the header's sizes,
// CRC-32 and method patched. A Crushed attempt that does not come out
// smaller is cut off again and the file is stored instead.
int EntryWriter::write_streamed(Source& src) {
  packfmt::Header& h = src.header;
  uint8_t head[packfmt::kHeaderMax];
  size_t head_size = packfmt::encode(h, head);
  int64_t header_at = out_->position();
  if (!out_->put(head, head_size)) return CX_DISKFULL;
  int64_t data_at = out_->position();

  int st = worth_crushing(src);
  if (st < 0) return st;
  uint32_t crc = 0, size = 0, packed = 0;
  h.method = packfmt::kMethodStored;
  if (st) {
    st = stream_crushed(src, &crc, &size, &packed);
    if (st < 0) return st;
    if (st == 0) {
      h.method = packfmt::kMethodCrushed;
    } else {
      if (!out_->truncate(data_at)) return CX_DISKFULL;
      if (!src.seek(0) || !src.read(block_.data(), kBlock, &src.first)) return CX_ERROR;
    }
  }
  if (h.method == packfmt::kMethodStored) {
    st = stream_stored(src, &crc, &size);
    if (st < 0) return st;
    packed = size;
  }
  h.compressed = packed, h.original = size, h.crc = crc;
  uint8_t fields[packfmt::kPatchSize];
  packfmt::encode_patch(h, fields);
  if (!out_->patch(header_at + (int64_t)packfmt::patch_offset(h), fields, sizeof fields)) return CX_DISKFULL;
  packfmt::to_record(h, header_at, data_at, progress_->record);
  return 0;
}

// Asks the decision whether Crushed is worth a try on a file of several
// blocks, letting it read samples of the file: 1 when it is, else 0. The
// file is positioned behind the first block again (CX_ERROR when that
// fails).
int EntryWriter::worth_crushing(Source& src) {
  bool moved = false;
  bool worth = decision_.worth_trying(block_.data(), src.first, src.size, [&](uint64_t at, uint8_t* p, size_t n) {
    size_t got = 0;
    moved = true;
    return src.seek(at) && src.read(p, n, &got) ? got : 0;
  });
  if (moved && !src.seek(src.first)) return CX_ERROR;
  return worth ? 1 : 0;
}

// Hands the block in block_ and every further block of the file to take,
// counting the bytes and reporting them. 0, or CX_DISKFULL (take failed),
// CX_ERROR (a read failed), CX_BADARG (past 4 GiB - 1 bytes).
template <typename Take>
int EntryWriter::each_block(Source& src, uint64_t* total, Take take) {
  size_t n = src.first;
  *total = 0;
  for (;;) {
    if (n && !take(block_.data(), n)) return CX_DISKFULL;
    *total += n;
    if (*total > kMaxSize) return CX_BADARG;
    progress_->bytes(*total);
    if (progress_->aborted) return CX_ABORTED;
    if (n < kBlock) return 0;
    if (!src.read(block_.data(), kBlock, &n)) return CX_ERROR;
  }
}

int EntryWriter::stream_stored(Source& src, uint32_t* crc, uint32_t* size) {
  uint32_t reg = 0xFFFFFFFFu;
  uint64_t total = 0;
  int st = each_block(src, &total, [&](const uint8_t* p, size_t n) {
    reg = crc_add_block(reg, p, n);
    return out_->put(p, n);
  });
  *crc = ~reg, *size = (uint32_t)total;
  return st;
}

// 0 when the Crushed data came out smaller than the file, 1 when not (the
// attempt stops as soon as it has written as much as the file holds).
int EntryWriter::stream_crushed(Source& src, uint32_t* crc, uint32_t* size, uint32_t* packed) {
  sink_crc_ = 0xFFFFFFFFu;
  CrushedEncoder encoder(level_, sink_thunk, this);
  uint64_t total = 0;
  bool losing = false;
  int st = each_block(src, &total, [&](const uint8_t* p, size_t n) {
    if (!encoder.write(p, n)) return false;
    losing = !CrushDecision::pays(encoder.bytes_out(), src.size);
    return !losing;
  });
  if (losing) return 1;
  if (st) return st;
  if (!encoder.finish()) return CX_DISKFULL;
  if (!CrushDecision::pays(encoder.bytes_out(), total)) return 1;
  *crc = ~sink_crc_, *size = (uint32_t)total, *packed = (uint32_t)encoder.bytes_out();
  return 0;
}

bool EntryWriter::sink_thunk(void* ctx, const uint8_t* p, size_t n) {
  auto* self = static_cast<EntryWriter*>(ctx);
  self->sink_crc_ = crc_add_block(self->sink_crc_, p, n);
  return self->out_->put(p, n);
}
