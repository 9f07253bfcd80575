// Removal of every file a job owns when it is destroyed: its spool files,
// the side files other components keep for it, the paths of its external
// reference list, its output file and its history file.
#include "spool/job_files.h"

#include <bitset>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/frame.h"
#include "core/record_store.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "platform/runtime_internal.h"
#include "spool/spool_names.h"

namespace dyx {

const char *const kAuxiliaryFiles[] = {
    "/scsi0/spool/jobconf/job%d.conf",
    "/scsi0/spool/jobconf/job%d.preparse.conf",
    "/scsi0/spool/jobtile/job%d.tile",
    "/scsi0/spool/jobconf/job%d.impinfo",
    "/scsi0/spool/jobconf/job%d.ticket",
    "/scsi0/spool/jobconf/job%d.sheetTag",
    "/scsi0/hybrid_dir/pageinfo_%08d",
    "/scsi0/spool/jobconf/marbeck/imageinfo_%d.tmp",
    "/scsi0/spool/jobconf/job%d.preflight",
    "/scsi0/spool/jobconf/job%d.tabs",
    "/scsi0/spool/jobconf/job%d.ps",
    "/scsi0/spool/jobconf/job%d.ext_rfrns",
    "/scsi0/spool/jobconf/outlineData%d.xml",
    "/scsi0/spool/jobconf/vdpimpose/pageinfo_%d",
    "/scsi0/spool/jobconf/vdpimpose/pageinfo_dir_%d",
    "/scsi0/spool/jobconf/vdpimpose/imposeinfo_%d",
    nullptr,
};

const char *const kOutputFile = "/scsi0/norm_runtime/output/out_%08d.pdf";

namespace {

// The job numbers whose destruction mark this process made and has not
// removed yet. Changed under the library lock.
std::bitset<kMaxJobs> gMarked;

constexpr std::string_view kMarkExtension = ".DEL";

std::string MarkName(int32_t job) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(job));
  return std::string(digits).append(kMarkExtension);
}

// Leaves the job's destruction mark in its group directory: its history
// file renamed (a new file would cost the disk an inode, measured up to half
// a millisecond where files come and go), else an empty file. True when the
// history file became the mark. A mark that cannot be made (a full disk)
// does not keep the destruction from freeing the space.
bool MakeMark(const rt::DirectoryInRoot &group, int32_t job, const std::string &historyName) {
  const std::string markName = MarkName(job);
  const bool renamed = group.RenameEntry(historyName, markName);
  if (renamed || group.CreateEmptyFile(markName)) gMarked[job] = true;
  return renamed;
}

// A plain file is deleted; anything else is taken down with its contents.
// The removal is tried first: it answers what was there in the same call.
void RemovePath(const char *path) {
  if (rt::RemoveFile(path) == rt::Removal::NotAFile) S_DirectoryKillRecurse(path);
}

// Every sub-file, temporary sub-file and sub-directory of the job, whatever
// its index, source, kind or extension: "<group>/NNNN?????.*", in name order.
// Each is removed by its name in the directory it was listed from.
void RemoveSpoolFiles(rt::DirectoryInRoot &group, int32_t job) {
  char pattern[DYX_PATH_MAX];
  Local_DYXConstructFileName(pattern, 0, job, -1, -1, -1, DYX_EXT_ANY);
  for (const std::string &name : group.Matching(pattern, 3)) {
    // A file that will not go does not stop the walk.
    if (group.RemoveFile(name) == rt::Removal::NotAFile) group.RemoveTree(name);
  }
}

// Deletes what the external reference list names: one path per line, a
// path ending in '/' or '\' being a directory.
void RemoveReferencedPaths(const char *list) {
  const S_FileHandle file = S_FileOpen(list, S_FILE_READ);
  if (file == 0) return;
  char line[DYX_PATH_MAX];
  // A line longer than the buffer arrives in pieces; no piece is a path of
  // its own (the first could name a parent directory of the listed path).
  bool inLongLine = false;
  while (S_FileGets(file, line, sizeof line) != nullptr) {
    const size_t length = std::strlen(line);
    const bool complete = length > 0 && line[length - 1] == '\n';
    const bool piece = inLongLine || (!complete && length == sizeof line - 1);
    inLongLine = piece && !complete;
    if (piece || length <= 3) continue;
    line[std::strcspn(line, "\r\n")] = '\0';
    const size_t pathLength = std::strlen(line);
    if (pathLength == 0) continue;  // a line end first: no path on the line
    char &last = line[pathLength - 1];
    if (last == '/' || last == '\\') {
      // Either mark names a directory; this disk separates by '/' alone, so
      // a trailing backslash would otherwise be taken as part of the name.
      last = '/';
      S_DirectoryKillRecurse(line);
    } else {
      S_FileDelete(line);
    }
  }
  S_FileClose(file);
}

