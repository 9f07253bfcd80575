// The actions on jobs and queues, and their state rules.
#include "common/job_actions.h"

#include <charconv>
#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include "common/job_info.h"
#include "common/names.h"
#include "common/queue_walk.h"
#include "common/receiver_preparse.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyxactions {
namespace {

using dyxviews::JobInfo;

// Carries out the actions on jobs and on the printer's switches through the print library, and
// answers success and refusal alike with a Result. Every action runs its body inside Run; Refuse,
// Fail and NoSuchJob end a body early by throwing a Stop, which Run turns into the answer. A
// typical body reads the job, asks the refusal rule for it, makes the change, wakes the host and
// words its message from a second reading. The ActionHost decides what depends on the process:
// whether a job is in print, how it is cancelled, and who hears of a change.
constexpr int32_t kLastPosition = 9999;  // DYXInsertJob: the end of the queue
constexpr size_t kMaxSubFiles = 1000;    // spool names carry three index digits
constexpr int32_t kDefaultQueue = 1;
constexpr const char *kRejectingText =
    "the printer is rejecting new jobs (accept takes them again)";

// Ends an action early with its result.
struct Stop {
  // The whole answer travels with the exception, so a handler on the way can add to it, as Submit
  // does when it withdraws a job.
  Result result;
};

std::string Label(int32_t job) {
  return "job " + std::to_string(job);
}

// Gives name, message and number together; a code for which the library lacks either text comes
// out as "error" and the number.
std::string CodeText(int32_t rc) {
  const char *name = DYXGetErrorName(rc);
  const char *message = DYXGetErrorMessage(rc);
  if (name == nullptr || message == nullptr) return "error " + std::to_string(rc);
  return std::string(name) + " (" + message + ", " + std::to_string(rc) + ")";
}

// Leaves the code at its default, so the message alone gives the reason; Fail is the counterpart
// that carries a library code. Neither returns, which is why callers go on without an else.
[[noreturn]] void Refuse(int32_t job, const std::string &message) {
  Result r;
  r.outcome = Outcome::Refused;
  r.job = job;
  r.message = message;
  throw Stop{std::move(r)};
}

[[noreturn]] void Fail(int32_t job, const std::string &step, int32_t rc) {
  Result r;
  r.outcome = Outcome::Failed;
  r.job = job;
  r.code = rc;
  r.message = step + ": " + CodeText(rc);
  throw Stop{std::move(r)};
}

[[noreturn]] void NoSuchJob(int32_t job) {
  Result r;
  r.outcome = Outcome::NotFound;
  r.job = job;
  r.message = "no such job " + std::to_string(job);
  throw Stop{std::move(r)};
}

std::string QueueLabel(int32_t q) {
  return "queue " + std::to_string(q) + " (" + dyxviews::QueueTypeName(DYXGetQueueType(q)) + ")";
}

// Only a queued job has a rank; for the other states the bare queue number is shown.
std::string Place(const JobInfo &info) {
  std::string text = dyxviews::StateName(info.state);
  if (info.state == DYX_STATE_QUEUED)
    return text + " in " + QueueLabel(info.queue) + ", rank " + std::to_string(info.rank);
  return text + ", queue " + std::to_string(info.queue);
}

// Both tests count: by the queue's type alone, a job that is no longer waiting would be judged by
// whatever queue its record still names.
bool QueuedIn(const JobInfo &info, int32_t type) {
  return info.state == DYX_STATE_QUEUED && DYXGetQueueType(info.queue) == type;
}

// A job whose last user still keeps its data is gone for the operator: it
// waits in the invisible queue to be destroyed.
JobInfo Job(int32_t job) {
  JobInfo info;
  const int32_t rc = dyxviews::ReadJobInfo(job, info);
  // A number the library rejects as a parameter is answered like an unknown job, not as a failure.
  if (rc == DYX_E_PARAM || rc == DYX_E_JOB_NOT_FOUND) NoSuchJob(job);
  if (rc != 0) Fail(job, "cannot read " + Label(job), rc);
  if (QueuedIn(info, DYX_QTYPE_INVISIBLE)) NoSuchJob(job);
  return info;
}

// Unlike Job this throws nothing and does not hide jobs of the invisible queue, which Cancel needs
// to notice a parked job. Any read error counts as gone.
std::optional<JobInfo> JobIfThere(int32_t job) {
  JobInfo info;
  if (dyxviews::ReadJobInfo(job, info) != 0) return std::nullopt;
  return info;
}

// The first in the order ValidQueues gives. The -1 has to be ruled out before the result is used
// as a queue number.
int32_t FirstNormalQueue() {
  for (const int32_t q : dyxviews::ValidQueues())
    if (DYXGetQueueType(q) == DYX_QTYPE_NORMAL) return q;
  return -1;
}

// The job only labels the refusal; Submit passes -1 because it has none yet.
void RequireQueue(int32_t job, int32_t q) {
  if (DYXIsValidQueue(q) != 1) Refuse(job, "queue " + std::to_string(q) + " not valid");
}

bool PrintTimeToCome(const JobInfo &info) {
  // A time equal to the present second has come already, in step with Submit, which takes such a
  // time as past. 0 means that no time is set.
  return info.printTime > 0 && info.printTime > S_Time(nullptr);
}

// The state rules, each answering why the action is refused for the job as
// it is, or nothing: the actions and AllowedActions ask the same ones.
std::optional<std::string> PrintedRefusal(const JobInfo &info, const std::string &action) {
  if (QueuedIn(info, DYX_QTYPE_PRINTED))
    return Label(info.job) + " is printed and cannot be " + action +
           ": reprint it to print it again under a new job number";
  return std::nullopt;
}

// An already held or printed job gets its own text before the general tests, and the state is
// tested before the queue, since whether a queue prints matters only for a job waiting in it.
std::optional<std::string> HoldRefusal(const JobInfo &info) {
  const std::string label = Label(info.job);
  if (QueuedIn(info, DYX_QTYPE_HOLD))
    return label + " is already held in " + QueueLabel(info.queue);
  if (auto why = PrintedRefusal(info, "held")) return why;
  if (info.state != DYX_STATE_QUEUED)
    return label + " is " + dyxviews::StateName(info.state) +
           ", not queued: only a job waiting to print can be held";
  if (DYXOkayToPrint(info.queue) != 1)
    return label + " is in " + QueueLabel(info.queue) +
           ", which does not print: only a job waiting to print can be held";
  // Hold looks this queue up again and uses it without a test, so it relies on this rule.
  if (DYXGetQueueNumFromType(DYX_QTYPE_HOLD) < 0)
    return std::string("this server has no hold queue");
  return std::nullopt;
}

std::optional<std::string> ReleaseRefusal(const JobInfo &info) {
  const std::string label = Label(info.job);
  if (auto why = PrintedRefusal(info, "released")) return why;
  const bool inHold = QueuedIn(info, DYX_QTYPE_HOLD);
  // Two kinds of job pass: one in a hold queue, and one queued elsewhere whose print time is still
  // ahead. A job in a normal queue timed 60 seconds from now can be released; once that time has
  // come it is refused as not held.
  if (!inHold && !(info.state == DYX_STATE_QUEUED && PrintTimeToCome(info)))
    return label + " is not held (" + Place(info) +
           "): only a job queued in a hold queue can be released";
  // Only a held job needs a queue to go to; the other kind stays where it is and just loses its
  // print time.
  if (inHold && FirstNormalQueue() < 0)
    return "this server has no normal queue to release " + label + " into";
  return std::nullopt;
}

// Judges only where the job is now. Move checks the target queue apart, so AllowedActions can ask
// this rule without one.
std::optional<std::string> MoveRefusal(const JobInfo &info) {
  if (auto why = PrintedRefusal(info, "moved")) return why;
  if (info.state != DYX_STATE_QUEUED)
    return Label(info.job) + " is " + dyxviews::StateName(info.state) +
           ", not queued: only a waiting or held job can be moved";
  return std::nullopt;
}

std::optional<std::string> ReprintRefusal(const JobInfo &info) {
  const std::string label = Label(info.job);
  if (!QueuedIn(info, DYX_QTYPE_PRINTED))
    return label + " is not printed (" + Place(info) +
           "): only a job of the printed queue can be reprinted";
  // Reprint takes the first normal queue without testing it again and depends on this check.
  if (FirstNormalQueue() < 0) return "this server has no normal queue to reprint " + label + " in";
  return std::nullopt;
}

// A queue change, refused while the pipeline prints the job.
void Change(ActionHost &host, int32_t job, const std::function<void()> &change) {
  // The host runs the callback, so a Stop is caught inside it, kept here and thrown again only
  // after UnlessInPrint has returned. That way no Stop passes through the host's own code.
  std::optional<Stop> stop;
  const bool ran = host.UnlessInPrint(job, [&] {
    try {
      change();
    } catch (Stop &s) {
      stop = std::move(s);
    }
  });
  // A kept Stop comes from a change that did run and gives the real reason, so it goes before the
  // answer that the job is printing.
  if (stop) throw *stop;
  if (!ran) Refuse(job, Label(job) + " is printing; it cannot be moved now");
}

Result Done(int32_t job, std::string message) {
  Result r;
  r.outcome = Outcome::Done;
  r.job = job;
  r.message = std::move(message);
  return r;
}

// Runs an action; a change is told to the host once it is done.
template <typename F>
Result Run(ActionHost &host, const Asker &asker, const char *action, F &&body) {
  // Only a Stop and a lack of memory become results; any other exception goes on to the caller.
  Result r;
  try {
    r = body();
  } catch (Stop &s) {
    r = std::move(s.result);
  } catch (const std::bad_alloc &) {
    r.outcome = Outcome::Failed;
    r.code = DYX_E_NO_MEM;
    r.message = "out of memory";
  }
  // Both tests count: a refusal is not told to the host, and neither is a success that changed
  // nothing, such as pausing a printer that is paused already.
  if (r.outcome == Outcome::Done && !r.changes.empty()) host.Changed(action, asker, r);
  return r;
}

// Clears a released job's print time and its alert; 0 or the library's code.
int32_t ClearPrintTime(int32_t job) {
  // The alert is cancelled only after the time was cleared, and the first error skips the second
  // call.
  int32_t rc = DYXSetJobPrintTime(job, 0);
  if (rc == 0) rc = DYXActivateJobCron(job, 0);
  // A server without print-time scheduling keeps no time and arms no alert.
  if (rc == DYX_E_NOT_SUPPORTED) rc = DYXJobAttributeResetMask(job, DYX_ATTR_PRINT_TIME_SET);
  return rc;
}

void SchedulePrintTime(int32_t job, int32_t time) {
  // A time of 0 comes from setting printtime to "none" and takes the same two calls.
  int32_t rc = DYXSetJobPrintTime(job, time);
  // The alert follows the stored time: armed for it, or cancelled with it.
  if (rc == 0) rc = DYXActivateJobCron(job, time);
  // There is no way round as in ClearPrintTime: the time was asked for and cannot be kept. In
  // Submit this also withdraws the new job.
  if (rc == DYX_E_NOT_SUPPORTED)
    Refuse(job, "print-time scheduling is not available on this server (FEATURE34)");
  if (rc != 0) Fail(job, "cannot set the print time of " + Label(job), rc);
}

std::string TimeText(int32_t time) {
  return dyxviews::FormatTime(time) + " (" + std::to_string(time) + ")";
}

// ---- fields ---------------------------------------------------------------

enum class Kind { Text, Count, Mode, Time };

// One settable field. A Text row fills setText, a Count or Mode row setNumber, and a Time row
// neither, since its value goes through SchedulePrintTime. Set chooses the pointer by kind alone,
// so a row whose kind and pointer disagree would make it call a null pointer.
struct FieldSpec {
  const char *name;
  Kind kind;
  int32_t (*setText)(int32_t job, const char *text);
  int32_t (*setNumber)(int32_t job, int32_t value);
};

// The order here is the order in which FieldNames and the unknown-field message list the names.
// The lambdas capture nothing, which lets them become plain function pointers. A new text row also
// needs its entry in Stored, or Set would report the print time as its value.
const FieldSpec kFields[] = {
    {"name", Kind::Text, DYXSetUserDescriptor, nullptr},
    {"document", Kind::Text, DYXSetJobDescriptor, nullptr},
    {"cust1", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 1, t); }, nullptr},
    {"cust2", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 2, t); }, nullptr},
    {"ticket", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 3, t); }, nullptr},
    {"lpdhost", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 4, t); }, nullptr},
    {"cust5", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 5, t); }, nullptr},
    {"cust6", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 6, t); }, nullptr},
    {"device", Kind::Text, DYXSetOutputDevice, nullptr},
    {"pages", Kind::Count, nullptr, DYXSetNumPages},
    {"mode", Kind::Mode, nullptr, DYXSetModeField},
    {"error", Kind::Text, DYXSetJobError, nullptr},
    {"printtime", Kind::Time, nullptr, nullptr},
};

