// Status codes, events and handler slots of the archive engine, shared by the
// stub's reader, file layer and engine and by the builder's archive library.
#pragma once

#include <stdint.h>

enum : int {
  CX_SUCCESS = 0,
  CX_ERROR = -1,
  CX_BADMEM = -3,
  CX_NOEXIST = -4,
  CX_BADARCHIVE = -5,
  CX_BADHEADER = -6,
  CX_BADCRC = -7,
  CX_BADHANDLE = -8,
  CX_NEWVERSION = -9,
  CX_NONAME = -10,
  CX_BUSY = -11,
  CX_BADARG = -14,
  CX_BADTEMP = -15,
  CX_NOSLOT = -17,
  CX_PROTECTED = -29,
  CX_ABORTED = -30,
  CX_DISKFULL = -33,
};

// Events sent to the progress handler.
enum : int {
  EV_EXTRACTING = 3,
  EV_UNSTORING = 5,
  EV_DONE = 7,
  EV_BAD_METHOD = 8,
  EV_NAME = 9,
  EV_SCAN = 50,
};

// Handler slots.
enum : int { HANDLER_PROGRESS = 100, HANDLER_OVERWRITE = 101 };

// The abort word value that asks the engine or the scan to stop.
constexpr int16_t kAbortRequest = 30;

struct EntryInfo;
// A handler: (entry record, event code, value) -> integer.
typedef int (*Handler)(EntryInfo* entry, int32_t event, int32_t value);
