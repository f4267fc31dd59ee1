// Where a test build of the platform layer makes file operations fail. Every
// file operation of the layer (open, read, write, seek, size change, flush,
// close, rename, delete, attribute or time change, making a directory)
// passes fault_point() first. In normal builds it is a constant false and
// the compiler drops it; the build with SEAL_FAULTS (the platform_faults
// library, linked into test programs only) counts the operations and acts
// at the k-th one as the environment asks:
//
//   SEAL_FAULT_AT=k        the operation to act at (1 is the first)
//   SEAL_FAULT_MODE=fail   operation k fails with a plausible cause (default)
//   SEAL_FAULT_MODE=stop   the process ends before operation k, at once and
//                          without any clean-up, as a kill would end it
//   SEAL_FAULT_MODE=interrupt  an interrupt arrives before operation k and
//                          again before every later one
//   SEAL_FAULT_COUNT=file  the number of operations counted is written there
//                          when the process exits normally
//   SEAL_FAULT_NO_LINKS=1  every hard link is refused, as on a file system
//                          without them (the operation is counted all the same)
//
// Internal to platform/: nothing outside it includes this header.
#pragma once

namespace pf {

#ifdef SEAL_FAULTS
// True when the operation about to run is to fail.
bool fault_point();
// The two ways a run can be cut, one per side of the layer.
[[noreturn]] void fault_stop_process();
void fault_raise_interrupt();
// True when hard links are to be refused.
bool fault_links_refused();
#else
constexpr bool fault_point() { return false; }
constexpr bool fault_links_refused() { return false; }
#endif

}  // namespace pf
