// Message boxes recorded instead of shown: pf::set_message_box_hook(
// testutil::record_box) puts each into g_boxes; a Yes/No question takes the
// next answer of g_answers (No when none is left), any other box is OK'd.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace testutil {

struct Box {
  std::string caption, text;
  unsigned flags;
};
inline std::vector<Box> g_boxes;
inline std::vector<bool> g_answers;

inline int record_box(const char* caption, const char* text, unsigned flags) {
  g_boxes.push_back({caption, text, flags});
  if (!(flags & pf::kBoxYesNo)) return pf::kBoxResultOk;
  bool yes = !g_answers.empty() && g_answers.front();
  if (!g_answers.empty()) g_answers.erase(g_answers.begin());
  return yes ? pf::kBoxResultYes : pf::kBoxResultNo;
}

// Every box so far as "caption: text" lines, for failure messages.
inline std::string boxes_text() {
  std::string s;
  for (const Box& b : g_boxes) s += b.caption + ": " + b.text + "\n";
  return s;
}

}  // namespace testutil
