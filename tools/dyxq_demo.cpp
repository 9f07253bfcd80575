// dyxq demo: one job's whole road through the queue manager, on a fresh
// temporary root, told step by step.
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "tools/dyxq.h"

namespace fs = std::filesystem;

namespace dyxq {
namespace {

// Drives one job through create, spool, queue, move, rip, print and destroy on a throwaway root,
// and checks the library's answer after each stage. Step numbers and announces a stage, Detail
// prints under it, and Check turns a wrong answer into a Failure naming the current step. The
// stages depend on each other: each starts from the queue and state the one before left the job
// in, so they cannot be reordered freely. Stack objects hold the root, the library and the
// monitor, so an early Failure still unwinds them in reverse order.
constexpr int32_t kFirstQueue = 1;
constexpr int32_t kSecondQueue = 2;
constexpr int32_t kPrintedQueue = 4;
constexpr int32_t kSource = 3;
constexpr int32_t kTrackingKey = 100;  // the print pipeline's own number for the job

// The demo's root: removed when the demo ends, unless the operator keeps it.
class TempRoot {
 public:
  // The directory is made here, before any other part of the demo needs it. If that fails the
  // constructor throws, and the destructor does not run for a directory that was never made.
  explicit TempRoot(bool keep) : keep_(keep) {
    std::string pattern = (fs::temp_directory_path() / "dyxq-demo.XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so the pattern must be writable and
    // holds the real path only after the call.
    if (mkdtemp(pattern.data()) == nullptr)
      Fail("cannot make a temporary root: " + std::string(std::strerror(errno)));
    path_ = pattern;
  }
  ~TempRoot() {
    std::error_code ec;
    // The error_code overload reports trouble without throwing, which matters in a destructor that
    // may run while a Failure is already on its way up.
    if (!keep_) fs::remove_all(path_, ec);
  }
  TempRoot(const TempRoot &) = delete;
  TempRoot &operator=(const TempRoot &) = delete;
  const std::string &Path() const { return path_; }

 private:
  bool keep_;
  std::string path_;
};

// Shared by Step, which raises it before printing so that the first step is 1, and by Check, which
// quotes it in its message.
int stepNumber = 0;

void Step(const std::string &text) { std::printf("\n%d. %s\n", ++stepNumber, text.c_str()); }
void Detail(const std::string &text) { std::printf("   %s\n", text.c_str()); }

// The description is built by the caller whether or not the check passes, so it must be valid to
// build in both cases.
void Check(bool ok, const std::string &what) {
  if (!ok) Fail("demo: step " + std::to_string(stepNumber) + ": " + what);
}

void CheckCode(int32_t rc, const std::string &call) {
  Check(rc == 0, call + " failed: " + CodeText(rc));
}

// Prints the listing of all valid queues with a bar before each line, so it stands apart from the
// demo's own words. The text has to end in a newline, since each round looks for the next one.
void ShowListing() {
  const std::string text = ListingText(ValidQueues(), true);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    Detail("| " + text.substr(start, end - start));
    start = end + 1;
  }
}

// An unreadable record gives a word that equals none of the states the demo expects, so a
// comparison against a state name fails and the message shows why.
std::string StateOf(int32_t job) {
  DYXJobRecord record{};
  if (DYXReadJobRecord(job, &record) != 0) return "unreadable";
  return StateName(record.JobState);
}

// Writes the bytes under the sub-file's temporary name, as a receiver does,
// then submits it. Its final name.
std::string SpoolSubFile(int32_t job, int32_t index, const std::string &bytes) {
  char temp[DYX_PATH_MAX];
  Check(DYXGetTempPath(job, index, temp) != nullptr && temp[0] != '\0', "no temporary name");
  const S_FileHandle f = S_FileOpen(temp, S_FILE_CREATE);
  Check(f != 0, std::string("cannot create ") + temp);
  const auto size = static_cast<int32_t>(bytes.size());
  const bool written = S_FileWrite(f, bytes.data(), size) == size;
  // The close stands first in the condition so that it happens even after a short write; only then
  // is the write's result looked at.
  Check(S_FileClose(f) == 0 && written, std::string("cannot write ") + temp);
  Detail("sub-file " + std::to_string(index) + ": wrote " + std::to_string(size) +
         " bytes under its temporary name " + temp);
  CheckCode(DYXSubmitSubFile(temp, job, index), "DYXSubmitSubFile");
  char final[DYX_PATH_MAX];
  Check(DYXGetSubFileName(job, index, final) != nullptr && final[0] != '\0', "no sub-file name");
  // S_FileExists gives 0 when the file is there. The destroy step tests the same call for a
  // nonzero result.
  Check(S_FileExists(final) == 0, std::string("submitted file missing: ") + final);
  Detail("submitted: it is now " + std::string(final));
  return final;
}

// Each page is a complete PostScript document of its own, so both sub-files say "Pages: 1" and
// differ only in the number shown. The text is not a printf format, so its doubled percent signs
// stay doubled.
std::string PageText(int page) {
  return "%!PS-Adobe-3.0\n%%Title: dyxq demo\n%%Pages: 1\n%%Page: 1 1\n"
         "/Helvetica findfont 24 scalefont setfont 72 720 moveto (page " +
         std::to_string(page) + ") show showpage\n%%EOF\n";
}

}  // namespace

int RunDemo(const Context &, const Args &args) {
  const bool keep = args.Has("--keep");
  // Declared before the library and the monitor, hence destroyed after them: the files go only
  // once both are finished with.
  TempRoot root(keep);
  UseRoot(root.Path());
  std::printf("dyxq demo: one job's road through the queue manager\n");
  std::printf("root: %s (a fresh temporary root%s)\n", root.Path().c_str(),
              keep ? ", kept afterwards" : ", removed afterwards");

  Step("lay out the root: the system dictionary and the folders of queues 0 to 7");
  // The root must be chosen and laid out before the library starts, because the library is started
  // on what is found there.
  LayOutRoot(false);
  Detail("wrote /scsi0/dev0/dicts/KW9_SYSTEM.dict (record file /scsi0/spool/dyxrec.dat)");

  Step("start the library");
  Library library;
  Detail("DYXInitialize: 0; " + std::to_string(ValidQueues().size()) + " valid queues, the last " +
         std::to_string(DYXNumQueues()));

  Step("create a job in queue " + std::to_string(kFirstQueue) + " from source " +
       std::to_string(kSource));
  const int32_t job = DYXCreateJob(kFirstQueue, kSource);
  // One return value carries both outcomes: zero or more is the job's number, a negative value is
  // an error code for CodeText.
  Check(job >= 0, "DYXCreateJob failed: " + CodeText(job));
  NameJob(job, "demo job", "demo.ps");
  Detail("job " + std::to_string(job) + ", state " + StateOf(job) + ", named \"demo job\"");

  Step("write two sub-files under their temporary names and submit them");
  std::vector<std::string> files;
  // Sub-file indexes start at 0 and page numbers at 1, so index 0 holds page 1 and index 1 holds
  // page 2. The final names are kept for the check after the job is destroyed.
  for (int32_t i = 0; i < 2; ++i) files.push_back(SpoolSubFile(job, i, PageText(i + 1)));
  const JobInfo spooled = ReadJob(job);
  Detail("job " + std::to_string(job) + " now has " + std::to_string(spooled.fileCount) +
         " sub-files, " + std::to_string(spooled.size) + " bytes");

  Step("append it to " + QueueLabel(kFirstQueue));
  CheckCode(DYXAppendJob(job, kFirstQueue, 0), "DYXAppendJob");
  Check(StateOf(job) == "Queued", "the job is " + StateOf(job) + ", not Queued");
  Detail("job " + std::to_string(job) + " is Queued; the queues now:");
  ShowListing();

  Step("move it to " + QueueLabel(kSecondQueue) + " at position 0 (its head)");
  CheckCode(DYXInsertJob(job, kSecondQueue, 0), "DYXInsertJob");
  Check(DYXGetHead(kSecondQueue) == job, "the job is not the head of queue 2");
  // DYXGetHead answers -1 for an empty queue. Together with the check before it, this shows that
  // the job was moved and not listed twice.
  Check(DYXGetHead(kFirstQueue) == -1, "queue 1 is not empty");
  Detail("job " + std::to_string(job) + " heads queue " + std::to_string(kSecondQueue) +
         "; queue " + std::to_string(kFirstQueue) + " is empty again");

  Step("take it for printing");
  Check(DYXOkayToPrint(kSecondQueue) == 1, "queue 2 may not print");
  Detail("DYXOkayToPrint(" + std::to_string(kSecondQueue) + "): yes, a normal queue may print");
  const int32_t head = DYXGetHead(kSecondQueue);
  Check(head == job, "the head of queue 2 is " + std::to_string(head));
  Detail("DYXGetHead(" + std::to_string(kSecondQueue) + "): job " + std::to_string(head));
  // Removing takes the job off its queue without destroying it: the record and files stay, and the
  // state becomes Ripping, which the monitor steps start from.
  CheckCode(DYXRemoveJob(head), "DYXRemoveJob");
  Check(StateOf(job) == "Ripping", "the job is " + StateOf(job) + ", not Ripping");
  Detail("DYXRemoveJob: job " + std::to_string(job) + " left its queue; state Ripping");

  Step("start the job monitor, as the server's task launcher does");
  Monitor monitor;
  Detail("S_TaskLaunch(\"dyxtask\", S_resMain_dyxtask): task " + std::to_string(monitor.Task()) +
         "; reset (query 0): every slot empty");
  Detail("monitor: " + SlotsLine(monitor.State()));

  Step("the print pipeline reports the job's rip and print to the monitor (tracking key " +
       std::to_string(kTrackingKey) + ")");
  // Sent in this order, each row with the state its update should leave behind. The job enters as
  // Ripping, so the first row confirms that state and the second is the first to change it.
  const struct {
    int32_t code;
    const char *what;
    const char *state;  // what the job record says afterwards
  } reports[] = {
      {1, "start rip (update 1)", "Ripping"},
      {2, "end rip (update 2)", "Waiting"},
      {5, "start print (update 5)", "Printing"},
      {6, "forget key (update 6)", "Printing"},  // forgetting requests no state
  };
  for (const auto &report : reports) {
    monitor.Update(report.code, kTrackingKey, job);
    // The record is read straight after the update, so Update has to return only once the monitor
    // has acted on the message.
    const std::string state = StateOf(job);
    Check(state == report.state, std::string(report.what) + ": the job is " + state + ", not " +
                                     report.state);
    Detail(std::string(report.what) + ": job " + std::to_string(job) + " " + state);
    Detail("  monitor: " + SlotsLine(monitor.State()));
  }
  Detail("the monitor has forgotten the key; the job stays Printing until it is put away");

  Step("printed: append it to " + QueueLabel(kPrintedQueue));
  CheckCode(DYXAppendJob(job, kPrintedQueue, 0), "DYXAppendJob");
  Check(DYXGetHead(kPrintedQueue) == job, "the job is not in the printed queue");
  Detail("job " + std::to_string(job) + " is Queued in the printed queue; the queues now:");
  ShowListing();

  Step("destroy it");
  CheckCode(DYXDestroyJob(job), "DYXDestroyJob");
  Check(StateOf(job) == "Unused", "the job is " + StateOf(job) + ", not Unused");
  Detail("job " + std::to_string(job) + " is Unused: its number is free again");
  // Uses the paths saved while spooling, so nothing has to be asked of a job that no longer
  // exists.
  for (const std::string &file : files) {
    Check(S_FileExists(file.c_str()) != 0, "still there: " + file);
    Detail("gone: " + file);
  }
  Detail("its files are gone; the queues now:");
  ShowListing();

  // Gets Step and Detail as callbacks, so its steps carry on the same numbering. It runs before
  // the shutdown below, while the library is still up.
  DemoPreparse(Step, Detail);

  Step("shut down the library");
  DYXShutdown();
  Detail("DYXShutdown: changed records written back, record file closed");

  if (keep) {
    std::printf("\nkept the root %s for a look (dyxq --root %s list)\n", root.Path().c_str(),
                root.Path().c_str());
  } else {
    std::printf("\nremoved the temporary root %s\n", root.Path().c_str());
  }
  return 0;
}

}  // namespace dyxq
