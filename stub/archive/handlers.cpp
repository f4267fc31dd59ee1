// The two handler slots.
#include "stub/archive/handlers.h"

namespace {

struct HandlerSlots {
  Handler progress;
  Handler overwrite;
};

// Static storage, so both slots start null, and get_handler returns null until set_handler fills a
// slot.
HandlerSlots g_handlers;

}  // namespace

int set_handler(int identifier, Handler fn) {
  if (identifier == HANDLER_PROGRESS)
    g_handlers.progress = fn;
  else if (identifier == HANDLER_OVERWRITE)
    g_handlers.overwrite = fn;
  else
    return CX_BADARG;
  return 0;
}

Handler get_handler(int identifier) {
  if (identifier == HANDLER_PROGRESS) return g_handlers.progress;
  if (identifier == HANDLER_OVERWRITE) return g_handlers.overwrite;
  // To the caller, an unknown identifier looks the same as an empty slot.
  return nullptr;
}