// The field's text as the record holds it now.
std::string Stored(const JobInfo &info, const std::string &field) {
  // Maps the names of the text fields to the members of the reading; the pointers spare a copy of
  // each string and stay valid as long as info does.
  const std::pair<const char *, const std::string *> texts[] = {
      {"name", &info.name},       {"document", &info.document}, {"cust1", &info.cust1},
      {"cust2", &info.cust2},     {"ticket", &info.ticket},     {"lpdhost", &info.lpdhost},
      {"cust5", &info.cust5},     {"cust6", &info.cust6},       {"device", &info.device},
      {"error", &info.error}};
  for (const auto &[name, value] : texts)
    if (field == name) return *value;
  if (field == "pages") return std::to_string(info.pages);
  if (field == "mode") return dyxviews::ModeText(info.mode);
  // Whatever matched nothing above ends here, so the name has to come from kFields.
  return info.printTime > 0 ? TimeText(info.printTime) : std::string("none");
}

std::optional<int32_t> WholeNumber(const std::string &text) {
  int32_t n = 0;
  // from_chars skips no blanks and takes no plus sign, but it accepts a minus, so Set tests the
  // sign of a count itself.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, 10);
  // The end test catches trailing text: "12x" parses as 12 without an error but stops at the x. A
  // number too large for 32 bits is caught by ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::string Sanitized(const std::string &text) {
  return dyxviews::TerminalText(text);
}

