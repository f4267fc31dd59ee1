#include "builder/export_file.h"

#include <memory>
#include <new>

#include "builder/compress/pack.h"
#include "builder/file_utils.h"
#include "builder/layout.h"
#include "platform/platform.h"

namespace {

// Open flags of the library's open-file table.
constexpr int kPackRead = 1;
constexpr int kPackAppend = 4;
constexpr int32_t kAppendBuffer = 8192;
constexpr int32_t kAppendBufferSmall = 4096;

struct PackFile {
  int handle;
  explicit PackFile(int h) : handle(h) {}
  ~PackFile() {
    if (handle >= 0) pack_close(handle);
  }
};

int64_t size_of(const std::string& path) {
  pf::File f;
  if (!pf::file_open(&f, path.c_str(), pf::kOpenRead, nullptr)) return -1;
  int64_t size = pf::file_seek(f, 0, pf::kSeekEnd, nullptr);
  pf::file_close(&f, nullptr);
  return size;
}

bool write_preamble(const std::string& exe, uint32_t sum) {
  uint8_t p[kPreambleSize] = {};
  for (size_t i = 0; i < sizeof kPreambleSignature; i++) p[i] = kPreambleSignature[i];
  rec_put_u32(p, kPreambleSizeSum, PreambleSizeField(sum));
  // Both text lengths stay 0: no destination and no message are written.
  PackFile out(pack_open(exe.c_str(), kPackAppend));
  return out.handle >= 0 && pack_write(out.handle, p, (int32_t)kPreambleSize) == (int32_t)kPreambleSize;
}

}  // namespace

uint32_t PreambleSizeField(uint32_t sum) { return sum == kEntrySignatureValue ? sum + 1 : sum; }

int AppendFileTo(const std::string& target, const std::string& source) {
  PackFile out(pack_open(target.c_str(), kPackAppend));
  if (out.handle < 0) return -1;
  int32_t cap = kAppendBuffer;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[cap]);
  if (!buf) buf.reset(new (std::nothrow) uint8_t[cap = kAppendBufferSmall]);
  if (!buf) return -1;
  PackFile in(pack_open(source.c_str(), kPackRead));
  if (in.handle < 0) return -1;
  int64_t size = size_of(source), total = 0;
  for (;;) {
    int32_t got = pack_read(in.handle, buf.get(), cap);
    if (got <= 0) break;
    int32_t put = pack_write(out.handle, buf.get(), got);
    if (put != got) break;
    total += put;
  }
  return total == size ? 0 : -1;
}

uint32_t SumEntrySizes(const std::string& archive) {
  uint8_t record[kPackRecordSize] = {};
  PackFile in(pack_open(archive.c_str(), kPackRead));
  if (in.handle < 0) return 0xFFFFFFFFu;
  rec_put_u32(record, kRecHandle, (uint32_t)in.handle);
  uint32_t sum = 0;
  for (int st = pack_find_first(record); st == 0; st = pack_find_next(record)) sum += rec_u32(record, kRecOriginal);
  return sum;
}

int BuildSelfExtractArchive(const std::string& archive, const std::string& stub, const std::string& exe,
                            ExportWriting* writing) {
  *writing = ExportWriting{};
  std::string name = archive;
  if (name.find('.') == std::string::npos) name += ".arq";
  int st = pack_check_archive(name.c_str());
  if (st == CX_BADHEADER || st == CX_BADARCHIVE || st == CX_NOEXIST) return st;
  if (!pack_file_exists(stub.c_str())) return kStubMissing;
  std::string why;
  int copied = CopyWholeFile(stub, exe, &why, CopyTarget::kProgram);
  if (copied != 0) {
    writing->reason = " Cannot copy the stub " + stub + "." + why;
    return kExportNotWritten;  // the copy removed what it had made, if anything
  }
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
