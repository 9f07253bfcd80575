// The library frame: every framed export initialises the library on first
// use, runs under the one library lock (which its holder may take again) and
// is refused once the library has been shut down.
#pragma once

#include <cstdint>
#include <new>

#include "dyx/dyx.h"

namespace dyx {

bool LibraryShutDown();
int32_t LibraryLock();  // 0 until the library has been initialised
void TakeLibraryLock();
void GiveLibraryLock();

class LibraryLockGuard {
 public:
  LibraryLockGuard() { TakeLibraryLock(); }
  ~LibraryLockGuard() { GiveLibraryLock(); }
  LibraryLockGuard(const LibraryLockGuard &) = delete;
  LibraryLockGuard &operator=(const LibraryLockGuard &) = delete;
};

// Runs op() in the frame. `shutDown` is the export's result after shut-down;
// `failed` its result if the operation runs out of memory or fails in a way
// it cannot report itself (no C++ exception ever leaves an export).
template <typename R, typename Op>
R Framed(R shutDown, R failed, Op &&op) {
  if (LibraryLock() == 0) DYXInitialize();
  LibraryLockGuard guard;
  if (LibraryShutDown()) return shutDown;
  try {
    return op();
  } catch (...) {
    return failed;
  }
}

// The common case: an int32 result whose failures are codes.
template <typename Op>
int32_t FramedCode(int32_t shutDown, Op &&op) {
  if (LibraryLock() == 0) DYXInitialize();
  LibraryLockGuard guard;
  if (LibraryShutDown()) return shutDown;
  try {
    return op();
  } catch (const std::bad_alloc &) {
    return DYX_E_NO_MEM;
  } catch (...) {
    return DYX_E_MISC;
  }
}

}  // namespace dyx
