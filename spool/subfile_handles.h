// Sub-file handles: a runtime file handle together with the job and index it
// belongs to, so that a change of the job can close every open handle and
// reopen it afterwards at the same position.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "dyx/dyx.h"

// The handle record that DYXSubFileOpen and DYXNamedFileOpen hand out (the
// callers see an incomplete type). Owned by the library until its close.
struct DYXFileHandle {
  LST_NODE link;          // membership of the handle list
  S_FileHandle file;      // 0 while closed for a change of its job
  int32_t jobNumber;      // -1 for a plain handle
  int32_t subFileIndex;   // -1 for a plain handle
  int32_t lockJob;        // the job whose changes close this handle; -1 plain
  int32_t savedPosition;  // while closed; -1 none
  int32_t semaphore;      // serialises I/O with job changes; -1 plain
  uint16_t reopenMode;    // opens the existing file (2 -> 3, 4 -> 5); 0 plain

  // Under the handle-list semaphore:
  bool parked;       // closed by a change of its job, which holds its semaphore
  int32_t parkedBy;  // the task of that change
  bool retired;      // its job was destroyed: it is never opened again
  // Under the table's own mutex (see HandleTable):
  int32_t users;  // calls working on the record now
  bool closed;    // closed by its holder; freed when the last user is done
};

namespace dyx {

// Every open handle: the list that job changes walk, and the set of handles
// that callers may still use. The list semaphore ("DYXFileHandleList") comes
// before any handle's own semaphore; the mutex is held only for a look-up
// and never while waiting for anything.
struct HandleTable {
  LST_LIST list;
  int32_t listSemaphore = -1;
  std::mutex mu;
  std::unordered_set<DYXFileHandle *> live;  // handed out and not yet closed
};

// The table, set up at the first use (the start-up's last step uses it first).
HandleTable &Handles();

// A call on a handle holds it for its duration: false for NULL or a handle
// that is not open (closed already, or never handed out), which the call then
// refuses. The record of a handle closed meanwhile is freed by the last
// release.
bool AcquireHandle(DYXFileHandle *h);
void ReleaseHandle(DYXFileHandle *h);

// Closes for good the handles of a destroyed job: those whose changes it
// made (its real job's handles) and those opened on its own number. Called
// under the library lock once the job's files are gone; a later job under the
// same number never gets them.
void RetireSubFileHandles(int32_t job);

}  // namespace dyx
