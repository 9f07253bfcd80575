// Opening and closing sub-file handles, and the table that holds them.
#include "spool/subfile_handles.h"

#include <cstdio>
#include <string>

#include "core/frame.h"
#include "core/record_store.h"
#include "platform/runtime_internal.h"
#include "spool/spool_names.h"

namespace dyx {
namespace {

// The mode that reopens what `mode` opened, without creating it anew (a
// writer's bytes must survive a change of its job).
uint16_t ReopenMode(int32_t mode) {
  if (mode == S_FILE_CREATE) return S_FILE_OPEN_WRITE;
  if (mode == S_FILE_CREATE_RW) return S_FILE_OPEN_RW;
  return static_cast<uint16_t>(mode);
}

void FreeRecord(DYXFileHandle *h) {
  if (h->file != 0) S_FileClose(h->file);
  if (h->semaphore != -1) S_KvSemDestroy(h->semaphore);
  S_Free(h);
}

DYXFileHandle *NewRecord() {
  auto *h = static_cast<DYXFileHandle *>(S_Calloc(1, sizeof(DYXFileHandle)));
  if (h == nullptr) return nullptr;
  h->jobNumber = h->subFileIndex = h->lockJob = -1;
  h->savedPosition = -1;
  h->semaphore = -1;
  return h;
}

// Makes a fully set-up record an open handle: in the list that job changes
// walk and usable by its holder. On failure the record is freed.
DYXFileHandle *Publish(DYXFileHandle *h) {
  HandleTable &t = Handles();
  try {
    std::lock_guard<std::mutex> lock(t.mu);
    t.live.insert(h);
  } catch (...) {
    FreeRecord(h);
    return nullptr;
  }
  S_KvSemTake(t.listSemaphore, S_WAIT_FOREVER);
  lstAdd(&t.list, &h->link);
  S_KvSemGive(t.listSemaphore);
  return h;
}

// Takes the handle out of the list. A handle that a change of its job holds
// parked stays in the list until the change has reopened it and given back
// its semaphore; the change's own task closing it gives the semaphore itself.
void Unlist(DYXFileHandle *h) {
  HandleTable &t = Handles();
  const int32_t me = rt::TaskSelf();
  for (;;) {
    S_KvSemTake(t.listSemaphore, S_WAIT_FOREVER);
    if (!h->parked || h->parkedBy == me) {
      if (h->parked) {
        h->parked = false;
        S_KvSemGive(h->semaphore);
      }
      lstDelete(&t.list, &h->link);
      S_KvSemGive(t.listSemaphore);
      return;
    }
    S_KvSemGive(t.listSemaphore);
    S_KvSemTake(h->semaphore, S_WAIT_FOREVER);
    S_KvSemGive(h->semaphore);
  }
}

// A sub-file handle on the job's sub-file `index`. With `named`, only when the
// sub-file's name is that path now; `other` then says that it is not.
// Resolution, open and entry in the list happen under the library lock, so
// that no change of the job comes between the name and the open handle.
DYXFileHandle *OpenSubFile(int32_t job, int32_t index, int32_t mode, const char *named,
                           bool &other) {
  other = false;
  // A negative index would name every sub-file of the job ("???").
  if (index < 0 || index > 999) return nullptr;
  return Framed<DYXFileHandle *>(nullptr, nullptr, [&]() -> DYXFileHandle * {
    const std::string path = ResolveSubFileName(job, index);
    if (named != nullptr && path != named) {
      other = true;
      return nullptr;
    }
    JobRecord real;
    // The job whose files the name resolved to: its changes close the handle.
    const int32_t lockJob = FindRealJob(job, real);
    if (path.empty() || lockJob == kNoJob) return nullptr;
    DYXFileHandle *h = NewRecord();
    if (h == nullptr) return nullptr;
    h->jobNumber = job;
    h->subFileIndex = index;
    h->lockJob = lockJob;
    h->reopenMode = ReopenMode(mode);
    h->file = S_FileOpen(path.c_str(), mode);
    char name[48];
    std::snprintf(name, sizeof name, "DYX %d:%d:%d", static_cast<int>(job), static_cast<int>(index),
                  0);
    // Without its semaphore a change of the job could close the file under
    // a read.
    if (h->file != 0) h->semaphore = S_KvSemGet(name, 3, 0);
    if (h->file == 0 || h->semaphore == -1) {
      FreeRecord(h);
      return nullptr;
    }
    return Publish(h);
  });
}

}  // namespace

HandleTable &Handles() {
  static HandleTable &table = []() -> HandleTable & {
    auto *t = new HandleTable;  // never destroyed: holders may outlive static destruction
    lstInit(&t->list);
    t->listSemaphore = S_KvSemGet("DYXFileHandleList", 3, 0);
    return *t;
  }();
  return table;
}

bool AcquireHandle(DYXFileHandle *h) {
  if (h == nullptr) return false;
  HandleTable &t = Handles();
  std::lock_guard<std::mutex> lock(t.mu);
  if (t.live.count(h) == 0) return false;
  ++h->users;
  return true;
}

void ReleaseHandle(DYXFileHandle *h) {
  HandleTable &t = Handles();
  bool last;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    last = --h->users == 0 && h->closed;
  }
  if (last) FreeRecord(h);
}

}  // namespace dyx

using namespace dyx;

extern "C" DYX_EXPORT int32_t Local_DYXSubFileInitalize(void) {
  return Handles().listSemaphore;
}

extern "C" DYX_EXPORT DYXFileHandle *DYXSubFileOpen(int32_t job, int32_t subFileIndex,
                                                    int32_t mode) {
  bool other;
  return OpenSubFile(job, subFileIndex, mode, nullptr, other);
}

extern "C" DYX_EXPORT DYXFileHandle *DYXNamedFileOpen(const char *path, int32_t mode) {
  if (path == nullptr) return nullptr;
  int32_t job, index;
  if (SubFileOfSpoolPath(path, job, index)) {
    bool other;
    DYXFileHandle *h = OpenSubFile(job, index, mode, path, other);
    if (!other) return h;
  }
  DYXFileHandle *h = NewRecord();
  if (h == nullptr) return nullptr;
  h->file = S_FileOpen(path, mode);
  if (h->file == 0) {
    FreeRecord(h);
    return nullptr;
  }
  return Publish(h);
}

extern "C" DYX_EXPORT void DYXSubFileClose(DYXFileHandle *h) {
  if (h == nullptr) return;
  HandleTable &t = Handles();
  {
    std::lock_guard<std::mutex> lock(t.mu);
    // A second close finds nothing to close.
    if (t.live.erase(h) == 0) return;
    h->closed = true;
    ++h->users;
  }
  Unlist(h);
  ReleaseHandle(h);  // frees it now, or when a call still working on it ends
}
