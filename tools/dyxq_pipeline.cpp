// dyxq pipeline: plays the print pipeline towards a job monitor of this
// process, one update message after another, and shows where the jobs stand.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dyx/dyx.h"
#include "tools/dyxq.h"

namespace dyxq {
namespace {

// Turns the arguments into messages of code, key and job, sends them in order to a job monitor in
// this process, and prints as text or JSON what became of the jobs. Parsing ends before the
// library opens, and each named job is looked up before the monitor is created, so a bad argument
// or an unknown job sends nothing. Each step then takes the job from its queue if a rip needs
// that, sends the update and rereads the record. Both output forms are built from the collected
// steps and one reading of the monitor's state.
constexpr const char *kSynopsis = "pipeline CODE KEY JOB [CODE KEY JOB ...] [--json]";

// The update codes 1..18 by name, in code order.
constexpr const char *kCodeNames[] = {
    "rip",     "endrip", "select",  "unselect", "print", "forget", "ripped", "unripped", "requeue",
    "unwait",  "set1",   "unset1",  "pending",  "preproc", "limbo", "set2",  "unset2",   "ripack"};
constexpr int32_t kLastCode = static_cast<int32_t>(std::size(kCodeNames));
// Ties the table's length to the ripack code: a name added or dropped without changing kRipAckCode
// stops the build here.
static_assert(kLastCode == kRipAckCode);
constexpr int32_t kStartRipCode = 1;

// The code must lie in 1..kLastCode, since it is not checked here: 1 reads index 0, "rip", and 18
// reads index 17, "ripack". ParseCode lets no other value into a Message.
const char *CodeName(int32_t code) { return kCodeNames[code - 1]; }

std::string CodeList() {
  std::string list;
  for (const char *name : kCodeNames) list += std::string(list.empty() ? "" : " ") + name;
  return list;
}

// Names are tried first and must match exactly, then the text is read as a number: "print" and "5"
// both give 5, while "19" is refused as out of range.
int32_t ParseCode(const std::string &text) {
  for (int32_t code = 1; code <= kLastCode; ++code)
    if (text == CodeName(code)) return code;
  // A word that cannot be a number gets the list of names instead of a complaint about digits. A
  // minus sign passes, so that "-1" is reported as out of range. The cast is needed because
  // isdigit is undefined for negative char values.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
    UsageError("unknown update code \"" + text + "\" (1..18, or: " + CodeList() + ")");
  const int32_t code = ParseNumber(text, "CODE");
  if (code < 1 || code > kLastCode)
    UsageError("update code " + text + " out of range (1..18)");
  return code;
}

struct Message {
  int32_t code;
  int32_t key;
  int32_t job;
};

std::vector<Message> ParseMessages(const std::vector<std::string> &words) {
  static const char *const kOperands[] = {"CODE", "KEY", "JOB"};
  // The remainder is the index of the first operand lacking in the last triple: four words leave
  // 1, which names KEY, and five leave 2, which names JOB. No words at all give an empty list.
  if (const size_t rest = words.size() % 3; rest != 0)
    UsageError(std::string("missing argument ") + kOperands[rest] + " (usage: dyxq " + kSynopsis +
               ")");
  std::vector<Message> messages;
  // The check above makes the size a multiple of three, so words[i + 2] stays in range.
  for (size_t i = 0; i < words.size(); i += 3) {
    Message m{ParseCode(words[i]), ParseNumber(words[i + 1], "KEY"),
              ParseNumber(words[i + 2], "JOB")};
    if (m.job < -1 || m.job >= DYX_MAX_JOBS)
      UsageError("job number " + words[i + 2] + " out of range (-1 for none, 0..9999)");
    messages.push_back(m);
  }
  return messages;
}

// The job's record, if it has one in use.
std::optional<JobInfo> TryReadJob(int32_t job) {
  // A message without a job carries -1, which must not reach ReadJob.
  if (job < 0) return std::nullopt;
  try {
    return ReadJob(job);
  } catch (const Failure &) {
    // Any Failure from ReadJob counts as no record, whatever its cause; other exceptions pass
    // through.
    return std::nullopt;
  }
}

struct StepResult {
  Message message;
  // Empty when nothing was taken, either because the update starts no rip or because the job was
  // not queued.
  std::optional<int32_t> takenFrom;  // the queue the job was taken from for its rip
  std::optional<bool> acknowledged;  // update 18 only
  std::optional<JobInfo> after;      // the job's record once the monitor has handled it
};

// The print pipeline takes a job out of its queue before it rips it
// (DYXRemoveJob); the monitor moves only jobs that are on their way.
std::optional<int32_t> TakeForRip(const Message &m) {
  if (m.code != kStartRipCode && m.code != kRipAckCode) return std::nullopt;
  const std::optional<JobInfo> info = TryReadJob(m.job);
  // Nothing to take is no error here: the message still goes to the monitor as it stands.
  if (!info || info->state != DYX_STATE_QUEUED) return std::nullopt;
  if (const int32_t rc = DYXRemoveJob(m.job); rc != 0)
    Fail("cannot take job " + std::to_string(m.job) + " from " + QueueLabel(info->queue) +
         " for its rip: " + CodeText(rc));
  // The record was read before the removal, so this is the queue the job has just left.
  return info->queue;
}

// Builds the table's last column from up to three parts, for instance "acknowledged; ", the state,
// and the queue the job was taken from. A ripack without a job ends in "-" after its
// acknowledgement.
std::string AfterText(const StepResult &r) {
  std::string text;
  if (r.acknowledged) text = *r.acknowledged ? "acknowledged; " : "NOT acknowledged; ";
  if (r.message.job == -1) return text + "-";
  text += r.after ? StateName(r.after->state) : "no such job";
  if (r.takenFrom) text += " (taken from " + QueueLabel(*r.takenFrom) + " first)";
  return text;
}

// Reads the record anew, so the line shows the job after the whole run, not after one step.
std::string NamedJobLine(int32_t job) {
  const std::optional<JobInfo> info = TryReadJob(job);
  if (!info) return "job " + std::to_string(job) + ": no such job\n";
  std::string line = "job " + std::to_string(job) + ": " + PlaceText(*info);
  if (!info->name.empty()) line += ", \"" + dyxviews::TerminalText(info->name) + "\"";
  return line + "\n";
}

// Absent values become null so that the members stay the same from step to step; only
// "acknowledged" is left out, for codes other than ripack.
Json StepObject(size_t index, const StepResult &r) {
  Json step = Json::object();
  step["step"] = index;
  step["message"] = CodeName(r.message.code);
  step["code"] = r.message.code;
  step["key"] = r.message.key;
  step["job"] = r.message.job != -1 ? Json(r.message.job) : Json(nullptr);
  step["taken_from_queue"] = r.takenFrom ? Json(*r.takenFrom) : Json(nullptr);
  if (r.acknowledged) step["acknowledged"] = *r.acknowledged;
  step["state"] = r.after ? Json(StateName(r.after->state)) : Json(nullptr);
  return step;
}

}  // namespace

// Lets the request builder for dyxd accept the same names and range as the local command.
int32_t ParseUpdateCode(const std::string &text) { return ParseCode(text); }

int RunPipeline(const Context &, const Args &args) {
  const std::vector<Message> messages = ParseMessages(args.positional);
  std::vector<int32_t> named;  // in the order first named
  for (const Message &m : messages)
    if (m.job != -1 && std::find(named.begin(), named.end(), m.job) == named.end())
      named.push_back(m.job);

  Library library;
  // The print pipeline talks of jobs it took from the store: a message about
  // any other job is an operator's mistake, refused before anything is sent.
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message &m = messages[i];
    if (m.job != -1 && !TryReadJob(m.job))
      Fail("no such job " + std::to_string(m.job) + " (message " + std::to_string(i + 1) + ": " +
           CodeName(m.code) + " " + std::to_string(m.key) + " " + std::to_string(m.job) +
           "); nothing sent");
  }
  // Declared after the library, so it is destroyed first, while the library session is still open.
  Monitor monitor;
  std::vector<StepResult> steps;
  bool allAcknowledged = true;
  for (const Message &m : messages) {
    // Braced initialisers run from left to right and this statement ends before the update below,
    // so the job has left its queue when the monitor hears of it.
    StepResult r{m, TakeForRip(m), std::nullopt, std::nullopt};
    if (m.code == kRipAckCode) {
      r.acknowledged = monitor.UpdateAcknowledged(m.key, m.job);
      // One refusal stays recorded to the end, but the remaining messages are still sent.
      allAcknowledged = allAcknowledged && *r.acknowledged;
    } else {
      monitor.Update(m.code, m.key, m.job);
    }
    r.after = TryReadJob(m.job);
    steps.push_back(r);
  }
  const PipelineState state = monitor.State();
  const std::vector<int32_t> jobs = StatusJobs();

