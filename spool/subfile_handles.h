// Sub-file handles: a runtime file handle together with the job and index it
// belongs to, so that a change of the job can close every open handle and
// reopen it afterwards at the same position.
#pragma once

#include <cstdint>

#include "dyx/runtime.h"

namespace dyx {

struct DYXFileHandle {
  LST_NODE link;         // membership of the handle list
  S_FileHandle file;     // 0 while closed for a change of its job
  int32_t jobNumber;     // -1 for a plain handle
  int32_t subFileIndex;  // -1 for a plain handle
  int32_t lockJob;       // the job whose changes close this handle; -1 plain
  int32_t savedPosition; // while closed; -1 none
  int32_t semaphore;     // serialises I/O with job changes; -1 plain
  uint16_t reopenMode;   // opens the existing file (2 -> 3, 4 -> 5); 0 plain
  bool parked;           // closed by a job change that holds its semaphore
};

// The list of open handles and its semaphore ("DYXFileHandleList").
LST_LIST &HandleList();
int32_t HandleListSemaphore();

}  // namespace dyx