// ---- submit ---------------------------------------------------------------

void SpoolFile(ActionHost &host, const std::string &file, int32_t job, int32_t index,
               int64_t &total) {
  // Copies one file to the temporary name the library gives for this sub-file, then hands it over.
  // The index counts from 0, and total grows across all files of the job.
  char temp[DYX_PATH_MAX];
  if (DYXGetTempPath(job, index, temp) == nullptr || temp[0] == '\0')
    Refuse(job, "no temporary name for sub-file " + std::to_string(index) + " of " + Label(job));
  std::ifstream in(file, std::ios::binary);
  if (!in) Refuse(job, "cannot read " + file);
  const S_FileHandle out = S_FileOpen(temp, S_FILE_CREATE);
  if (out == 0) Refuse(job, std::string("cannot write ") + temp);
  std::vector<char> buffer(64 * 1024);
  // Two flags, so that after the loop a full disk can be told from a write that failed.
  bool written = true, room = true;
  while (written && room && in) {
    // The last read falls short and ends the loop, but gcount still gives its bytes: a file of
    // 100000 bytes goes out as 65536 and 34464. One of exactly 65536 bytes takes a second round
    // with n = 0, which writes nothing.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<int32_t>(in.gcount());
    room = host.RoomFor(n);  // what is written already counts in the free space
    if (n > 0 && room) written = S_FileWrite(out, buffer.data(), n) == n;
    total += n;
  }
  // bad, not fail: reaching the end of the file sets the fail bit too.
  const bool readFailed = in.bad();
  // Closed before the refusals below, since each of them throws and would leave the handle open.
  // The result counts because a write error may show only at the close.
  const bool closed = S_FileClose(out) == 0;
  if (!room) Refuse(job, "the spool disk is full (its free-space reserve reached)");
  if (readFailed) Refuse(job, "cannot read " + file);
  if (!written || !closed) Refuse(job, std::string("cannot write ") + temp);
  if (const int32_t rc = DYXSubmitSubFile(temp, job, index); rc != 0)
    Fail(job, "cannot submit " + file, rc);
}

