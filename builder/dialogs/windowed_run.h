// The builder with its windows, for the program started without arguments.
#pragma once

// Runs the start-up, the file list and the export in windows: true with the
// exit status; false when there is no display to show them on.
bool RunWithWindows(int* status);
