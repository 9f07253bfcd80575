#include "core/frame.h"

#include <atomic>
#include <mutex>

#include "core/record_store.h"
#include "core/startup.h"
#include "dyx/runtime.h"
#include "platform/runtime_internal.h"

namespace dyx {
namespace {

std::atomic<int32_t> gLibraryLock{0};
std::atomic<rt::HeldMutex *> gHeldLock{nullptr};  // the same lock, held for speed
std::atomic<int32_t> gShutDown{0};

std::mutex &CreationMutex() {
  // Allocated and never deleted, so it stays usable while static objects are being destroyed at
  // exit.
  static std::mutex *mu = new std::mutex();
  return *mu;
}

}  // namespace

bool LibraryShutDown() { return gShutDown.load() != 0; }
int32_t LibraryLock() { return gLibraryLock.load(std::memory_order_acquire); }
void TakeLibraryLock() { rt::TakeHeld(gHeldLock.load(std::memory_order_acquire), S_WAIT_FOREVER); }
void GiveLibraryLock() { rt::GiveHeld(gHeldLock.load(std::memory_order_acquire)); }

}  // namespace dyx

using namespace dyx;

extern "C" DYX_EXPORT int32_t DYXInitialize(void) {
  int32_t lock = 0;
  {
    // The lock is published only once its creator holds it, so a caller that
    // finds it waits until the first start-up has finished.
    std::lock_guard<std::mutex> creation(CreationMutex());
    // Checked under the creation mutex: of several threads arriving together, one creates the lock
    // and the others return 0.
    if (gLibraryLock.load() != 0) return 0;
    vor_TaskingInit();
    while ((lock = vor_SemMCreate()) == 0) S_TaskDelay(1);
    vor_SemTake(lock, S_WAIT_FOREVER);
    // Stored before gLibraryLock, because a thread that sees a non-zero lock goes straight on to
    // use gHeldLock.
    gHeldLock.store(rt::HoldMutex(lock), std::memory_order_release);
    gLibraryLock.store(lock, std::memory_order_release);
  }
  int32_t result = DYX_E_SHUT_DOWN;
  if (!LibraryShutDown()) {
    try {
      result = RunStartUp();
    } catch (...) {
      result = DYX_E_MISC;
    }
  }
  // Runs whatever the result of start-up, still under the lock.
  InitialiseAfterStartUp();
  vor_SemGive(lock);
  return result;
}

extern "C" DYX_EXPORT void DYXShutdown(void) {
  // Being framed, a shut-down waits for the running operation to finish before it closes the
  // store.
  Framed<int32_t>(0, 0, [] {
    if (gShutDown.exchange(1) == 0) RecordStore::Instance().Close();
    return 0;
  });
}

extern "C" DYX_EXPORT int32_t DYXIsLibrary(void) { return 1; }
extern "C" DYX_EXPORT int32_t DYXGetPContext(void) { return DYX_E_FIELD_NOT_DEFINED; }
extern "C" DYX_EXPORT int32_t DYXSetPContext(void *) { return DYX_E_FIELD_NOT_DEFINED; }
extern "C" DYX_EXPORT int32_t DYXGetTarnix_IPAddress(void) { return -1; }
extern "C" DYX_EXPORT int32_t DYXSetTarnix_IPAddress(int32_t) { return DYX_E_FIELD_NOT_DEFINED; }

extern "C" DYX_EXPORT int32_t DYXReadJobRecord(int32_t job, DYXJobRecord *buffer) {
  return FramedCode(DYX_E_SHUT_DOWN, [&] {
    // The cast gives both returns one type, which the lambda's deduced result requires.
    if (buffer == nullptr) return static_cast<int32_t>(DYX_E_PARAM);
    return RecordStore::Instance().Read(job, *buffer);
  });
}

extern "C" DYX_EXPORT int32_t DYXWriteJobRecord(int32_t job, DYXJobRecord *buffer) {
  return FramedCode(DYX_E_SHUT_DOWN, [&] {
    if (buffer == nullptr) return static_cast<int32_t>(DYX_E_PARAM);
    return RecordStore::Instance().Write(job, *buffer);
  });
}

// Outside the frame, so it neither starts the library nor is refused after shut-down.
extern "C" DYX_EXPORT void Local_DYXCloseRecFile(void) { RecordStore::Instance().Close(); }

extern "C" DYX_EXPORT int32_t DYXCommitRecords(void) {
  return FramedCode(DYX_E_SHUT_DOWN, [] { return RecordStore::Instance().Commit(); });
}
