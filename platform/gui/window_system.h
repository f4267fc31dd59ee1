// The windows of the builder on the system's window system: FLTK on Linux,
// Win32 dialogs on Windows.
#pragma once

#include <memory>

#include "builder/dialogs/window_backend.h"

// The backend, or nullptr when there is no display to show windows on.
// While it lives, the platform's message boxes (pf::message_box) are shown
// as windows too. Setting TESSALY_AUTOMATION to a script of actions makes
// the backend play them as a user would (see builder/dialogs/automation.h).
std::unique_ptr<WindowBackend> OpenWindowSystem();
