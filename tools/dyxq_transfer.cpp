// dyxq export and import: a job record as its XML document in a host file.
// The library reads and writes documents on the controller disk only, so the
// bytes pass through a temporary file of the root.
#include <unistd.h>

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

constexpr const char *kTempFolder = "/scsi0/tmp";
// A record's document is a few kilobytes; a file far beyond that is not one.
constexpr size_t kMaxDocument = 1024 * 1024;
constexpr unsigned char kSentinel = 0xA5;

// A controller file of this process, deleted when the command ends.
class TempFile {
 public:
  explicit TempFile(const char *kind)
      : path_(std::string(kTempFolder) + "/dyxq-" + kind + "-" + std::to_string(getpid()) + ".xml") {
    S_DirectoryCreate(kTempFolder);
  }
  ~TempFile() { S_FileDelete(path_.c_str()); }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  const char *Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

std::string ReadHostFile(const std::string &file) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) Fail("cannot read " + file + ": a directory");
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail("cannot read " + file + ": " + std::strerror(errno));
  std::string bytes;
  std::vector<char> buffer(64 * 1024);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    bytes.append(buffer.data(), static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxDocument) Fail(file + " is too large for a job record document");
  }
  if (in.bad()) Fail("cannot read " + file);
  return bytes;
}

void WriteHostFile(const std::string &file, const std::string &bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) Fail("cannot write " + file + ": " + std::strerror(errno));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::error_code ec;
    fs::remove(file, ec);  // a cut document would import as a partial record
    Fail("cannot write " + file);
  }
}

