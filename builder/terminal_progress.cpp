/*
 * Draws both bars and the current file on one line of standard error, redrawn in place with a
 * carriage return and padded to 79 columns.
 */
#include "builder/terminal_progress.h"

#include <stdio.h>

namespace {

constexpr size_t kLineWidth = 79;
constexpr int kBarWidth = 10;

std::string bar(const char* label, int percent) {
  char text[64];
  // Integer division rounds down: 45% gives 4 marks and 6 spaces.
  int filled = percent * kBarWidth / 100;
  snprintf(text, sizeof text, "%s %3d%% [%s%s]", label, percent, std::string((size_t)filled, '#').c_str(),
           std::string((size_t)(kBarWidth - filled), ' ').c_str());
  return text;
}

}  // namespace

void TerminalProgress::ShowFile(const std::string& name) {
  file_ = name;
  Draw();
}

void TerminalProgress::ShowEncryption(int percent) {
  // The first update always draws, because drawn_ is still false.
  if (drawn_ && percent == encryption_) return;
  encryption_ = percent;
  Draw();
}

void TerminalProgress::ShowCompression(int percent) {
  if (drawn_ && percent == compression_) return;
  compression_ = percent;
  Draw();
}

void TerminalProgress::Clear() {
  if (!drawn_) return;
  fprintf(stderr, "\r%s\r", std::string(kLineWidth, ' ').c_str());
  drawn_ = false;
}

void TerminalProgress::Draw() {
  std::string line = bar("Encrypting", encryption_) + "  " + bar("Compressing", compression_) + "  ";
  size_t room = line.size() < kLineWidth ? kLineWidth - line.size() : 0;
  std::string name = file_;
  // Each bar takes about 28 columns, so the name gets the rest of the line. A longer name keeps
  // its end behind "...", and no room at all drops it.
  if (name.size() > room) name = room > 3 ? "..." + name.substr(name.size() - (room - 3)) : "";
  line += name;
  line.resize(kLineWidth, ' ');
  fprintf(stderr, "\r%s", line.c_str());
  fflush(stderr);
  drawn_ = true;
}
