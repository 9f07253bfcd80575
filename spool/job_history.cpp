// The job history file: one line for every queue a job enters, appended with
// the time, so that a job's road through the queues can be told afterwards.
#include <cstdio>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "spool/spool_names.h"

namespace dyx {

int32_t AppendHistory(int32_t job, int32_t oldQueue, int32_t newQueue) {
  const std::string path = HistoryFile(job);
  // Opened for each line and closed again, so that nothing keeps it open
  // between the rare moves of a job.
  const S_FileHandle file = S_FileOpen(path.c_str(), S_FILE_APPEND);
  if (file == 0) return DYX_E_DIR;
  const long now = S_Time(nullptr);
  char line[64];
  const int length =
      oldQueue == -1
          ? std::snprintf(line, sizeof line, "%d %ld\n", static_cast<int>(newQueue), now)
          : std::snprintf(line, sizeof line, "%d->%d %ld\n", static_cast<int>(oldQueue),
                          static_cast<int>(newQueue), now);
  if (length > 0) S_FileWrite(file, line, length);
  S_FileClose(file);
  return 0;
}

}  // namespace dyx