  if (args.Has("--json")) {
    Json doc = Json::object();
    doc["monitor_task"] = monitor.Task();
    Json stepList = Json::array();
    for (size_t i = 0; i < steps.size(); ++i) stepList.push_back(StepObject(i + 1, steps[i]));
    doc["steps"] = std::move(stepList);
    dyxviews::AddStatusMembers(doc, state, jobs);
    Json namedList = Json::array();
    for (const int32_t job : named) {
      const std::optional<JobInfo> info = TryReadJob(job);
      Json entry = Json::object();
      entry["job"] = job;
      entry["state"] = info ? Json(StateName(info->state)) : Json(nullptr);
      entry["name"] = info ? Json(dyxviews::Utf8Text(info->name)) : Json(nullptr);
      namedList.push_back(std::move(entry));
    }
    doc["named"] = std::move(namedList);
    std::fputs(JsonText(doc).c_str(), stdout);
  } else {
    std::printf("job monitor started in this process (task %d) and reset\n",
                static_cast<int>(monitor.Task()));
    Table table({"#", "Message", "Code", "Key", "Job", "Job state after"},
                {true, false, true, true, true, false});
    for (size_t i = 0; i < steps.size(); ++i) {
      const Message &m = steps[i].message;
      table.Add({std::to_string(i + 1), CodeName(m.code), std::to_string(m.code),
                 std::to_string(m.key), m.job == -1 ? "-" : std::to_string(m.job),
                 AfterText(steps[i])});
    }
    std::fputs(table.Render("  ").c_str(), stdout);
    std::printf("\n%s", StatusText(state, jobs).c_str());
    if (!named.empty()) std::printf("\n");
    for (const int32_t job : named) std::fputs(NamedJobLine(job).c_str(), stdout);
  }
  // Comes after the output, so the steps can be read even when the command fails.
  if (!allAcknowledged) Fail("the job monitor did not acknowledge a start of rip (ripack)");
  return 0;
}

}  // namespace dyxq
