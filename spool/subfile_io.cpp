// Reading and writing through sub-file handles. Each call holds the handle's
// semaphore for the runtime call alone, so a change of the handle's job waits
// at most for one call, and the call waits while the job is being changed.
#include "spool/subfile_handles.h"

using namespace dyx;

namespace {

// Runs op on the handle's open file; `fail` for a handle that is not open, or
// that is closed (its job changed and it could not be reopened, or the job
// was destroyed).
template <typename R, typename Op>
R OnFile(DYXFileHandle *h, R fail, Op &&op) {
  if (!AcquireHandle(h)) return fail;
  const bool locked = h->semaphore != -1;
  R result = fail;
  if (!locked || S_KvSemTake(h->semaphore, S_WAIT_FOREVER) == 0) {
    if (h->file != 0) result = op(h->file);
    if (locked) S_KvSemGive(h->semaphore);
  }
  ReleaseHandle(h);
  return result;
}

}  // namespace

extern "C" DYX_EXPORT int32_t DYXSubFileRead(DYXFileHandle *h, void *buffer, int32_t count) {
  return OnFile(h, -1, [&](S_FileHandle f) { return S_FileRead(f, buffer, count); });
}

extern "C" DYX_EXPORT int32_t DYXSubFileWrite(DYXFileHandle *h, const void *buffer, int32_t count) {
  return OnFile(h, -1, [&](S_FileHandle f) { return S_FileWrite(f, buffer, count); });
}

extern "C" DYX_EXPORT char *DYXSubFileGets(DYXFileHandle *h, char *buffer, int32_t size) {
  return OnFile(h, static_cast<char *>(nullptr),
                [&](S_FileHandle f) { return S_FileGets(f, buffer, size); });
}

extern "C" DYX_EXPORT int32_t DYXSubFileSize(DYXFileHandle *h) {
  return OnFile(h, -1, [](S_FileHandle f) {
    int32_t size = 0;
    return S_FileSize(f, &size) == 0 ? size : -1;
  });
}

extern "C" DYX_EXPORT int32_t DYXSubFileSeek(DYXFileHandle *h, int32_t offset, int32_t origin) {
  return OnFile(h, -1, [&](S_FileHandle f) { return S_FileSeek(f, offset, origin); });
}

extern "C" DYX_EXPORT void DYXSubFileFlush(DYXFileHandle *h) {
  OnFile(h, -1, [](S_FileHandle f) { return S_FileFlush(f); });
}
