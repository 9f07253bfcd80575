// The actions on jobs and queues, decided once for every front end: dyxq on a
// root of its own, dyxd's control socket, the status page's API and the
// printer protocol. Each action takes typed inputs and gives a typed result;
// nothing here prints, parses a command line or speaks a protocol. The front
// end translates the result into its own terms (text and exit status, JSON,
// HTTP status, protocol status code).
//
// The state rules:
//   hold     a job waiting to print: queued in a queue that may print;
//            not one that is ripping, printing or printed
//   release  a held job: queued in a hold queue, or with a print time to come
//   cancel   any job in the store; one already cancelled or gone is "no such
//            job"; the job in print is stopped first, then destroyed
//   move     a waiting or held job to another valid queue
//   reprint  a printed job: a new job on the same data at the end of the
//            first normal queue
// hold and release of a printed job are refused with a hint to reprint it.
// AllowedActions answers the same rules for a job as it is now, so a front
// end offers only what would be done.
//
// The printer's actions, of dyxd's printer as a whole:
//   pause    the pipeline takes no new job; the job in print finishes
//   resume   the pipeline takes jobs again
//   reject   the receivers refuse new jobs with the reason
//   accept   the receivers take new jobs again
// A root of its own has no printer: they are refused there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/job_info.h"

namespace dyxactions {

enum class Outcome {
  Done,      // the action changed what `changes` says
  NotFound,  // no such job (a job already cancelled included)
  Refused,   // the job's state or the request does not allow it: `message` says why
  Failed,    // the library failed: `code` is its result code, `message` the step
};

struct Result {
  Outcome outcome = Outcome::Failed;
  std::string message;  // what was done (Done) or why not
  int32_t code = 0;     // the library's code when Failed
  int32_t job = -1;     // the job acted on
  int32_t newJob = -1;  // the job made (reprint, submit), else -1
  // What changed, one short line each ("queue 1 -> queue 2", "name = x").
  std::vector<std::string> changes;
  // Said beside a success (a print time already past, a print time that
  // will not move the job).
  std::string warning;
  bool Ok() const { return outcome == Outcome::Done; }
};

// Who asked for an action, for the log: "uid 1000", "web", "lpd host/user".
struct Asker {
  std::string who;
};

// What an action needs of the print pipeline, and where the changes are told.
// dyxd implements it with its pipeline and its log; dyxq on a root of its own
// has nothing printing (LocalHost).
class ActionHost {
 public:
  virtual ~ActionHost() = default;
  // Runs `change` unless the job is in print (then false, nothing run).
  virtual bool UnlessInPrint(int32_t job, const std::function<void()> &change) = 0;
  // Destroys the job; a job in print is stopped first and destroyed once it
  // has stopped. Returns 0, DYX_E_JOB_NOT_FOUND for a job whose cancel is
  // already under way, or the library's code. `wasPrinting` says it was.
  virtual int32_t Cancel(int32_t job, bool &wasPrinting) = 0;
  // A job may be ready to print.
  virtual void Wake() = 0;
  // True while `bytes` more of a new job's data still leave the spool disk's
  // free-space reserve.
  virtual bool RoomFor(int64_t bytes) { return bytes >= 0; }
  // An action that changed something: told once, after it.
  virtual void Changed(const std::string &action, const Asker &asker, const Result &result) = 0;
  // The printer's switches. A host without a printer has neither.
  virtual bool HasPrinter() const { return false; }
  // Sets the switch and answers what it was.
  virtual bool SetPaused(bool paused) { return paused; }
  virtual bool SetRejecting(bool rejecting) { return rejecting; }
  virtual bool Rejecting() const { return false; }
};

// Nothing prints here: every change runs, a cancel destroys, nothing is told.
class LocalHost : public ActionHost {
 public:
  bool UnlessInPrint(int32_t job, const std::function<void()> &change) override;
  int32_t Cancel(int32_t job, bool &wasPrinting) override;
  void Wake() override {}
  void Changed(const std::string &, const Asker &, const Result &) override {}
};

Result Hold(ActionHost &host, const Asker &asker, int32_t job);
Result Release(ActionHost &host, const Asker &asker, int32_t job);
Result Cancel(ActionHost &host, const Asker &asker, int32_t job);
// `position`: behind the first N jobs of a queued job's new queue (0..9999);
// none: at its end.
Result Move(ActionHost &host, const Asker &asker, int32_t job, int32_t queue,
            std::optional<int32_t> position = std::nullopt);
Result Reprint(ActionHost &host, const Asker &asker, int32_t job);

// Of hold release cancel move reprint, those the job's state allows now, in
// that order. A job in print is decided by the pipeline at the moment: its
// state (ripping, printing) allows a cancel only.
std::vector<std::string> AllowedActions(const dyxviews::JobInfo &info);

Result Pause(ActionHost &host, const Asker &asker);
Result Resume(ActionHost &host, const Asker &asker);
Result Reject(ActionHost &host, const Asker &asker);
Result Accept(ActionHost &host, const Asker &asker);
// pause resume reject accept
bool IsPrinterAction(const std::string &name);

// One field of a job: name document cust1 cust2 ticket lpdhost cust5 cust6
// device error pages mode printtime. `value` as the operator writes it (a
// mode by number or name; a print time in seconds of the clock, "+SECONDS",
// or "none"); a bad field or value is Refused and changes nothing.
Result Set(ActionHost &host, const Asker &asker, int32_t job, const std::string &field,
           const std::string &value);
// A print time as the operator writes it: seconds of the clock, "+SECONDS"
// from now, with allowNone also "none" (0); nothing for anything else.
std::optional<int32_t> ParsePrintTime(const std::string &text, bool allowNone);
// The names of the fields that Set takes.
std::vector<std::string> FieldNames();

struct SubmitRequest {
  std::vector<std::string> files;  // host paths, read by this process
  std::optional<int32_t> queue;    // queue 1 by default
  int32_t source = 3;
  std::optional<std::string> name;  // the operator's name outranks the data's
  std::optional<std::string> title;  // the operator's title outranks the data's
  std::optional<int32_t> printTime;  // held until then, seconds of the clock
  bool preparse = true;
};
// A new job of the files' data, pre-parsed, queued: `newJob`. Nothing is left
// behind when it fails.
Result Submit(ActionHost &host, const Asker &asker, const SubmitRequest &request);

// "done", "no such job", "refused", "failed".
const char *OutcomeName(Outcome outcome);

}  // namespace dyxactions
