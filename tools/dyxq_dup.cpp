// dyxq dup and cat: duplicating a job, and a sub-file's bytes through a
// sub-file handle.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "tools/dyxq.h"

namespace dyxq {
namespace {

// Duplicates a job, and writes one sub-file to standard output. For a full copy, RunDup first
// collects the source paths through SubFilePaths, so a missing sub-file stops it before a new job
// exists; the library then copies the first two and CopyRemainingSubFiles adds the others. Without
// --copy the new job shares the files of a real job. RunCat pumps blocks from a sub-file handle to
// stdout and closes the handle on failure as well as at the end.
constexpr int32_t kMaxSubFiles = 1000;  // spool names carry three index digits
constexpr size_t kReadSize = 64 * 1024;

// The controller paths of the job's sub-files 0 .. count-1; every one must be there.
std::vector<std::string> SubFilePaths(int32_t job, int32_t count) {
  const std::string label = std::to_string(job);
  // Refusing zero here is what lets RunDup use paths[0] without a check.
  if (count <= 0) Fail("job " + label + " has no sub-files to copy");
  if (count > kMaxSubFiles)
    Fail("job " + label + " counts " + std::to_string(count) + " sub-files");
  std::vector<std::string> paths;
  for (int32_t i = 0; i < count; ++i) {
    char path[DYX_PATH_MAX];
    // S_FileExists answers 0 for a file that is there.
    if (DYXGetSubFileName(job, i, path) == nullptr || path[0] == '\0' || S_FileExists(path) != 0)
      Fail("sub-file " + std::to_string(i) + " of job " + label + " is missing");
    paths.push_back(path);
  }
  return paths;
}

// The library copies sub-files 0 and 1; the rest are copied here, under the
// new job's temporary names, and submitted. A failure takes the new job away.
void CopyRemainingSubFiles(int32_t job, const std::vector<std::string> &paths) {
  // With one or two paths the loop body never runs; with five it handles 2, 3 and 4.
  for (size_t i = 2; i < paths.size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    char temp[DYX_PATH_MAX];
    // Preset so that a failed path lookup or copy, which yields no code of its own, is reported as
    // a directory error.
    int32_t rc = DYX_E_DIR;
    if (DYXGetTempPath(job, index, temp) != nullptr && temp[0] != '\0' &&
        S_FileCopy(temp, paths[i].c_str()) == 0)
      rc = DYXSubmitSubFile(temp, job, index);
    if (rc != 0) {
      if (temp[0] != '\0' && S_FileExists(temp) == 0) S_FileDelete(temp);
      // Withdrawn before Fail throws, so no job with only part of its sub-files stays queued.
      DYXDestroyJob(job);
      Fail("cannot copy sub-file " + std::to_string(i) + ": " + CodeText(rc) + "; job " +
           std::to_string(job) + " withdrawn");
    }
  }
}

}  // namespace

int RunDup(const Context &, const Args &args) {
  const int32_t source = ParseNumber(args.positional[0], "JOB");
  const std::optional<int32_t> queueOption = NumberOption(args, "--queue");
  const bool copy = args.Has("--copy");
  Library library;
  const JobInfo info = ReadJob(source);
  // Without --queue the new job goes to the source's own queue.
  const int32_t queue = queueOption.value_or(info.queue);
  RequireValidQueue(queue);

  int32_t job = -1;
  int32_t rc;
  std::vector<std::string> paths;
  if (copy) {
    paths = SubFilePaths(source, info.fileCount);
    // A source with a single sub-file passes an empty second path.
    rc = DYXDupInsertJobWithFile(source, queue, 0, &job, paths[0].c_str(),
                                 paths.size() > 1 ? paths[1].c_str() : "");
  } else {
    rc = DYXDupInsertJob(source, queue, 0, &job);
  }
  if (rc != 0) Fail("cannot duplicate job " + std::to_string(source) + ": " + CodeText(rc));
  if (copy) CopyRemainingSubFiles(job, paths);

  // Read back because the rank and size are known only once the job is in its queue with its
  // files.
  const JobInfo made = ReadJob(job);
  std::printf("job %d %s job %d, queued in %s at rank %d\n", static_cast<int>(job),
              copy ? "copied from" : "duplicated from", static_cast<int>(source),
              QueueLabel(queue).c_str(), static_cast<int>(made.rank));
  if (copy) {
    std::printf("  its own copy of %d sub-file%s, %lld bytes\n", static_cast<int>(made.fileCount),
                made.fileCount == 1 ? "" : "s", static_cast<long long>(made.size));
  } else {
    // The count is read from the real job's record, not from the new job's.
    const int32_t users = ReadJob(made.realJob).pointers;
    std::printf("  prints from the files of job %d, which now has %d pointer job%s\n",
                static_cast<int>(made.realJob), static_cast<int>(users), users == 1 ? "" : "s");
  }
  return 0;
}

int RunCat(const Context &, const Args &args) {
  const int32_t job = ParseNumber(args.positional[0], "JOB");
  const int32_t index = args.positional.size() > 1 ? ParseNumber(args.positional[1], "INDEX") : 0;
  if (index < 0 || index >= kMaxSubFiles)
    UsageError("sub-file index " + std::to_string(index) + " out of range (0..999)");
  Library library;
  // The result is unused; the call makes an unknown job fail as such, not as a missing sub-file.
  ReadJob(job);
  DYXFileHandle *handle = DYXSubFileOpen(job, index, S_FILE_READ);
  if (handle == nullptr)
    Fail("job " + std::to_string(job) + " has no sub-file " + std::to_string(index));
  std::vector<char> buffer(kReadSize);
  for (;;) {
    const int32_t n = DYXSubFileRead(handle, buffer.data(), static_cast<int32_t>(buffer.size()));
    // Zero is the end of the data; a negative count is a read error.
    if (n == 0) break;
    if (n < 0 ||
        std::fwrite(buffer.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
      // Fail throws, so the handle has to be closed first.
      DYXSubFileClose(handle);
      Fail(n < 0
               ? "cannot read sub-file " + std::to_string(index) + " of job " + std::to_string(job)
               : std::string("cannot write to standard output"));
    }
  }
  DYXSubFileClose(handle);
  // Buffered bytes may fail only now, for example on a full disk, and the command must not then
  // report success.
  if (std::fflush(stdout) != 0) Fail("cannot write to standard output");
  return 0;
}

}  // namespace dyxq
