// Submission makes a written file part of its job: it is counted, its size
// is added to the job's size fields and it is moved to its final spool name.
// Files a job owns outside the spool tree are registered in its external
// reference list, which job removal reads to delete them with the job.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/frame.h"
#include "core/record_store.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "platform/runtime_internal.h"
#include "spool/spool_names.h"
#include "spool/submission.h"

namespace dyx {
namespace {

// Spool names carry three index digits.
bool IndexInRange(int32_t index) { return index >= 0 && index <= 999; }

// Adds to the 64-bit total (saturating) and keeps the 32-bit copy in step,
// held at its largest value once the total no longer fits.
void AddSize(JobRecord &record, int64_t size) {
  int64_t total = 0;
  if (__builtin_add_overflow(record.JobSize64, size, &total)) {
    total = size > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  record.JobSize64 = total;
  if (total > std::numeric_limits<int32_t>::max()) {
    record.JobSize = std::numeric_limits<int32_t>::max();
  } else if (total < std::numeric_limits<int32_t>::min()) {
    record.JobSize = std::numeric_limits<int32_t>::min();
  } else {
    record.JobSize = static_cast<int32_t>(total);
  }
}

// Moves `path` to `finalName` unless it already carries it. False when the
// rename fails; the file then stays where it was.
bool MoveToFinalName(const char *path, const std::string &finalName) {
  if (finalName == path) return true;
  return S_FileRename(finalName.c_str(), path) == 0;
}

int32_t SubmitDirectory(const char *path, int32_t job, int32_t index, int64_t size) {
  if (path == nullptr) return DYX_E_PARAM;
  if (S_FileExists(path) != 0) return DYX_E_DIR;
  // A negative size would make the job's size negative.
  if (!IndexInRange(index) || size < 0) return DYX_E_PARAM;
  RecordStore &store = RecordStore::Instance();
  JobRecord record;
  if (const int32_t rc = store.Read(job, record); rc != 0) return rc;
  // A sub-directory belongs to a sub-file that has already been submitted.
  if (index >= record.FileCount) return DYX_E_DIR;
  // The caller measured the directory; its contents are not walked here.
  AddSize(record, size);
  std::string finalName;
  if (!SubDirectoryName(job, index, finalName)) return DYX_E_DIR;
  if (!MoveToFinalName(path, finalName)) return DYX_E_DIR;
  return store.Write(job, record);
}

// Job removal reads the list back line by line into a buffer of
// DYX_PATH_MAX bytes; a path and its line end must fit in one such line, or
// removal would take a piece of it for a path of its own.
constexpr size_t kLongestReference = DYX_PATH_MAX - 3;

int32_t AddReference(int32_t job, const char *path) {
  if (path == nullptr) return DYX_E_PARAM;
  // The list separates its paths by CR LF: a path holding either would read
  // back as two paths, and removal deletes whatever the list names.
  if (std::strpbrk(path, "\r\n") != nullptr) return DYX_E_PARAM;
  if (std::strlen(path) > kLongestReference) return DYX_E_PARAM;
  if (S_FileExists(path) != 0) return DYX_E_PARAM;
  char list[DYX_PATH_MAX];
  std::snprintf(list, sizeof list, "/scsi0/spool/jobconf/job%d.ext_rfrns", static_cast<int>(job));
  const bool first = S_FileExists(list) != 0;
  const S_FileHandle file = S_FileOpen(list, first ? S_FILE_CREATE : S_FILE_APPEND);
  if (file == 0) return DYX_E_PARAM;
  // The last path has no line end: every later one brings its own in front.
  std::string line = first ? std::string() : std::string("\r\n");
  line += path;
  S_FileWrite(file, line.data(), static_cast<int32_t>(line.size()));
  S_FileClose(file);
  return 0;
}

}  // namespace

int32_t SubmitFile(const char *path, int32_t job, int32_t index) {
  if (path == nullptr) return DYX_E_PARAM;
  // One look answers both whether the file is there and its size; the
  // directory found for it serves the rename as well.
  rt::PathInRoot file;
  struct stat st;
  if (!file.Open(path) || !file.Stat(st)) return DYX_E_DIR;
  // Checked before anything changes: a negative index would build the
  // wildcard name "???", and four digits do not fit the name at all.
  if (!IndexInRange(index)) return DYX_E_PARAM;
  RecordStore &store = RecordStore::Instance();
  JobRecord record;
  if (const int32_t rc = store.Read(job, record); rc != 0) return rc;
  if (record.FileCount < std::numeric_limits<int32_t>::max()) ++record.FileCount;
  // Only a plain file has a size that counts; anything else is still counted.
  if (S_ISREG(st.st_mode)) AddSize(record, st.st_size);
  std::string finalName;
  if (!FinalSubFileName(job, index, finalName)) return DYX_E_DIR;
  if (finalName != path && !file.RenameTo(finalName.c_str())) return DYX_E_DIR;
  return store.Write(job, record);
}

}  // namespace dyx

using namespace dyx;

extern "C" DYX_EXPORT int32_t DYXSubmitSubFile(const char *path, int32_t job,
                                               int32_t subFileIndex) {
  return FramedCode(DYX_E_SHUT_DOWN, [&] { return SubmitFile(path, job, subFileIndex); });
}

extern "C" DYX_EXPORT int32_t DYXSubmitSubDir(const char *path, int32_t job, int32_t subFileIndex,
                                              int64_t size) {
  return FramedCode(DYX_E_SHUT_DOWN,
                    [&] { return SubmitDirectory(path, job, subFileIndex, size); });
}

extern "C" DYX_EXPORT int32_t DYXAddReferenceLine(int32_t job, const char *path) {
  return FramedCode(DYX_E_SHUT_DOWN, [&] { return AddReference(job, path); });
}