void NameJob(int32_t job, const std::string &name, const std::string &document) {
  // The record is read, changed in two fields and written back whole, so that its other members
  // keep what the library stored.
  DYXJobRecord record{};
  if (const int32_t rc = DYXReadJobRecord(job, &record); rc != 0)
    Fail(job, "cannot read " + Label(job), rc);
  const auto put = [](char *field, size_t size, const std::string &text) {
    // One byte is kept back for the closing zero, which the memset below supplies.
    size_t n = std::min(text.size(), size - 1);
    // Keeps a cut from splitting a UTF-8 character, whose later bytes all look like 10xxxxxx. With
    // a field of 5 bytes and the text "abcé", also 5 bytes, n starts at 4, where the second byte
    // of é stands; stepping back to 3 leaves "abc".
    if (n < text.size())
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), n);
  };
  put(record.UserDescriptor, sizeof record.UserDescriptor, name);
  put(record.JobDescriptor, sizeof record.JobDescriptor, document);
  if (const int32_t rc = DYXWriteJobRecord(job, &record); rc != 0)
    Fail(job, "cannot write " + Label(job), rc);
}

// "/abs/a.ps" gives "a.ps"; a path that ends in a slash gives an empty name.
std::string BaseName(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Runs the change without looking at the job, so with this host Change never answers that the job
// is printing.
bool LocalHost::UnlessInPrint(int32_t, const std::function<void()> &change) {
  change();
  return true;
}

// Never reports a job in print, so the Cancel action words its answer as removed or parked.
int32_t LocalHost::Cancel(int32_t job, bool &wasPrinting) {
  wasPrinting = false;
  return DYXDestroyJob(job);
}

// The texts are also what ResultOf compares an answer with, so both ends of the control socket
// have to agree on them. Failed and a value outside the enum share the last return.
const char *OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::NotFound: return "no such job";
    case Outcome::Refused: return "refused";
    case Outcome::Failed: break;
  }
  return "failed";
}

std::vector<std::string> FieldNames() {
  std::vector<std::string> names;
  for (const FieldSpec &f : kFields) names.emplace_back(f.name);
  return names;
}

Result Hold(ActionHost &host, const Asker &asker, int32_t job) {
  return Run(host, asker, "hold", [&] {
    const JobInfo info = Job(job);
    const std::string label = Label(job);
    if (const auto why = HoldRefusal(info)) Refuse(job, *why);
    const int32_t holdQueue = DYXGetQueueNumFromType(DYX_QTYPE_HOLD);
    Change(host, job, [&] {
      // Fail throws inside the callback; Change carries that Stop out to Run.
      if (const int32_t rc = DYXAppendJob(job, holdQueue, 0); rc != 0)
        Fail(job, "cannot hold " + label, rc);
    });
    // Read again for the new queue and rank. If the job has gone in the meantime, Job ends the
    // action with "no such job".
    const JobInfo held = Job(job);
    Result r = Done(job, label + " held: " + Place(held));
    // Holding leaves an earlier print time in place, so the operator is told that it still counts.
    if (held.printTime > 0)
      r.message += "\n  its print time " + TimeText(held.printTime) +
                   " releases it, unless it is released first";
    r.changes.push_back(QueueLabel(info.queue) + " -> " + QueueLabel(holdQueue));
    return r;
  });
}

