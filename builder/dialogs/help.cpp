/*
 * Builds a help page's path from the program's own path.
 */
#include "builder/dialogs/help.h"

#include "builder/file_utils.h"
#include "platform/platform.h"

std::string HelpPageFor(const std::string& programPath, int context) {
  size_t name = NameStart(programPath);
  size_t dot = programPath.rfind('.');
  // A dot counts as the extension only when it lies past NameStart's position; otherwise the whole
  // path is kept.
  size_t end = dot != std::string::npos && dot > name ? dot : programPath.size();
  return programPath.substr(0, end) + "-" + std::to_string(context) + ".html";
}

std::string HelpPagePath(int context) {
  char self[1024];
  if (!pf::self_path(self, sizeof self)) return {};
  return HelpPageFor(self, context);
}
