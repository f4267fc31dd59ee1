/*
 * Builds the self-extracting export in an order that must hold: the stub is copied to exe,
 * write_preamble reopens exe at its end for the preamble carrying the sum of entry sizes, then
 * AppendFileTo appends the working archive. Each step opens and closes exe through its own Files,
 * whose destructor closes anything left open on an early return.
 */
#include "builder/export_file.h"

#include <memory>
#include <new>

#include "builder/compress/pack.h"
#include "builder/file_utils.h"
#include "common/bytes.h"
#include "common/export_layout.h"
#include "platform/platform.h"
#include "stub/archive/arcfile.h"

namespace {

constexpr uint32_t kAppendBuffer = 8192;
constexpr uint32_t kAppendBufferSmall = 4096;

// The export is written through the platform layer itself, where every
// failure shows (and where the test build can make each one fail).
struct Files {
  pf::File in, out;
  ~Files() {
    if (in.open()) pf::file_close(&in, nullptr);
    if (out.open()) pf::file_close(&out, nullptr);
  }
  // Opens target for writing at its end.
  bool open_end(const std::string& target) {
    return pf::file_open(&out, target.c_str(), pf::kOpenWrite, nullptr) &&
           pf::file_seek(out, 0, pf::kSeekEnd, nullptr) >= 0;
  }
  bool close_out() { return pf::file_close(&out, nullptr); }
};

bool write_preamble(const std::string& exe, uint32_t sum) {
  // Zero-filled, so every field besides the signature and size stays 0.
  uint8_t p[kPreambleSize] = {};
  make_signature(p, kSignaturePreamble);
  store_le32(p + kPreambleTotal, PreambleSizeField(sum));
  // Both text lengths stay 0: no destination and no message are written.
  Files f;
  return f.open_end(exe) && pf::file_write(f.out, p, kPreambleSize, nullptr) && f.close_out();
}

}  // namespace

uint32_t PreambleSizeField(uint32_t sum) {
  uint8_t entry[kSignatureSize];
  make_signature(entry, kSignatureEntry);
  // A sum equal to the entry signature read little-endian is stored one higher, so the size field
  // never holds those bytes.
  return sum == load_le32(entry) ? sum + 1 : sum;
}

int AppendFileTo(const std::string& target, const std::string& source) {
  Files f;
  if (!f.open_end(target)) return -1;
  uint32_t cap = kAppendBuffer;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[cap]);
  if (!buf) buf.reset(new (std::nothrow) uint8_t[cap = kAppendBufferSmall]);
  if (!buf || !pf::file_open(&f.in, source.c_str(), pf::kOpenRead, nullptr)) return -1;
  // The source size comes from seeking to its end; a read or write failure midway leaves total
  // short of it, so the result is -1.
  int64_t size = pf::file_seek(f.in, 0, pf::kSeekEnd, nullptr), total = 0;
  if (size < 0 || pf::file_seek(f.in, 0, pf::kSeekSet, nullptr) < 0) return -1;
  for (;;) {
    uint32_t got = 0;
    if (!pf::file_read(f.in, buf.get(), cap, &got, nullptr) || got == 0) break;
    if (!pf::file_write(f.out, buf.get(), got, nullptr)) break;
    total += got;
  }
  return total == size && f.close_out() ? 0 : -1;
}

uint32_t SumEntrySizes(const std::string& archive) {
  uint8_t record[kPackRecordSize] = {};
  int handle = pack_open(archive.c_str(), ARC_READ);
  if (handle < 0) return 0xFFFFFFFFu;
  // The find calls take the archive handle from the record, so it must be stored before the first
  // find.
  store_le32(record + kRecHandle, (uint32_t)handle);
  uint32_t sum = 0;
  for (int st = pack_find_first(record); st == 0; st = pack_find_next(record)) sum += load_le32(record + kRecOriginal);
  pack_close(handle);
  return sum;
}

int BuildSelfExtractArchive(const std::string& archive, const std::string& stub, const std::string& exe,
                            ExportWriting* writing) {
  *writing = ExportWriting{};
  std::string name = archive;
  // A name with no dot gets ".arq"; a dot anywhere, even in a folder name, prevents this.
  if (name.find('.') == std::string::npos) name += ".arq";
  int st = pack_check_archive(name.c_str());
  if (st == CX_BADHEADER || st == CX_BADARCHIVE || st == CX_NOEXIST) return st;
  if (!pack_file_exists(stub.c_str())) return kStubMissing;
  std::string why;
  if (CopyWholeFile(stub, exe, &why, CopyTarget::kProgram) != 0) {
    writing->reason = " Cannot copy the stub " + stub + "." + why;
    return kExportNotWritten;  // the copy removed what it had made, if anything
  }
  // From here exe exists, so each later failure leaves a partial file for the caller.
  writing->created = true;
  if (!write_preamble(exe, SumEntrySizes(name))) {
    writing->reason = " Cannot write the preamble.";
    return kExportNotWritten;
  }
  if (AppendFileTo(exe, name) != 0) {
    writing->reason = " Cannot append the working archive " + name + ".";
    return kExportNotWritten;
  }
  return 0;
}
