// The builder's side of the platform layer for a desktop session: opening a
// document with the system's viewer and a console for a program started
// from one. Not linked into the stub.
#pragma once

namespace pf {

// Opens a document (a help page) with the viewer the desktop chooses and
// returns at once; false when no viewer could be started.
bool open_with_viewer(const char* path);

// A windowed program started from a console writes to that console: where
// the standard streams lead nowhere, they are joined to the console of the
// parent process, if it has one. Streams redirected to files or pipes stay.
void attach_parent_console();

}  // namespace pf