void RemoveAuxiliaryFiles(int32_t job) {
  char path[DYX_PATH_MAX];
  for (const char *const *pattern = kAuxiliaryFiles; *pattern != nullptr; ++pattern) {
    std::snprintf(path, sizeof path, *pattern, static_cast<int>(job));
    if (S_FileExists(path) != 0) continue;
    if (std::strstr(path, "ext_rfrns") != nullptr) RemoveReferencedPaths(path);
    RemovePath(path);
  }
}

void RemoveIfPresent(const char *path) {
  if (S_FileExists(path) == 0) S_FileDelete(path);
}

}  // namespace

int32_t RemoveJobFiles(int32_t job, bool mark) {
  JobRecord record;
  if (RecordStore::Instance().Read(job, record) != 0 || record.JobState <= DYX_STATE_UNUSED) {
    return DYX_E_JOB_NOT_FOUND;
  }
  // The spool files carry the record's LocalJobNumber, which the store stamps
  // with the job number on every write. The number itself is used, so that a
  // damaged field can never turn the pattern onto a neighbour's files (a
  // negative one would be "????", every job of the group).
  RemoveFilesOfJobNumber(job, mark);
  return 0;
}

void RemoveFilesOfJobNumber(int32_t job, bool mark) {
  if (!ValidJobNumber(job)) return;
  // Spool files go in name order, sub-file 0 first: a stop in the middle
  // leaves a job without the data that the start-up looks for, so the next
  // start finishes the destruction instead of queueing a job that lost part
  // of its data.
  // The spool files and the history file share the group directory: it is
  // resolved once for all of them.
  const std::string groupPath = GroupDirectory(job), history = HistoryFile(job);
  rt::DirectoryInRoot group;
  const bool listed = group.Open(groupPath.c_str());
  const std::string historyName = history.substr(groupPath.size());
  const bool historyGone = listed && mark && MakeMark(group, job, historyName);
  if (listed) RemoveSpoolFiles(group, job);
  RemoveAuxiliaryFiles(job);
  char output[DYX_PATH_MAX];
  std::snprintf(output, sizeof output, kOutputFile, static_cast<int>(job));
  RemoveIfPresent(output);
  // Every job has one, unless it became the mark, which stays.
  if (historyGone) return;
  if (listed)
    group.RemoveFile(historyName);
  else
    rt::RemoveFile(history.c_str());
}

std::string DestructionMark(int32_t job) { return GroupFile(job, MarkName(job).c_str()); }

bool DestructionMarkName(std::string_view name, int32_t group, int32_t &job) {
  if (name.size() != 5 + kMarkExtension.size() || name.substr(5) != kMarkExtension) return false;
  job = 0;
  for (char c : name.substr(0, 5)) {
    if (c < '0' || c > '9') return false;
    job = job * 10 + (c - '0');
  }
  return ValidJobNumber(job) && job / 100 == group;
}

void ClearDestructionMark(int32_t job) {
  if (!ValidJobNumber(job) || !gMarked[job]) return;
  gMarked[job] = false;
  rt::RemoveFile(DestructionMark(job).c_str());
}

bool DestructionMarksLeft() { return gMarked.any(); }

void ClearDestructionMarks() {
  for (int32_t job = 0; job < kMaxJobs && gMarked.any(); ++job) ClearDestructionMark(job);
}

}  // namespace dyx

using namespace dyx;

// This server keeps no CTP files: the calls are refused, but still framed so
// that a caller sees the library's state like everywhere else.
extern "C" DYX_EXPORT int32_t DYXRenameCTPFiles(int32_t, int32_t) {
  return FramedCode(DYX_E_SHUT_DOWN, [] { return static_cast<int32_t>(DYX_E_PARAM); });
}

extern "C" DYX_EXPORT int32_t DYXRemoveCTPFiles(int32_t) {
  return FramedCode(DYX_E_SHUT_DOWN, [] { return static_cast<int32_t>(DYX_E_PARAM); });
}
