// dyxq's commands, done by dyxd on the root it owns.
#include "server/control_commands.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "common/job_info.h"
#include "common/job_views.h"
#include "common/names.h"
#include "common/pipeline_state.h"
#include "common/queue_walk.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "server/log.h"

namespace dyxd {
namespace {

using dyxviews::Json;

// Exit statuses put in the answer: 1 for a command that could not be done, 2 for a request that is
// wrong in itself.
constexpr int kExitFailure = 1, kExitUsage = 2;
constexpr int32_t kLastPosition = 9999;
constexpr int32_t kStartRip = 1, kRipAck = 18;

// Ends a request with an error line and an exit status.
struct Refusal {
  int exit;
  std::string message;
  std::string out = {};  // what was done before the failure
};
// Leaves the running handler at once; RunControlRequest catches the Refusal and builds the answer
// from it. Refusal is no std::exception, so a catch of that type does not stop it.
[[noreturn]] void Fail(const std::string &message) {
  throw Refusal{kExitFailure, message};
}
[[noreturn]] void Usage(const std::string &message) {
  throw Refusal{kExitUsage, message};
}

// Gives text such as "NAME (message, 5)", or "error 5" when the library has no name or no message
// for the code. The test is needed because a std::string must not be built from a null pointer.
std::string Code(int32_t rc) {
  const char *name = DYXGetErrorName(rc);
  const char *message = DYXGetErrorMessage(rc);
  if (name == nullptr || message == nullptr) return "error " + std::to_string(rc);
  return std::string(name) + " (" + message + ", " + std::to_string(rc) + ")";
}

// A command line already split up: operands in their order, options with a value and flags without
// one, the last two kept under their names with the dashes, such as --queue and --all.
struct Request {
  std::string command;
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  bool Has(const std::string &flag) const { return flags.count(flag) != 0; }
  std::optional<std::string> Value(const std::string &o) const {
    const auto it = options.find(o);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
  const std::string &Operand(size_t i) const {
    if (i >= positional.size()) Usage("missing argument");
    return positional[i];
  }
};

// The whole text must be one decimal number that fits int32_t. from_chars stops at the first other
// character, so "12x" leaves `end` short of the text's end and is refused, as are "", "+5", " 5"
// and "2147483648"; "-1" passes, which Pipeline needs for a step without a job.
int32_t Number(const std::string &text) {
  int32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, 10);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    Usage("bad number \"" + text + "\"");
  return n;
}

dyxviews::JobInfo Job(int32_t job) {
  dyxviews::JobInfo info;
  const int32_t rc = dyxviews::ReadJobInfo(job, info);
  if (rc == DYX_E_PARAM || rc == DYX_E_JOB_NOT_FOUND) Fail("no such job " + std::to_string(job));
  if (rc != 0) Fail("cannot read job " + std::to_string(job) + ": " + Code(rc));
  return info;
}

std::string QueueLabel(int32_t q) {
  return "queue " + std::to_string(q) + " (" + dyxviews::QueueTypeName(DYXGetQueueType(q)) + ")";
}

std::string Place(const dyxviews::JobInfo &info) {
  std::string text = dyxviews::StateName(info.state);
  if (info.state == DYX_STATE_QUEUED)
    return text + " in " + QueueLabel(info.queue) + ", rank " + std::to_string(info.rank);
  return text + ", queue " + std::to_string(info.queue);
}

void RequireQueue(int32_t q) {
  if (DYXIsValidQueue(q) != 1) Fail("queue " + std::to_string(q) + " not valid");
}

// The first in the order of ValidQueues, or -1 when there is none, which callers must test before
// using it as a queue.
int32_t FirstNormalQueue() {
  for (const int32_t q : dyxviews::ValidQueues())
    if (DYXGetQueueType(q) == DYX_QTYPE_NORMAL) return q;
  return -1;
}

struct Answer {
  Answer(std::string o = {}, Json r = nullptr, std::string w = {})
      : out(std::move(o)), result(std::move(r)), warning(std::move(w)) {}
  std::string out;
  Json result;
  std::string warning;  // said beside a success, as dyxq says it on its own
};

// A change of a job's queue, refused while the pipeline prints the job.
void Change(const ControlContext &ctx, int32_t job, const std::function<void()> &change) {
  // A Refusal thrown by `change` is held here and thrown again after UnlessInPrint has returned,
  // so that it does not unwind through the pipeline's code. It goes before the test of `done`,
  // since it tells the actual reason.
  std::optional<Refusal> refusal;
  const bool done = ctx.pipeline.UnlessInPrint(job, [&] {
    try {
      change();
    } catch (const Refusal &r) {
      refusal = r;
    }
  });
  if (refusal) throw *refusal;
  if (!done) Fail("job " + std::to_string(job) + " is printing; it cannot be moved now");
}

Answer List(const ControlContext &ctx, const Request &r) {
  std::optional<int32_t> only;
  if (const auto q = r.Value("--queue")) {
    only = Number(*q);
    RequireQueue(*only);
  }
  if (r.Has("--all")) return {"", dyxviews::StoreObject(ctx.root, only)};
  return {"", dyxviews::ListingObject(
                  ctx.root, only ? std::vector<int32_t>{*only} : dyxviews::ValidQueues())};
}

// Each queue's name is the LPD names dyxd serves it under (several joined).
Answer Queues(const ControlContext &ctx, const Request &) {
  Json doc = dyxviews::QueuesObject(ctx.root);
  std::map<int32_t, std::string> names;
  // The map is ordered by name, so queue 1 served as lp and raw becomes "lp, raw"; a queue without
  // an LPD name keeps the name it had.
  for (const auto &[name, queue] : ctx.lpdQueues)
    names[queue] += (names[queue].empty() ? "" : ", ") + name;
  for (Json &q : doc["queues"])
    if (const auto it = names.find(q["queue"].get<int32_t>()); it != names.end())
      q["name"] = dyxviews::Utf8Text(it->second);
  return {"", std::move(doc)};
}

Answer Show(const ControlContext &, const Request &r) {
  if (r.Has("--xml")) Fail("show --xml is not available while dyxd serves the root");
  return {"", dyxviews::JobObject(Job(Number(r.Operand(0))))};
}

Json StatusResult(const char *note) {
  const std::optional<dyxviews::PipelineState> state = dyxviews::ReadPipelineState();
  if (!state) Fail("the job monitor does not answer");
  Json doc = Json::object();
  if (note) doc["note"] = note;
  dyxviews::AddStatusMembers(doc, *state, dyxviews::StatusJobs());
  return doc;
}

Answer Status(const ControlContext &, const Request &) {
  return {"", StatusResult("the pipeline of dyxd, which serves this root")};
}

// Jobs are handled one by one, and an unknown one does not stop the rest. For "3 99 5" with no job
// 99, jobs 3 and 5 are removed, and the final Refusal carries both the text for those two and the
// error for 99, with exit status 1.
Answer Remove(const ControlContext &ctx, const Request &r) {
  Answer a;
  bool failed = false;
  std::string errors;
  for (const std::string &text : r.positional) {
    const int32_t job = Number(text);
    dyxviews::JobInfo info;
    if (dyxviews::ReadJobInfo(job, info) != 0) {
      errors += "no such job " + text + "\n";
      failed = true;
      continue;
    }
    bool inPrint = false;
    if (const int32_t rc = ctx.pipeline.Remove(job, inPrint); rc != 0) {
      errors += "cannot remove job " + text + ": " + Code(rc) + "\n";
      failed = true;
      continue;
    }
    a.out += "job " + text + (inPrint ? " removed (it was printing)\n" : " removed\n");
    Log("control: job " + text + " removed");
  }
  if (failed) throw Refusal{kExitFailure, errors, a.out};
  return a;
}

Answer Move(const ControlContext &ctx, const Request &r) {
  const int32_t job = Number(r.Operand(0));
  const int32_t queue = Number(r.Operand(1));
  std::optional<int32_t> pos;
  if (const auto p = r.Value("--pos")) {
    pos = Number(*p);
    if (*pos < 0 || *pos > kLastPosition) Usage("position " + *p + " out of range (0..9999)");
  }
  const dyxviews::JobInfo before = Job(job);
  RequireQueue(queue);
  // A position leads to DYXInsertJob and no position to DYXAppendJob, so this test comes before
  // the change, while the job is still where it was.
  if (pos && before.state != DYX_STATE_QUEUED)
    Fail("job " + std::to_string(job) + " is " + dyxviews::StateName(before.state) +
         ", not queued: --pos places queued jobs only (move it without --pos)");
  Change(ctx, job, [&] {
    const int32_t rc = pos ? DYXInsertJob(job, queue, *pos) : DYXAppendJob(job, queue, 0);
    if (rc != 0) Fail("cannot move job " + std::to_string(job) + ": " + Code(rc));
  });
  ctx.pipeline.Wake();
  dyxviews::JobInfo after;
  // The move has succeeded by now, so a job that can no longer be read is reported as a success
  // with another text, not as an error.
  if (dyxviews::ReadJobInfo(job, after) != 0)
    return {"job " + std::to_string(job) + " moved to " + QueueLabel(queue) +
                " and removed by its length limit\n",
            nullptr};
  return {"job " + std::to_string(job) + " moved: " + Place(after) + "\n", nullptr};
}

// Both tests are needed: a job's queue number alone does not say that it is queued there, since
// jobs in other states have one too.
bool Held(const dyxviews::JobInfo &info) {
  return info.state == DYX_STATE_QUEUED && DYXGetQueueType(info.queue) == DYX_QTYPE_HOLD;
}

Answer Hold(const ControlContext &ctx, const Request &r) {
  const int32_t job = Number(r.Operand(0));
  const dyxviews::JobInfo info = Job(job);
  const std::string label = "job " + std::to_string(job);
  if (Held(info)) Fail(label + " is already held in " + QueueLabel(info.queue));
  if (info.state != DYX_STATE_QUEUED)
    Fail(label + " is " + dyxviews::StateName(info.state) +
         ", not queued: only a queued job can be held");
  const int32_t holdQueue = DYXGetQueueNumFromType(DYX_QTYPE_HOLD);
  if (holdQueue < 0) Fail("this server has no hold queue");
  Change(ctx, job, [&] {
    if (const int32_t rc = DYXAppendJob(job, holdQueue, 0); rc != 0)
      Fail("cannot hold " + label + ": " + Code(rc));
  });
  return {label + " held: " + Place(Job(job)) + "\n", nullptr};
}

Answer Release(const ControlContext &ctx, const Request &r) {
  const int32_t job = Number(r.Operand(0));
  const dyxviews::JobInfo info = Job(job);
  const std::string label = "job " + std::to_string(job);
  if (!Held(info))
    Fail(label + " is not held (" + Place(info) +
         "): only a job queued in a hold queue can be released");
  const int32_t queue = FirstNormalQueue();
  if (queue < 0) Fail("this server has no normal queue to release " + label + " into");
  Change(ctx, job, [&] {
    if (const int32_t rc = DYXInsertJob(job, queue, kLastPosition); rc != 0)
      Fail("cannot release " + label + ": " + Code(rc));
  });
  // The move out of the hold queue is done by now. The print time and its timer are then set to 0;
  // where the server does not support that, resetting the attribute that marks a print time as set
  // takes its place, and its result replaces rc.
  int32_t rc = DYXSetJobPrintTime(job, 0);
  if (rc == 0) rc = DYXActivateJobCron(job, 0);
  if (rc == DYX_E_NOT_SUPPORTED) rc = DYXJobAttributeResetMask(job, DYX_ATTR_PRINT_TIME_SET);
  // Done before rc is looked at: the job is in a normal queue even if its print time could not be
  // cleared, and the pipeline should hear of it in both cases.
  ctx.pipeline.Wake();
  const std::string place = Place(Job(job));
  if (rc != 0)
    Fail(label + " released (" + place + "), but its print time could not be cleared: " + Code(rc));
  return {label + " released: " + place + "\n", nullptr};
}

// dyxq sends the print time as seconds of the clock, already resolved.
void Schedule(int32_t job, int32_t time) {
  // The timer is activated just when the time was stored, so rc is that of the first failure. Set
  // and Submit both come through here.
  int32_t rc = DYXSetJobPrintTime(job, time);
  if (rc == 0) rc = DYXActivateJobCron(job, time);
  if (rc == DYX_E_NOT_SUPPORTED)
    Fail("print-time scheduling is not available on this server (FEATURE34)");
  if (rc != 0) Fail("cannot set the print time of job " + std::to_string(job) + ": " + Code(rc));
}

struct TextField {
  const char *name;
  int32_t (*set)(int32_t job, const char *text);
};

// Brings DYXSetCust within reach of the table below: its lambdas capture nothing, so they convert
// to the plain function pointer in TextField, and each fixes one slot, such as 3 for ticket and 4
// for lpdhost.
int32_t SetCustN(int32_t job, int32_t n, const char *t) {
  return DYXSetCust(job, n, t);
}

const TextField kTextFields[] = {
    {"name", DYXSetUserDescriptor},
    {"document", DYXSetJobDescriptor},
    {"cust1", [](int32_t j, const char *t) { return SetCustN(j, 1, t); }},
    {"cust2", [](int32_t j, const char *t) { return SetCustN(j, 2, t); }},
    {"ticket", [](int32_t j, const char *t) { return SetCustN(j, 3, t); }},
    {"lpdhost", [](int32_t j, const char *t) { return SetCustN(j, 4, t); }},
    {"cust5", [](int32_t j, const char *t) { return SetCustN(j, 5, t); }},
    {"cust6", [](int32_t j, const char *t) { return SetCustN(j, 6, t); }},
    {"device", DYXSetOutputDevice},
    {"error", DYXSetJobError},
};

// dyxq checks the field and the value before it asks; dyxd sets it.
Answer Set(const ControlContext &, const Request &r) {
  const int32_t job = Number(r.Operand(0));
  const std::string &field = r.Operand(1);
  const std::string &value = r.Operand(2);
  Job(job);
  const std::string label = "job " + std::to_string(job);
  int32_t rc = 0;
  bool known = false;
  for (const TextField &f : kTextFields) {
    if (field != f.name) continue;
    known = true;
    rc = f.set(job, value.c_str());
  }
  // These fields take a number, so they are outside the text table. Schedule ends the command
  // itself on failure, which is why rc is not set for printtime.
  if (field == "pages") {
    known = true;
    rc = DYXSetNumPages(job, Number(value));
  } else if (field == "mode") {
    known = true;
    rc = DYXSetModeField(job, Number(value));
  } else if (field == "printtime") {
    known = true;
    Schedule(job, Number(value));
  }
  if (!known) Usage("unknown field \"" + field + "\"");
  if (rc != 0) Fail("cannot set " + field + " of " + label + ": " + Code(rc));
  return {"", dyxviews::JobObject(Job(job))};
}

Answer Submit(const ControlContext &ctx, const Request &r) {
  const int32_t source = r.Value("--source") ? Number(*r.Value("--source")) : 3;
  const std::optional<std::string> at = r.Value("--at");
  const int32_t printTime = at ? Number(*at) : 0;
  // Queue 1 is the default, or a hold queue with --at. A time already past overrides even a given
  // --queue: --at 1000 with the clock at 1000 or later goes to the first normal queue. A negative
  // number means that there is no such queue, and is tested before RequireQueue so that the
  // message fits.
  int32_t queue = r.Value("--queue") ? Number(*r.Value("--queue")) : 1;
  if (at && !r.Value("--queue")) queue = DYXGetQueueNumFromType(DYX_QTYPE_HOLD);
  const bool past = at && printTime <= S_Time(nullptr);
  if (past) queue = FirstNormalQueue();
  if (queue < 0) Fail("no queue for the job");
  RequireQueue(queue);
  if (at && !past && DYXGetQueueType(queue) != DYX_QTYPE_HOLD)
    Fail("--at needs a hold queue; " + QueueLabel(queue) + " is not one");
  if (r.positional.empty()) Usage("missing argument FILE");
  IncomingJob job(queue, source, ctx.space);
  std::vector<int32_t> slots;
  std::vector<char> buffer(64 * 1024);
  // The place of a file in the request, counted from 0, becomes its number in the job and is
  // listed in slots for Commit.
  for (size_t i = 0; i < r.positional.size(); ++i) {
    const std::string &file = r.positional[i];
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail("cannot read " + file);
    if (!job.BeginFile(static_cast<int32_t>(i))) Fail(job.Error());
    // The last read is usually short and sets the stream's fail state, yet gcount still tells what
    // arrived, so the bytes are written before the loop tests the stream again. A file of 150000
    // bytes comes as 65536, 65536 and 18928; at an exact multiple the last read gives 0 and
    // nothing is written.
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (in.gcount() > 0 && !job.Write(buffer.data(), static_cast<size_t>(in.gcount())))
        Fail(job.Error());
    }
    // The end of the file also ends the loop, so bad() is what tells a read error from it.
    if (in.bad()) Fail("cannot read " + file);
    if (!job.EndFile()) Fail(job.Error());
    slots.push_back(static_cast<int32_t>(i));
  }
  JobFields fields;
  fields.document = r.Value("--document").value_or("");
  fields.name = r.Value("--name").value_or(fields.document);
  if (!job.Commit(slots, fields)) Fail(job.Error());
  // The checks above let a future time through for a hold queue alone, so the committed job is in
  // one while its time is being set.
  if (at && !past) Schedule(job.Job(), printTime);
  const dyxviews::JobInfo info = Job(job.Job());
  Log("control: job " + std::to_string(job.Job()) + " submitted to queue " + std::to_string(queue));
  std::string out = "job " + std::to_string(job.Job()) + " queued in " + QueueLabel(queue) +
                    " at rank " + std::to_string(info.rank) + ": " +
                    std::to_string(r.positional.size()) +
                    (r.positional.size() == 1 ? " file, " : " files, ") +
                    std::to_string(job.Bytes()) + " bytes, name \"" + info.name + "\"\n";
  const std::string time = dyxviews::FormatTime(printTime) + " (" + std::to_string(printTime) + ")";
  if (past)
    return {out, nullptr,
            "warning: print time " + time + " is past: job " + std::to_string(job.Job()) +
                " queued at once"};
  if (at) out += "  held until " + time + ", when it moves to the first normal queue\n";
  return {out, nullptr};
}

// Update messages to dyxd's own monitor, as dyxq pipeline sends them to its own.
Answer Pipeline(const ControlContext &ctx, const Request &r) {
  // Six operands are two steps; seven, or none, are a usage error before a message is sent.
  if (r.positional.empty() || r.positional.size() % 3 != 0) Usage("CODE KEY JOB triples expected");
  Json steps = Json::array();
  for (size_t i = 0; i < r.positional.size(); i += 3) {
    const int32_t code = Number(r.positional[i]);
    const int32_t key = Number(r.positional[i + 1]);
    const int32_t job = Number(r.positional[i + 2]);
    if (code < 1 || code > kRipAck) Usage("update code out of range (1..18)");
    if (job != -1) Job(job);
    Json step = Json::object();
    step["step"] = i / 3 + 1;
    step["code"] = code;
    step["key"] = key;
    step["job"] = job == -1 ? Json(nullptr) : Json(job);
    // These two codes need a queued job out of its queue first. Change refuses one that is in
    // print, and the Refusal ends the command there; the messages of earlier steps have gone out
    // by then.
    if ((code == kStartRip || code == kRipAck) && job != -1) {
      dyxviews::JobInfo info = Job(job);
      if (info.state == DYX_STATE_QUEUED) {
        Change(ctx, job, [&] {
          if (const int32_t rc = DYXRemoveJob(job); rc != 0)
            Fail("cannot take job " + std::to_string(job) + " for its rip: " + Code(rc));
        });
        step["taken_from_queue"] = info.queue;
      }
    }
    if (!ctx.monitor.Send(code, key, job)) Fail("cannot send to the job monitor");
    dyxviews::ReadPipelineState();  // handled before the next
    dyxviews::JobInfo after;
    step["state"] = dyxviews::ReadJobInfo(job, after) == 0 ? Json(dyxviews::StateName(after.state))
                                                           : Json(nullptr);
    steps.push_back(std::move(step));
  }
  Json doc = Json::object();
  doc["monitor_task"] = ctx.monitor.Task();
  doc["steps"] = std::move(steps);
  const Json status = StatusResult(nullptr);
  for (auto it = status.begin(); it != status.end(); ++it) doc[it.key()] = it.value();
  return {"", doc};
}

using Handler = Answer (*)(const ControlContext &, const Request &);
// Built on the first call and shared from then on: C++ has other threads wait for that first
// construction, and afterwards the map is just read.
const std::map<std::string, Handler> &Handlers() {
  static const std::map<std::string, Handler> handlers = {
      {"list", List},         {"queues", Queues},   {"show", Show}, {"status", Status},
      {"pipeline", Pipeline}, {"submit", Submit},   {"rm", Remove}, {"move", Move},
      {"hold", Hold},         {"release", Release}, {"set", Set}};
  return handlers;
}

// Empty when the request is no object, has no string as its command or has a member of the wrong
// type. Missing members stay empty, and the handler decides whether it can do without them; a
// repeated flag counts once.
std::optional<Request> ReadRequest(const Json &j) {
  if (j.is_discarded() || !j.is_object() || !j.contains("command") || !j["command"].is_string())
    return std::nullopt;
  Request r;
  r.command = j["command"].get<std::string>();
  try {
    if (j.contains("positional")) r.positional = j["positional"].get<std::vector<std::string>>();
    if (j.contains("options")) r.options = j["options"].get<std::map<std::string, std::string>>();
    if (j.contains("flags")) {
      for (const std::string &f : j["flags"].get<std::vector<std::string>>()) r.flags.insert(f);
    }
  } catch (const Json::exception &) {
    return std::nullopt;
  }
  return r;
}

}  // namespace

