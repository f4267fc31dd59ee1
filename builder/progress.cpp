#include "builder/progress.h"

#include "builder/compress/pack.h"
#include "builder/messages.h"

namespace {

constexpr int32_t kEventUpdate = 4;  // the library asks to show a notice

struct Progress {
  ProgressView* view = nullptr;
  uint64_t total = 0;
  uint64_t scale = 0;    // 3 x total
  uint64_t done = 0;     // bytes counted for the encryption bar
  uint64_t current = 0;  // bytes the library has reported, over all files
  uint64_t base = 0;     // current when the library began its file
};
Progress g_progress;

// part x 100 / whole, full when whole is 0 and never above 100.
int percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return 100;
  uint64_t p = part * 100 / whole;
  return p > 100 ? 100 : (int)p;
}

}  // namespace

void ProgressAttach(ProgressView* view) { g_progress.view = view; }

void ProgressBegin(uint64_t total) {
  Progress& p = g_progress;
  p.total = total;
  p.scale = 3 * total;
  p.done = 0;
  if (p.view) p.view->ShowEncryption(0);
}

void ProgressAddBytes(uint64_t n) {
  Progress& p = g_progress;
  p.done += n;
  if (p.view) p.view->ShowEncryption(percent(p.done, p.scale));
}

void ProgressShowCompressed(uint64_t v) {
  if (g_progress.view) g_progress.view->ShowCompression(percent(v, g_progress.total));
}

void ProgressResetCompression() {
  Progress& p = g_progress;
  p.current = p.base = 0;
  if (p.view) p.view->ShowCompression(0);
}

void ProgressShowFile(const std::string& name) {
  if (g_progress.view) g_progress.view->ShowFile(name);
}

int OnCompressionEvent(uint8_t* record, int32_t event, int32_t value) {
  Progress& p = g_progress;
  if (event == PACK_EV_BYTES && value == 0) {
    p.base = p.current;
  } else if (event == PACK_EV_BYTES && value > 0) {
    p.current = p.base + (uint64_t)value;
    ProgressShowCompressed(p.current);
  } else if (event == kEventUpdate) {
    ShowMessage(record ? rec_name(record) : "", "CX_UPDATE");
  }
  return 0;
}

int OnOverwriteQuery(uint8_t*, int32_t, int32_t) { return 0; }
