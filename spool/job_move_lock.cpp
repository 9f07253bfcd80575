// The job-move lock: while a job's record is unlinked, relinked or destroyed,
// the sub-file handles that other tasks hold on that job are closed with
// their positions saved, their semaphores held so that their I/O waits, and
// reopened afterwards under the name the job's sub-file has then.
#include "dyx/dyx.h"
#include "spool/subfile_handles.h"

namespace dyx {

LST_LIST &HandleList() {
  static LST_LIST *list = [] {
    auto *l = new LST_LIST;
    lstInit(l);
    return l;
  }();
  return *list;
}

int32_t HandleListSemaphore() {
  static const int32_t sem = S_KvSemGet("DYXFileHandleList", 3, 0);
  return sem;
}

namespace {

DYXFileHandle *First() { return reinterpret_cast<DYXFileHandle *>(lstFirst(&HandleList())); }
DYXFileHandle *Next(DYXFileHandle *h) {
  return reinterpret_cast<DYXFileHandle *>(lstNext(&h->link));
}

}  // namespace
}  // namespace dyx

using namespace dyx;

extern "C" DYX_EXPORT void Local_DYXLockJobForMove(int32_t job) {
  const int32_t listSem = HandleListSemaphore();
  S_KvSemTake(listSem, S_WAIT_FOREVER);
  for (DYXFileHandle *h = First(); h != nullptr; h = Next(h)) {
    if (h->lockJob != job || h->file == 0) continue;
    if (h->semaphore != -1) S_KvSemTake(h->semaphore, S_WAIT_FOREVER);
    h->savedPosition = S_FileTell(h->file);
    S_FileClose(h->file);
    h->file = 0;
    h->parked = true;
  }
  S_KvSemGive(listSem);
}

extern "C" DYX_EXPORT void Local_DYXUnlockJobForMove(int32_t job) {
  const int32_t listSem = HandleListSemaphore();
  S_KvSemTake(listSem, S_WAIT_FOREVER);
  for (DYXFileHandle *h = First(); h != nullptr; h = Next(h)) {
    if (h->lockJob != job || h->file != 0) continue;
    char path[DYX_PATH_MAX];
    if (DYXGetSubFileName(h->jobNumber, h->subFileIndex, path) != nullptr && path[0] != '\0') {
      h->file = S_FileOpen(path, h->reopenMode);
      if (h->file != 0) {
        S_FileSeek(h->file, h->savedPosition, 0);
        h->savedPosition = -1;
      }
    }
    // Only a handle that this change parked holds its semaphore: one left
    // closed by an earlier failed reopen is retried but has nothing to give.
    if (h->parked && h->semaphore != -1) S_KvSemGive(h->semaphore);
    h->parked = false;
  }
  S_KvSemGive(listSem);
}