// What the print time's alert does when it comes, done now: the job leaves
// its hold queue for the end of the first normal queue. The move comes first,
// so a failure changes nothing; an alert that fires after it finds the job out
// of the hold queue and leaves it alone.
Result Release(ActionHost &host, const Asker &asker, int32_t job) {
  return Run(host, asker, "release", [&] {
    const JobInfo info = Job(job);
    const std::string label = Label(job);
    if (const auto why = ReleaseRefusal(info)) Refuse(job, *why);
    // Decides between moving the job and only clearing its time; it rests on the reading taken
    // before anything changed.
    const bool inHold = QueuedIn(info, DYX_QTYPE_HOLD);
    Result r = Done(job, "");
    if (inHold) {
      const int32_t queue = FirstNormalQueue();
      Change(host, job, [&] {
        if (const int32_t rc = DYXInsertJob(job, queue, kLastPosition); rc != 0)
          Fail(job, "cannot release " + label, rc);
      });
      r.changes.push_back(QueueLabel(info.queue) + " -> " + QueueLabel(queue));
    }
    // Its print time is over: the time and PrintTimeSet go, and the alert.
    const int32_t rc = ClearPrintTime(job);
    if (info.printTime > 0) r.changes.push_back("print time cleared");
    // Called even if the clearing failed, because the job may have moved and be ready to print.
    host.Wake();
    const std::string place = Place(Job(job));
    // Returned instead of thrown through Fail, because the move has happened by now: a result from
    // Fail would carry no changes and would not say where the job is.
    if (rc != 0) {
      Result failed;
      failed.outcome = Outcome::Failed;
      failed.job = job;
      failed.code = rc;
      failed.changes = r.changes;
      failed.message = label + " released (" + place +
                       "), but its print time could not be cleared: " + CodeText(rc);
      return failed;
    }
    r.message = label + " released: " + place;
    return r;
  });
}

Result Cancel(ActionHost &host, const Asker &asker, int32_t job) {
  return Run(host, asker, "cancel", [&] {
    const JobInfo info = Job(job);
    const std::string label = Label(job);
    bool wasPrinting = false;
    // Does not go through Change, as a job in print may be cancelled too; the host reports that in
    // wasPrinting.
    const int32_t rc = host.Cancel(job, wasPrinting);
    // Another cancel may have ended it meanwhile.
    if (rc == DYX_E_JOB_NOT_FOUND || (rc != 0 && !JobIfThere(job))) NoSuchJob(job);
    if (rc != 0) Fail(job, "cannot remove " + label, rc);
    Result r = Done(job, label + (wasPrinting ? " removed (it was printing)" : " removed"));
    // JobIfThere is needed here: Job would throw for a job parked in the invisible queue and turn
    // the success into "no such job".
    const std::optional<JobInfo> after = JobIfThere(job);
    if (after && !wasPrinting)
      // Other jobs still use its data: it waits for the last of them.
      r.message = label + " parked in the invisible queue until the jobs that use its data are gone";
    // Names the state and queue of the first reading, since the job has left them.
    r.changes.push_back(std::string(dyxviews::StateName(info.state)) + " in " +
                        QueueLabel(info.queue) + " -> cancelled");
    host.Wake();
    return r;
  });
}

Result Move(ActionHost &host, const Asker &asker, int32_t job, int32_t queue,
            std::optional<int32_t> position) {
  return Run(host, asker, "move", [&] {
    // Tested before the job is read, so a bad position is answered as such even for an unknown
    // job.
    if (position && (*position < 0 || *position > kLastPosition))
      Refuse(job, "position " + std::to_string(*position) + " out of range (0.." +
                      std::to_string(kLastPosition) + ")");
    const JobInfo before = Job(job);
    const std::string label = Label(job);
    RequireQueue(job, queue);
    if (const auto why = MoveRefusal(before)) Refuse(job, *why);
    Change(host, job, [&] {
      // Position 0 is a place of its own; only an absent position appends.
      const int32_t rc =
          position ? DYXInsertJob(job, queue, *position) : DYXAppendJob(job, queue, 0);
      if (rc != 0) Fail(job, "cannot move " + label, rc);
    });
    host.Wake();
    Result r = Done(job, "");
    r.changes.push_back(QueueLabel(before.queue) + " -> " + QueueLabel(queue));
    // A job that is missing now is no error, so it is not read through Job, which would throw
    // after a move that succeeded.
    const std::optional<JobInfo> after = JobIfThere(job);
    // The printed queue keeps only its newest jobs.
    r.message = after ? label + " moved: " + Place(*after)
                      : label + " moved to " + QueueLabel(queue) + " and removed by its length limit";
    return r;
  });
}