std::string ReadControllerFile(const char *path) {
  const S_FileHandle f = S_FileOpen(path, S_FILE_READ);
  if (f == 0) Fail(std::string("cannot read ") + path);
  std::string bytes;
  char buffer[4096];
  int32_t n = 0;
  while ((n = S_FileRead(f, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  S_FileClose(f);
  if (n < 0) Fail(std::string("cannot read ") + path);
  return bytes;
}

void WriteControllerFile(const char *path, const std::string &bytes) {
  const S_FileHandle f = S_FileOpen(path, S_FILE_CREATE);
  if (f == 0) Fail(std::string("cannot write ") + path);
  const bool written =
      bytes.empty() || S_FileWrite(f, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                           static_cast<int32_t>(bytes.size());
  if (S_FileClose(f) != 0 || !written) Fail(std::string("cannot write ") + path);
}

// An unused record as the library leaves one: no links, no real job.
DYXJobRecord BlankRecord() {
  DYXJobRecord r{};
  r.NextJob = r.PreviousJob = r.RealJobNumber = r.destination = r.cronId = -1;
  r.korvoMasterNumber = r.numPages = r.OriginalJobNumber = -1;
  for (int32_t &resource : r.ResourceList) resource = -1;
  return r;
}

// A record written beyond the end of the record file leaves a gap of zero
// bytes, which read as records of queue 0 linked to job 0; the start-up link
// check would take those into the direct queue's list. Every missing number
// below the job gets an unused record instead.
void FillGapBelow(int32_t job) {
  DYXJobRecord probe{};
  for (int32_t k = 0; k < job; ++k) {
    const int32_t rc = DYXReadJobRecord(k, &probe);
    if (rc == 0) continue;
    if (rc != DYX_E_JOB_NOT_FOUND) Fail("cannot read job " + std::to_string(k) + ": " + CodeText(rc));
    DYXJobRecord blank = BlankRecord();
    if (const int32_t w = DYXWriteJobRecord(k, &blank); w != 0)
      Fail("cannot write the unused record of job " + std::to_string(k) + ": " + CodeText(w));
  }
}

bool DataPresent(int32_t job) {
  char path[DYX_PATH_MAX];
  return DYXGetSubFileName(job, 0, path) != nullptr && path[0] != '\0' && S_FileExists(path) == 0;
}

// What the next start of the library does to a job that cannot go on where it
// is, in the operator's words; empty when it keeps the job.
std::string StartUpFate(const DYXJobRecord &r, int32_t job) {
  switch (r.JobState) {
    case DYX_STATE_INCOMING:
    case DYX_STATE_SPOOLING:
    case DYX_STATE_SPOOL_RIP:
    case DYX_STATE_SPOOL_RIP_PRINT:
      return "its data was still arriving: the library removes such a job when it next starts";
    case DYX_STATE_QUEUED:
    case DYX_STATE_RIPPING:
    case DYX_STATE_WAITING:
    case DYX_STATE_PRINTING:
    case DYX_STATE_RIP_PRINT:
    case DYX_STATE_RELINKING:
      if (DataPresent(job) || DYXGetQueueType(r.QueueNumber) == DYX_QTYPE_ARCHIVE) return {};
      return "its sub-file 0 is not in this root: the library removes the job when it next "
             "starts, unless its spool files are copied in before then";
    default:
      return {};
  }
}

}  // namespace

int RunExport(const Context &, const Args &args) {
  const int32_t job = ParseNumber(args.positional[0], "JOB");
  const std::string &file = args.positional[1];
  Library library;
  ReadJob(job);
  DYXJobRecord record{};
  if (const int32_t rc = DYXReadJobRecord(job, &record); rc != 0)
    Fail("cannot read job " + std::to_string(job) + ": " + CodeText(rc));
  const TempFile temp("export");
  if (DYXRecordToFile(temp.Path(), &record) != 0)
    Fail("cannot write the record of job " + std::to_string(job) + " to " + temp.Path());
  const std::string bytes = ReadControllerFile(temp.Path());
  WriteHostFile(file, bytes);
  std::printf("job %d exported to %s (%zu bytes)\n", static_cast<int>(job), file.c_str(),
              bytes.size());
  return 0;
}

int RunImport(const Context &, const Args &args) {
  const std::string &file = args.positional[0];
  const std::optional<int32_t> asJob = NumberOption(args, "--job");
  const std::string bytes = ReadHostFile(file);

  Library library;
  const TempFile temp("import");
  WriteControllerFile(temp.Path(), bytes);

  // A record full of the sentinel shows what the document sets: a document
  // that sets nothing holds no record at all.
  DYXJobRecord sentinel;
  std::memset(&sentinel, kSentinel, sizeof sentinel);
  DYXJobRecord probe = sentinel;
  if (DYXRecordFromFile(temp.Path(), &probe) != 0) Fail("cannot read " + file);
  if (std::memcmp(&probe, &sentinel, sizeof probe) == 0)
    Fail(file + " holds no job record (a <vor> document with a <DYXJobRecord> element)");
  if (!asJob && probe.LocalJobNumber == sentinel.LocalJobNumber)
    Fail(file + " names no job number (LocalJobNumber): give --job N");
  const int32_t job = asJob.value_or(probe.LocalJobNumber);
  if (job < 0 || job >= DYX_MAX_JOBS)
    Fail("job number " + std::to_string(job) + " out of range (0.." +
         std::to_string(DYX_MAX_JOBS - 1) + ")");
  const std::string label = std::to_string(job);

  // Fields the document does not carry keep what the job had.
  DYXJobRecord existing{};
  const bool existed = DYXReadJobRecord(job, &existing) == 0 && existing.JobState != DYX_STATE_UNUSED;
  DYXJobRecord record = existed ? existing : DYXJobRecord{};
  if (DYXRecordFromFile(temp.Path(), &record) != 0) Fail("cannot read " + file);

  const int32_t state = record.JobState;
  if (state == DYX_STATE_UNUSED) Fail(file + " holds an unused record: there is no job to import");
  if (state < 0 || state > DYX_STATE_RELINKING)
    Fail(file + " gives an unknown job state " + std::to_string(state));
  if (record.QueueNumber < 0 || record.QueueNumber >= DYX_NUM_QUEUES)
    Fail(file + " gives queue " + std::to_string(record.QueueNumber) + ", out of range (0.." +
         std::to_string(DYX_NUM_QUEUES - 1) + ")");
  const bool queued = state == DYX_STATE_QUEUED;
  if (queued) RequireValidQueue(record.QueueNumber);

  std::string replaced;
  if (existed) {
    JobInfo before = ReadJob(job);
    replaced = PlaceText(before);
    // Its place in a list is given up before the record is replaced, so the
    // neighbours are linked to each other and not to a record that left.
    if (before.state == DYX_STATE_QUEUED) {
      if (const int32_t rc = DYXRemoveJob(job); rc != 0)
        Fail("cannot take job " + label + " out of its queue: " + CodeText(rc));
    }
  }
  FillGapBelow(job);

  // The links and the alert of the document belong to the store and the
  // process it came from. A queued job is written out of any list and then
  // appended, which links it in both directions.
  record.NextJob = record.PreviousJob = -1;
  record.cronId = -1;
  if (queued) record.JobState = DYX_STATE_RIPPING;
  if (const int32_t rc = DYXWriteJobRecord(job, &record); rc != 0)
    Fail("cannot write job " + label + ": " + CodeText(rc));
  if (queued) {
    if (const int32_t rc = DYXAppendJob(job, record.QueueNumber, 0); rc != 0)
      Fail("job " + label + " imported as Ripping, but it cannot be queued in " +
           QueueLabel(record.QueueNumber) + ": " + CodeText(rc));
  }

  DYXJobRecord now{};
  if (DYXReadJobRecord(job, &now) != 0 || now.JobState == DYX_STATE_UNUSED) {
    // The printed queue keeps only its newest jobs.
    std::printf("job %s imported from %s and removed by the length limit of %s\n", label.c_str(),
                file.c_str(), QueueLabel(record.QueueNumber).c_str());
    return 0;
  }
  const bool held = (now.JobAttribute & DYX_ATTR_PRINT_TIME_SET) != 0 && now.jobPrintTime > 0 &&
                    DYXGetQueueType(now.QueueNumber) == DYX_QTYPE_HOLD;
  std::string armed;
  if (held) {
    const int32_t rc = DYXActivateJobCron(job, now.jobPrintTime);
    armed = rc == 0 ? "its print time " + PrintTimeText(now.jobPrintTime) + " is armed"
            : rc == DYX_E_NOT_SUPPORTED
                ? "its print time is kept but not armed: print-time scheduling is not available "
                  "on this server (FEATURE34)"
                : "its print time is kept but not armed: " + CodeText(rc);
  }

  std::printf("job %s imported from %s: %s\n", label.c_str(), file.c_str(),
              PlaceText(ReadJob(job)).c_str());
  if (existed) std::printf("  it replaces the job's earlier record (%s)\n", replaced.c_str());
  if (queued)
    std::printf("  the record said Queued: written unlinked, then appended to %s\n",
                QueueLabel(record.QueueNumber).c_str());
  if (!armed.empty()) std::printf("  %s\n", armed.c_str());
  if (const std::string fate = StartUpFate(now, job); !fate.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "dyxq: warning: job %s: %s\n", label.c_str(), fate.c_str());
  }
  return 0;
}

}  // namespace dyxq