// The four members are set first, so the answer has the same shape on each way out. Failures,
// malformed requests among them, arrive as exceptions and become the exit status, the error and,
// from Remove, the text of what was done.
Json RunControlRequest(const ControlContext &ctx, const Json &requestObject) {
  Json answer = Json::object();
  answer["exit"] = 0;
  answer["out"] = "";
  answer["error"] = "";
  answer["result"] = nullptr;
  const std::optional<Request> request = ReadRequest(requestObject);
  try {
    if (!request) Usage("malformed request (one JSON object with a command)");
    const auto it = Handlers().find(request->command);
    if (it == Handlers().end()) Usage("dyxd does not do \"" + request->command + "\" for dyxq");
    Answer a = it->second(ctx, *request);
    answer["out"] = dyxviews::Utf8Text(a.out);
    answer["error"] = dyxviews::Utf8Text(a.warning);
    answer["result"] = std::move(a.result);
  } catch (const Refusal &r) {
    answer["exit"] = r.exit;
    answer["out"] = dyxviews::Utf8Text(r.out);
    answer["error"] = dyxviews::Utf8Text(r.message);
  } catch (const std::exception &e) {
    answer["exit"] = kExitFailure;
    answer["error"] = dyxviews::Utf8Text(e.what());
  }
  return answer;
}

// A syntax error gives a discarded value instead of an exception, which ReadRequest then rejects,
// so the peer gets a usage error. The answer is dumped on one line, with bytes that are not UTF-8
// replaced.
std::string HandleControlRequest(const ControlContext &ctx, const std::string &line) {
  return RunControlRequest(ctx, Json::parse(line, nullptr, false))
      .dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace dyxd