Result Reprint(ActionHost &host, const Asker &asker, int32_t job) {
  return Run(host, asker, "reprint", [&] {
    const JobInfo info = Job(job);
    const std::string label = Label(job);
    if (const auto why = ReprintRefusal(info)) Refuse(job, *why);
    const int32_t queue = FirstNormalQueue();
    int32_t made = -1;
    // No Change around this call, since it adds a new job instead of moving the printed one. The
    // number of the new job comes back in made.
    if (const int32_t rc = DYXDupInsertJob(job, queue, kLastPosition, &made); rc != 0)
      Fail(job, "cannot reprint " + label, rc);
    host.Wake();
    Result r = Done(job, "");
    // job stays the printed original, while newJob is the one that will print.
    r.newJob = made;
    // After the wake the new job may be gone already; the text then names the queue it was put in.
    const std::optional<JobInfo> now = JobIfThere(made);
    r.message = Label(made) + " reprints " + label + ": " +
                (now ? Place(*now) : "queued in " + QueueLabel(queue));
    r.changes.push_back("new " + Label(made) + " in " + QueueLabel(queue));
    return r;
  });
}

Result Set(ActionHost &host, const Asker &asker, int32_t job, const std::string &fieldName,
           const std::string &value) {
  return Run(host, asker, "set", [&] {
    const FieldSpec *field = nullptr;
    // Points into the static table, so the pointer stays valid for the whole action.
    for (const FieldSpec &f : kFields)
      if (fieldName == f.name) field = &f;
    if (field == nullptr) {
      std::string names;
      for (const FieldSpec &f : kFields) names += std::string(names.empty() ? "" : " ") + f.name;
      Refuse(job, "unknown field \"" + fieldName + "\" (fields: " + names + ")");
    }
    // The value is checked before anything changes: a bad one changes nothing.
    int32_t number = 0;
    if (field->kind == Kind::Count) {
      const std::optional<int32_t> n = WholeNumber(value);
      if (!n) Refuse(job, "bad number \"" + value + "\"");
      // WholeNumber lets a minus through, so "-3" parses and is turned away here with its own
      // message.
      if (*n < 0) Refuse(job, std::string(field->name) + " must be 0 or more, not " + value);
      number = *n;
    } else if (field->kind == Kind::Mode) {
      const int32_t named = dyxviews::ModeByName(value);
      // A name is tried first and gives a negative value when unknown; only then does the text
      // have to be a number.
      const std::optional<int32_t> n = named >= 0 ? std::optional<int32_t>(named) : WholeNumber(value);
      if (!n)
        Refuse(job, "bad mode \"" + value +
                        "\" (a number, or print, fax, mailbox, print+fax, form)");
      number = *n;
    } else if (field->kind == Kind::Time) {
      // With true, "none" is accepted and gives 0, which clears the print time further down.
      const std::optional<int32_t> t = ParsePrintTime(value, true);
      if (!t)
        Refuse(job, "bad time \"" + value +
                        "\" (seconds of the clock, +SECONDS from now, or none)");
      number = *t;
    }
    // The job is looked up only now, so a bad value is reported even for an unknown job. This
    // reading also supplies the queue for the note on hold queues below.
    const JobInfo info = Job(job);
    const std::string label = Label(job);
    int32_t rc = 0;
    // SchedulePrintTime throws its own errors, so rc stays 0 for a Time field.
    switch (field->kind) {
      case Kind::Text: rc = field->setText(job, value.c_str()); break;
      case Kind::Count:
      case Kind::Mode: rc = field->setNumber(job, number); break;
      case Kind::Time: SchedulePrintTime(job, number); break;
    }
    if (rc != 0) Fail(job, "cannot set " + std::string(field->name) + " of " + label, rc);
    // Read back instead of echoing the input, so the message shows what the record really holds,
    // for instance after a text was cut to fit.
    const std::string stored = Stored(Job(job), field->name);
    Result r = Done(job, "");
    if (field->kind == Kind::Text) {
      r.message = label + ": " + field->name + " set to \"" + Sanitized(stored) + "\"";
      // Lengths are in bytes. If a value of 40 bytes came back with 32, the message would add
      // "(cut to 32 of 40 bytes)".
      if (stored.size() < value.size())
        r.message += " (cut to " + std::to_string(stored.size()) + " of " +
                     std::to_string(value.size()) + " bytes)";
    } else if (field->kind == Kind::Time && number == 0) {
      r.message = label + ": print time cleared";
    } else {
      r.message = label + ": " + (field->kind == Kind::Time ? "print time" : field->name) +
                  " set to " + stored;
    }
    if (field->kind == Kind::Time && number != 0 && DYXGetQueueType(info.queue) != DYX_QTYPE_HOLD)
      // The alert moves a job out of a hold queue only.
      r.message += "\nnote: " + label +
                  " is not in a hold queue, so its print time will not move it "
                  "(move it to one, or submit with --at)";
    r.changes.push_back(std::string(field->name) + " = " + Sanitized(stored));
    return r;
  });
}

