// dyxq submit: spools host files as the sub-files of one new job.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "tools/dyxq.h"

namespace fs = std::filesystem;

namespace dyxq {
namespace {

constexpr size_t kMaxSubFiles = 1000;  // spool names carry three index digits
constexpr int32_t kDefaultQueue = 1;
constexpr int32_t kDefaultSource = 3;

// Fails unless the operator's file can be read. Pipes and devices are fine
// ("dyxq submit /dev/stdin"); directories are not.
void RequireReadable(const std::string &file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec) Fail("cannot read " + file + ": " + ec.message());
  if (fs::is_directory(status)) Fail("cannot read " + file + ": a directory");
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail("cannot read " + file + ": " + std::strerror(errno));
}

// Writes the host file under the sub-file's temporary name and submits it,
// which gives it its final spool name. The number of bytes copied.
int64_t SpoolFile(const std::string &file, int32_t job, int32_t index) {
  char temp[DYX_PATH_MAX];
  if (DYXGetTempPath(job, index, temp) == nullptr || temp[0] == '\0')
    Fail("no temporary name for sub-file " + std::to_string(index) + " of job " +
         std::to_string(job));
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail("cannot read " + file + ": " + std::strerror(errno));
  const S_FileHandle out = S_FileOpen(temp, S_FILE_CREATE);
  if (out == 0) Fail(std::string("cannot write ") + temp);

  std::vector<char> buffer(64 * 1024);
  int64_t copied = 0;
  bool written = true;
  while (written && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<int32_t>(in.gcount());
    if (n > 0) written = S_FileWrite(out, buffer.data(), n) == n;
    copied += n;
  }
  const bool readFailed = in.bad();
  const bool closed = S_FileClose(out) == 0;
  if (readFailed) Fail("cannot read " + file);
  if (!written || !closed) Fail(std::string("cannot write ") + temp);

  if (const int32_t rc = DYXSubmitSubFile(temp, job, index); rc != 0)
    Fail("cannot submit " + file + ": " + CodeText(rc));
  return copied;
}

// The queue of a job held until its print time: the one the operator named,
// which must be a hold queue, else the first hold queue.
int32_t HoldQueue(const std::optional<int32_t> &named) {
  if (named) {
    RequireValidQueue(*named);
    if (DYXGetQueueType(*named) != DYX_QTYPE_HOLD)
      Fail("--at needs a hold queue; " + QueueLabel(*named) + " is not one");
    return *named;
  }
  const int32_t queue = DYXGetQueueNumFromType(DYX_QTYPE_HOLD);
  if (queue < 0) Fail("--at needs a hold queue, and this server has none");
  return queue;
}

}  // namespace

void NameJob(int32_t job, const std::string &name, const std::string &document) {
  DYXJobRecord record{};
  if (const int32_t rc = DYXReadJobRecord(job, &record); rc != 0)
    Fail("cannot read job " + std::to_string(job) + ": " + CodeText(rc));
  SetField(record.UserDescriptor, sizeof record.UserDescriptor, name);
  SetField(record.JobDescriptor, sizeof record.JobDescriptor, document);
  if (const int32_t rc = DYXWriteJobRecord(job, &record); rc != 0)
    Fail("cannot write job " + std::to_string(job) + ": " + CodeText(rc));
}

int RunSubmit(const Context &, const Args &args) {
  const std::optional<int32_t> namedQueue = NumberOption(args, "--queue");
  const std::optional<std::string> atText = args.Value("--at");
  const int32_t printTime = atText ? ParsePrintTime(*atText, false) : 0;
  const int32_t source = NumberOption(args, "--source").value_or(kDefaultSource);
  const std::vector<std::string> &files = args.positional;
  if (files.size() > kMaxSubFiles)
    Fail("too many files: a job holds at most " + std::to_string(kMaxSubFiles) + " sub-files");
  for (const std::string &file : files) RequireReadable(file);
  const std::string document = fs::path(files.front()).filename().string();
  const std::string name = args.Value("--name").value_or(document);

  Library library;
  int32_t queue = atText ? HoldQueue(namedQueue) : namedQueue.value_or(kDefaultQueue);
  // A time that has come already would have its alert move the job out of the
  // hold queue at once: the job goes straight where the alert would put it.
  const bool past = atText && printTime <= S_Time(nullptr);
  if (past) {
    queue = FirstNormalQueue();
    if (queue < 0)
      Fail("print time " + PrintTimeText(printTime) +
           " is past, and this server has no normal queue");
  }
  RequireValidQueue(queue);
  const int32_t job = DYXCreateJob(queue, source);
  if (job < 0) Fail("cannot create a job: " + CodeText(job));
  int64_t total = 0;
  try {
    for (size_t i = 0; i < files.size(); ++i) total += SpoolFile(files[i], job, static_cast<int32_t>(i));
    NameJob(job, name, document);
    if (!args.Has("--no-parse")) PreparseSubFile0(job, args.Value("--name"));
    if (const int32_t rc = DYXAppendJob(job, queue, 0); rc != 0)
      Fail("cannot queue job " + std::to_string(job) + ": " + CodeText(rc));
    // Armed only once the job waits in the hold queue: an alert that came due
    // while the data was still arriving would find the job nowhere to move from.
    if (atText && !past) SchedulePrintTime(job, printTime);
  } catch (Failure &f) {
    // Nothing half-made stays behind: the job goes with whatever it spooled.
    const int32_t rc = DYXDestroyJob(job);
    f.message += rc == 0 ? "; job " + std::to_string(job) + " withdrawn"
                         : "; job " + std::to_string(job) + " could not be withdrawn: " + CodeText(rc);
    throw;
  } catch (...) {
    DYXDestroyJob(job);
    throw;
  }

  const JobInfo info = ReadJob(job);
  std::printf("job %d queued in %s at rank %d: %zu file%s, %lld bytes, name \"%s\"\n",
              static_cast<int>(job), QueueLabel(queue).c_str(), static_cast<int>(info.rank),
              files.size(), files.size() == 1 ? "" : "s", static_cast<long long>(total),
              dyxviews::TerminalText(info.name).c_str());
  if (past) {
    std::fflush(stdout);
    std::fprintf(stderr, "dyxq: warning: print time %s is past: job %d queued at once\n",
                 PrintTimeText(printTime).c_str(), static_cast<int>(job));
  } else if (atText) {
    std::printf("  held until %s, when it moves to the first normal queue\n",
                PrintTimeText(info.printTime).c_str());
  }
  return 0;
}

}  // namespace dyxq
