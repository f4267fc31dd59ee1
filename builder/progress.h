// Progress of an export: the counters behind the two bars ("Encrypting
// Files" counts the builder's own three passes over the selected files,
// "Compressing Files" what the archive library reports), the operations the
// pipeline calls, and the two handlers it registers with the library.
//
// What the bars look like is a ProgressView's business: the terminal's
// here, a window's elsewhere. Without a view nothing is shown.
#pragma once

#include <stdint.h>

#include <string>

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void ShowFile(const std::string& name) = 0;
  // Bar positions, 0 to 100.
  virtual void ShowEncryption(int percent) = 0;
  virtual void ShowCompression(int percent) = 0;
};

// The view the operations below update (nullptr: none).
void ProgressAttach(ProgressView* view);

// total: the sum of the selected files' lengths. Each file is counted three
// times (backup, encryption, restore), so the encryption bar is done/(3 x
// total). Products are formed in 64 bits. With a total of 0 nothing is
// divided: every step of the bars shows them full.
void ProgressBegin(uint64_t total);
void ProgressAddBytes(uint64_t n);
void ProgressShowCompressed(uint64_t v);
void ProgressResetCompression();
void ProgressShowFile(const std::string& name);

// The library's handlers (HANDLER_PROGRESS and HANDLER_OVERWRITE) during
// processing. Event 1 with value 0: a file begins; with a value above 0:
// that many of its bytes are done. Event 4: a "CX_UPDATE" box, captioned
// with the record's text at offset 81. Both return 0.
int OnCompressionEvent(uint8_t* record, int32_t event, int32_t value);
int OnOverwriteQuery(uint8_t* record, int32_t event, int32_t value);