std::optional<int32_t> ParsePrintTime(const std::string &text, bool allowNone) {
  // Where allowNone is false, "none" falls through to the digit test and is a bad time like any
  // other word.
  if (allowNone && text == "none") return 0;
  // The plus is stepped over here because from_chars takes none. A lone "+" leaves first equal to
  // last and is refused.
  const bool relative = !text.empty() && text[0] == '+';
  const char *first = text.data() + (relative ? 1 : 0);
  const char *last = text.data() + text.size();
  int64_t value = 0;
  // Digits only: from_chars takes a minus sign, which no time has.
  if (first == last || *first < '0' || *first > '9') return std::nullopt;
  const auto [end, ec] = std::from_chars(first, last, value, 10);
  if (ec != std::errc() || end != last) return std::nullopt;
  // With the clock at 1700000000, "+60" gives 1700000060. "+0" gives the present second, which
  // Submit treats as past.
  if (relative) value += S_Time(nullptr);
  // A time of 0 would clear the print time instead of setting it.
  if (value <= 0 || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

Result Submit(ActionHost &host, const Asker &asker, const SubmitRequest &request) {
  return Run(host, asker, "submit", [&]() -> Result {
    const std::vector<std::string> &files = request.files;
    // Asked before the files are looked at, and with job -1, since there is no job to name yet.
    if (host.Rejecting()) Refuse(-1, kRejectingText);
    if (files.empty()) Refuse(-1, "no file to submit");
    if (files.size() > kMaxSubFiles)
      Refuse(-1, "too many files: a job holds at most " + std::to_string(kMaxSubFiles) +
                     " sub-files");
    // Each file is opened once before a job exists, so an unreadable one costs no job that would
    // have to be withdrawn. SpoolFile tests again, as a file can vanish in between.
    for (const std::string &file : files) {
      std::ifstream in(file, std::ios::binary);
      if (!in) Refuse(-1, "cannot read " + file);
    }
    const std::optional<int32_t> &at = request.printTime;
    int32_t queue = request.queue.value_or(kDefaultQueue);
    // A print time works only from a hold queue: a queue given by the caller has to be one, and
    // without one the server's hold queue replaces the default.
    if (at) {
      if (request.queue) {
        RequireQueue(-1, *request.queue);
        if (DYXGetQueueType(*request.queue) != DYX_QTYPE_HOLD)
          Refuse(-1, "--at needs a hold queue; " + QueueLabel(*request.queue) + " is not one");
      } else {
        queue = DYXGetQueueNumFromType(DYX_QTYPE_HOLD);
        if (queue < 0) Refuse(-1, "--at needs a hold queue, and this server has none");
      }
    }
    // A time that has come already would have its alert move the job out of
    // the hold queue at once: the job goes straight where the alert would put it.
    const bool past = at && *at <= S_Time(nullptr);
    // Replaces the queue chosen above, even one the caller gave. The checks above have run by
    // then, so a past time still needs a hold queue to be accepted.
    if (past) {
      queue = FirstNormalQueue();
      if (queue < 0)
        Refuse(-1, "print time " + TimeText(*at) + " is past, and this server has no normal queue");
    }
    RequireQueue(-1, queue);
    const int32_t job = DYXCreateJob(queue, request.source);
    // The library answers with the job number or, below 0, with an error code. Nothing has to be
    // withdrawn yet, so this stands before the try.
    if (job < 0) Fail(-1, "cannot create a job", job);
    int64_t total = 0;
    try {
      for (size_t i = 0; i < files.size(); ++i)
        SpoolFile(host, files[i], job, static_cast<int32_t>(i), total);
      const std::string document = BaseName(files.front());
      // Without a name or title both fields take the base name of the first file, so "/abs/a.ps"
      // shows as "a.ps".
      NameJob(job, request.name.value_or(document), request.title.value_or(document));
      // Has to follow NameJob, which would otherwise write the file's name over what the pre-parse
      // found in the data.
      if (request.preparse) {
        dyxviews::PreParseSubFile0(job);
        // The operator's own name and title outrank the ones in the data.
        if (request.name) DYXSetUserDescriptor(job, request.name->c_str());
        if (request.title) DYXSetJobDescriptor(job, request.title->c_str());
      }
      // Queued only after all sub-files and names are in place, so the job does not wait to print
      // while its data is incomplete.
      if (const int32_t rc = DYXAppendJob(job, queue, 0); rc != 0)
        Fail(job, "cannot queue " + Label(job), rc);
      // Armed only once the job waits in the hold queue: an alert that came
      // due while the data was still arriving would find the job nowhere to
      // move from.
      if (at && !past) SchedulePrintTime(job, *at);
    } catch (Stop &s) {
      // Nothing half-made stays behind: the job goes with whatever it spooled.
      const int32_t rc = DYXDestroyJob(job);
      // s refers to the exception in flight, so the text added here is still there when the bare
      // throw below passes it on to Run.
      s.result.message += rc == 0 ? "; " + Label(job) + " withdrawn"
                                  : "; " + Label(job) + " could not be withdrawn: " + CodeText(rc);
      throw;
    } catch (...) {
      // Any other exception, such as a lack of memory, withdraws the job as well before it goes
      // on.
      DYXDestroyJob(job);
      throw;
    }
    // Wakes the host only once the job is queued and its alert, if any, is armed.
    host.Wake();
    const JobInfo info = Job(job);
    Result r = Done(job, "");
    // The new job is both the job acted on and the one made; Reprint keeps the two apart.
    r.newJob = job;
    r.message = Label(job) + " queued in " + QueueLabel(queue) + " at rank " +
                std::to_string(info.rank) + ": " + std::to_string(files.size()) +
                (files.size() == 1 ? " file, " : " files, ") + std::to_string(total) +
                " bytes, name \"" + Sanitized(info.name) + "\"";
    // The job is queued all the same, so this goes into warning and the outcome stays done.
    if (past)
      r.warning = "warning: print time " + TimeText(*at) + " is past: " + Label(job) +
                  " queued at once";
    else if (at)
      r.message += "\n  held until " + TimeText(info.printTime) +
                   ", when it moves to the first normal queue";
    r.changes.push_back("new " + Label(job) + " in " + QueueLabel(queue));
    return r;
  });
}

// Judges the reading it is given, so an action listed here can still be refused if the job changes
// before it runs.
std::vector<std::string> AllowedActions(const JobInfo &info) {
  std::vector<std::string> allowed;
  // A job the operator no longer sees allows nothing (its actions answer "no such job").
  if (QueuedIn(info, DYX_QTYPE_INVISIBLE)) return allowed;
  // A rule answers with the reason against the action, so an empty optional means it is allowed.
  if (!HoldRefusal(info)) allowed.emplace_back("hold");
  if (!ReleaseRefusal(info)) allowed.emplace_back("release");
  // Cancel has no refusal rule and is offered in every state the operator can see.
  allowed.emplace_back("cancel");
  if (!MoveRefusal(info)) allowed.emplace_back("move");
  if (!ReprintRefusal(info)) allowed.emplace_back("reprint");
  return allowed;
}

namespace {

// One of the printer's switches; a change is told like a job action's.
Result Switch(ActionHost &host, const Asker &asker, const char *action, bool pause, bool on) {
  return Run(host, asker, action, [&] {
    // Tested before either switch is touched. The job is -1 throughout, because these actions
    // concern none.
    if (!host.HasPrinter())
      Refuse(-1,
             "no printer here: dyxd's printer is switched through dyxd (start it on this root)");
    // The host takes the new setting at once and returns the old one. If both are equal, the
    // answer is a success without changes, which Run does not tell the host.
    const bool was = pause ? host.SetPaused(on) : host.SetRejecting(on);
    const char *onText = pause ? "stopped" : "rejecting";
    const char *offText = pause ? "printing" : "accepting";
    const std::string now = on ? onText : offText;
    if (was == on) return Done(-1, std::string("the printer is ") + now + " already");
    Result r = Done(-1, std::string("the printer is ") + now +
                            (pause ? (on ? ": the job in print finishes, no new job starts"
                                         : ": jobs print again")
                                   : (on ? ": new jobs are refused" : ": new jobs are taken")));
    // Gives the old and new setting: pausing reads "printing -> stopped", accepting "rejecting ->
    // accepting".
    r.changes.push_back(std::string(on ? offText : onText) + " -> " + now);
    // Only resuming can let waiting jobs start; reject and accept bear on later submissions.
    if (pause && !on) host.Wake();
    return r;
  });
}

}  // namespace

// The first flag picks the switch, true for pausing and false for rejecting; the second is its new
// setting. Resume is therefore true, false and Reject false, true.
Result Pause(ActionHost &host, const Asker &asker) {
  return Switch(host, asker, "pause", true, true);
}

Result Resume(ActionHost &host, const Asker &asker) {
  return Switch(host, asker, "resume", true, false);
}

Result Reject(ActionHost &host, const Asker &asker) {
  return Switch(host, asker, "reject", false, true);
}

Result Accept(ActionHost &host, const Asker &asker) {
  return Switch(host, asker, "accept", false, false);
}

// RequestObject and RequestOf use this to leave out the job number, so a new printer action has to
// be named here, or its requests would be refused for lacking a job.
bool IsPrinterAction(const std::string &name) {
  return name == "pause" || name == "resume" || name == "reject" || name == "accept";
}

}  // namespace dyxactions
