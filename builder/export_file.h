// Writing the export file: a copy of the stub, the preamble, and the
// working archive appended behind them.
#pragma once

#include <stdint.h>

#include <string>

// Results of BuildSelfExtractArchive besides 0 and the archive check's
// statuses: the stub file is missing (nothing written), or writing the
// export failed (reason says where; the partial file is left to the caller).
constexpr int kStubMissing = 0xE0BC;
constexpr int kExportNotWritten = 0xE0BD;

// What became of the export file besides the result.
struct ExportWriting {
  std::string reason;    // where writing failed (kExportNotWritten)
  bool created = false;  // the file at exe is ours, whole or in part
};

// Writes exe from stub, a 12-byte preamble and archive: 0, CX_BADHEADER,
// CX_BADARCHIVE or CX_NOEXIST from checking the archive, kStubMissing, or
// kExportNotWritten. exe must not exist (it is created exclusively,
// executable as the umask allows).
int BuildSelfExtractArchive(const std::string& archive, const std::string& stub, const std::string& exe,
                            ExportWriting* writing);

// Appends all of source to target: 0, or -1.
int AppendFileTo(const std::string& target, const std::string& source);

// The sum of the original sizes of the archive's entries (32 bits, wrapping),
// or 0xFFFFFFFF when the archive cannot be opened.
uint32_t SumEntrySizes(const std::string& archive);

// The value the preamble carries for a sum: the sum itself, unless that
// would read as an entry signature.
uint32_t PreambleSizeField(uint32_t sum);
