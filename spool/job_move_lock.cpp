// The job-move lock: while a job's record is unlinked, relinked or destroyed,
// the sub-file handles that other tasks hold on that job are closed with
// their positions saved, their semaphores held so that their I/O waits, and
// reopened afterwards under the name the job's sub-file has then.
//
// Both calls are made under the library lock, by the task that changes the
// job; the list semaphore comes after the library lock, a handle's own
// semaphore after the list semaphore.
#include "core/job_record.h"
#include "dyx/dyx.h"
#include "platform/runtime_internal.h"
#include "spool/subfile_handles.h"

namespace dyx {
namespace {

DYXFileHandle *First(HandleTable &t) {
  return reinterpret_cast<DYXFileHandle *>(lstFirst(&t.list));
}
DYXFileHandle *Next(DYXFileHandle *h) {
  return reinterpret_cast<DYXFileHandle *>(lstNext(&h->link));
}

// Sub-file handles only: a plain handle has no job (its numbers are -1).
bool OfSubFile(const DYXFileHandle *h) {
  return h->semaphore != -1;
}

// Opens the parked handle again under the sub-file's name now, at its saved
// position. Left closed when the name, the file or the position is gone.
void Reopen(DYXFileHandle *h) {
  // A position that could not be taken would put the holder's next byte in
  // the wrong place.
  if (h->savedPosition < 0) return;
  char path[DYX_PATH_MAX];
  if (DYXGetSubFileName(h->jobNumber, h->subFileIndex, path) == nullptr || path[0] == '\0') return;
  const S_FileHandle file = S_FileOpen(path, h->reopenMode);
  if (file == 0) return;
  if (S_FileSeek(file, h->savedPosition, 0) != 0) {
    S_FileClose(file);
    return;
  }
  h->file = file;
  h->savedPosition = -1;
}

}  // namespace

void RetireSubFileHandles(int32_t job) {
  if (!ValidJobNumber(job)) return;
  HandleTable &t = Handles();
  S_KvSemTake(t.listSemaphore, S_WAIT_FOREVER);
  for (DYXFileHandle *h = First(t); h != nullptr; h = Next(h)) {
    if (!OfSubFile(h) || h->retired || (h->lockJob != job && h->jobNumber != job)) continue;
    h->retired = true;
    // A parked handle is closed already; its change gives it back closed.
    if (h->file == 0) continue;
    S_KvSemTake(h->semaphore, S_WAIT_FOREVER);
    S_FileClose(h->file);
    h->file = 0;
    S_KvSemGive(h->semaphore);
  }
  S_KvSemGive(t.listSemaphore);
}

}  // namespace dyx

using namespace dyx;

extern "C" DYX_EXPORT void Local_DYXLockJobForMove(int32_t job) {
  if (!ValidJobNumber(job)) return;
  HandleTable &t = Handles();
  const int32_t me = rt::TaskSelf();
  S_KvSemTake(t.listSemaphore, S_WAIT_FOREVER);
  for (DYXFileHandle *h = First(t); h != nullptr; h = Next(h)) {
    if (!OfSubFile(h) || h->lockJob != job || h->file == 0) continue;
    // Two handles on one sub-file share the semaphore: this task takes it
    // once for each.
    S_KvSemTake(h->semaphore, S_WAIT_FOREVER);
    h->savedPosition = S_FileTell(h->file);
    S_FileClose(h->file);
    h->file = 0;
    h->parked = true;
    h->parkedBy = me;
  }
  S_KvSemGive(t.listSemaphore);
}

extern "C" DYX_EXPORT void Local_DYXUnlockJobForMove(int32_t job) {
  if (!ValidJobNumber(job)) return;
  HandleTable &t = Handles();
  const int32_t me = rt::TaskSelf();
  S_KvSemTake(t.listSemaphore, S_WAIT_FOREVER);
  for (DYXFileHandle *h = First(t); h != nullptr; h = Next(h)) {
    // Only what this change parked holds a semaphore taken by this task. A
    // handle left closed by an earlier change stays closed: its job may be
    // gone and its number another job's by now.
    if (!OfSubFile(h) || !h->parked || h->parkedBy != me || h->lockJob != job) continue;
    if (!h->retired) Reopen(h);
    h->parked = false;
    S_KvSemGive(h->semaphore);
  }
  S_KvSemGive(t.listSemaphore);
}
