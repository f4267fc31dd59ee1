// The handler slots through which the engine and the signature scan report
// to the shell: HANDLER_PROGRESS receives the events, HANDLER_OVERWRITE is
// kept for the shell and never called here. Process-wide.
#pragma once

#include "stub/archive/status.h"

// HANDLER_PROGRESS or HANDLER_OVERWRITE; a null function clears the slot.
// 0, or CX_BADARG for any other identifier (nothing changes then).
int set_handler(int identifier, Handler fn);
// The handler in a slot, or null (also for an unknown identifier).
Handler get_handler(int identifier);
