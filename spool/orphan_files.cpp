// A stop of the server can leave files behind that no record owns: creation
// makes the group directory, the history file and the sub-files before the
// new record reaches the disk, and destruction removes files before the
// Unused record does (or is cut short in the middle). The start-up finds them
// by name and removes them the way a destruction would have.
#include "spool/orphan_files.h"

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_store.h"
#include "dyx/dyx.h"
#include "platform/runtime_internal.h"
#include "spool/job_files.h"
#include "spool/spool_listing.h"
#include "spool/spool_names.h"

namespace dyx {
namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The value of at most eight decimal digits.
int32_t DigitsValue(std::string_view digits) {
  int32_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// The job number in `name` when it has the form of `pattern` (a file name
// pattern with one "%d" or "%08d", as the side file table has them); -1 when
// it has not. Only the form that formatting a job number gives counts.
int32_t JobOfName(std::string_view pattern, std::string_view name) {
  const size_t at = pattern.find('%');
  if (at == std::string_view::npos) return -1;
  const bool eight = pattern.substr(at, 4) == "%08d";
  if (!eight && pattern.substr(at, 2) != "%d") return -1;
  const std::string_view prefix = pattern.substr(0, at);
  const std::string_view suffix = pattern.substr(at + (eight ? 4 : 2));
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix)
    return -1;
  const std::string_view digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (!AllDigits(digits) || digits.size() > 8) return -1;
  if (eight ? digits.size() != 8 : (digits.size() > 1 && digits[0] == '0')) return -1;
  const int32_t job = DigitsValue(digits);
  return ValidJobNumber(job) ? job : -1;
}

// The job whose spool file or history file `name` is, in group directory
// `group`, when that job is not in use; else -1. A file in another job's
// group directory is no file of that job.
int32_t OrphanOfSpoolEntry(int32_t group, std::string_view name, RecordStore &store) {
  const bool history = name.size() == 5 && AllDigits(name);
  if (!history && (name.size() <= 4 || !AllDigits(name.substr(0, 4)))) return -1;
  const int32_t job = DigitsValue(name.substr(0, history ? 5 : 4));
  if (!ValidJobNumber(job) || job / 100 != group || store.JobInUse(job) != 0) return -1;
  if (history) return job;
  char pattern[DYX_PATH_MAX];
  Local_DYXConstructFileName(pattern, 0, job, -1, -1, -1, DYX_EXT_ANY);
  return rt::MatchPattern(pattern, name) ? job : -1;
}

void SplitPath(const char *path, std::string &dir, std::string &name) {
  const char *slash = std::strrchr(path, '/');
  dir.assign(path, static_cast<size_t>(slash - path) + 1);
  name = slash + 1;
}

}  // namespace

void RemoveOrphanFiles(SpoolListing &listing) {
  RecordStore &store = RecordStore::Instance();
  std::set<int32_t> orphans;
  auto consider = [&](int32_t job) {
    if (job >= 0 && store.JobInUse(job) == 0) orphans.insert(job);
  };

  std::string groupDir;
  std::vector<int32_t> marks;
  for (const std::string_view groupName : listing.Names(kSpoolRoot)) {
    if (!IsGroupDirectoryName(groupName)) continue;
    const int32_t group = DigitsValue(groupName);
    groupDir.assign(kSpoolRoot).append(groupName).append("/");
    for (const std::string_view name : listing.Names(groupDir)) {
      int32_t job = -1;
      if (DestructionMarkName(name, group, job)) marks.push_back(job);
      else if (job = OrphanOfSpoolEntry(group, name, store); job >= 0) orphans.insert(job);
    }
  }

  std::string dir, pattern;
  auto sideFiles = [&](const char *path) {
    SplitPath(path, dir, pattern);
    for (const std::string_view name : listing.Names(dir)) consider(JobOfName(pattern, name));
  };
  for (const char *const *path = kAuxiliaryFiles; *path != nullptr; ++path) sideFiles(*path);
  sideFiles(kOutputFile);

  for (int32_t job : orphans) RemoveFilesOfJobNumber(job);

  // Every destruction that had begun is finished now, and every job in use
  // has come through the start whole: no mark is needed any more once what
  // the recovery destroyed is on the disk. A job in use whose destruction
  // was stopped before it took anything but the history file gets that back.
  if (!marks.empty() || DestructionMarksLeft()) store.Flush();
  for (int32_t job : marks) {
    const std::string mark = DestructionMark(job), history = HistoryFile(job);
    if (store.JobInUse(job) == 0 || listing.Exists(history) ||
        S_FileRename(history.c_str(), mark.c_str()) != 0)
      rt::RemoveFile(mark.c_str());
  }
  ClearDestructionMarks();
}

}  // namespace dyx
