// Where a job's data lies on the spool disk and how its files are named.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/job_record.h"

namespace dyx {

constexpr const char *kSpoolRoot = "/scsi0/spool/lpq/";

// "/scsi0/spool/lpq/%05d/" of job / 100.
std::string GroupDirectory(int32_t job);
// Whether `name` is the name of a group directory under kSpoolRoot: five digits.
inline bool IsGroupDirectoryName(std::string_view name) {
  if (name.size() != 5) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}
// The group directory of `job` followed by `fileName`.
std::string GroupFile(int32_t job, const char *fileName);
// The job history file: group directory + "%05d" of the job.
std::string HistoryFile(int32_t job);

// The source letter of a SourceID: 1 C, 2 D, 3 N, 4 A, 5 L, else U.
char SourceLetter(int32_t sourceId);

// Room for any controller path this file builds (group directory and name).
constexpr size_t kSpoolPathBytes = 64;
// The final name of a sub-file from the fields of a record in hand (its
// QueueNumber, LocalJobNumber and SourceID) into `out`, the same characters
// as the name built from the record; its length, 0 (empty) above index 999.
size_t SubFileNameOf(char (&out)[kSpoolPathBytes], int32_t queue, int32_t local, int32_t sourceId,
                     int32_t index);

// Names built from the job's own record (RealJobNumber is not followed).
// False when there is no name (index above 999, record unreadable).
bool FinalSubFileName(int32_t job, int32_t index, std::string &out);
bool SubDirectoryName(int32_t job, int32_t index, std::string &out);
bool TemporaryName(int32_t job, int32_t index, std::string &out);

// The sub-file name that readers get (follows the real job; the temporary
// name while the data is still arriving). Empty when there is no name.
std::string ResolveSubFileName(int32_t job, int32_t index);
// The same, asking `exists` whether a path is on the disk (start-up asks a
// listing of the group directories instead of the disk, path by path).
std::string ResolveSubFileName(int32_t job, int32_t index,
                               const std::function<bool(const std::string &)> &exists);

// True when `path` has the exact form of a sub-file's name in the spool tree
// ("/scsi0/spool/lpq/00012/1234003NQ.SPL" or its ".TMP"): group directory of
// the job, four digits of the job, three of the index, a source letter, kind
// Q. The job and index are read from the name. Nothing is asked of the disk.
bool SubFileOfSpoolPath(const char *path, int32_t &job, int32_t &index);

// Appends "new" or "old->new" with the time to the job's history file.
// 0, or -4 when the file cannot be opened. Called under the library lock.
int32_t AppendHistory(int32_t job, int32_t oldQueue, int32_t newQueue);

}  // namespace dyx
