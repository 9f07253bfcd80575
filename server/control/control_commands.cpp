// dyxq's requests, answered by dyxd on the root it owns: the job actions run
// the shared action code; the views answer the objects of common/job_views.
#include "server/control/control_commands.h"

#include "server/durable_commit.h"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "common/action_requests.h"
#include "common/job_info.h"
#include "common/names.h"
#include "common/pipeline_state.h"
#include "common/queue_walk.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "server/control/control_server.h"
#include "server/durable_commit.h"
#include "server/log.h"

namespace dyxd {
namespace {

using dyxactions::Outcome;
using dyxactions::Result;
using dyxviews::Json;

// Codes of the update messages that Pipeline treats specially: a job still queued is taken out of
// its queue before either is sent. The second is also the highest code Pipeline accepts.
constexpr int32_t kStartRip = 1, kRipAck = 18;
// How long a cancel waits for the pipeline to stop the job it prints: a page
// in the backend ends at its next block.
constexpr auto kStopWait = std::chrono::seconds(30);
constexpr auto kStopPoll = std::chrono::milliseconds(10);

Result Refused(std::string message, int32_t job = -1) {
  Result r;
  r.outcome = Outcome::Refused;
  r.job = job;
  r.message = std::move(message);
  return r;
}

// A view's answer: its object, or why not.
struct View {
  Result result;
  Json object = nullptr;
};

View Done(Json object) {
  View v;
  v.result.outcome = Outcome::Done;
  v.object = std::move(object);
  return v;
}

View Fails(Outcome outcome, std::string message, int32_t job = -1) {
  View v;
  v.result.outcome = outcome;
  v.result.job = job;
  v.result.message = std::move(message);
  return v;
}

// Gives the member only when it is a JSON integer that fits int32_t: "3" in quotes, 3.0 and
// 2147483648 all give nothing. The contains test has to come first, because operator[] on a const
// object must not be used with a missing key. Callers take an empty result as a malformed request.
std::optional<int32_t> Member(const Json &o, const char *key) {
  if (!o.contains(key) || !o[key].is_number_integer()) return std::nullopt;
  const int64_t v = o[key].get<int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Reads the job or fills `failure`, which the caller returns as its own answer when the optional
// is empty; on success `failure` is left alone. A number that ReadJobInfo calls invalid or unknown
// is NotFound, another error is Failed, and the library's code goes with both.
std::optional<dyxviews::JobInfo> JobOf(int32_t job, View &failure) {
  dyxviews::JobInfo info;
  const int32_t rc = dyxviews::ReadJobInfo(job, info);
  if (rc == 0) return info;
  failure = rc == DYX_E_PARAM || rc == DYX_E_JOB_NOT_FOUND
                ? Fails(Outcome::NotFound, "no such job " + std::to_string(job), job)
                : Fails(Outcome::Failed, "cannot read job " + std::to_string(job), job);
  failure.result.code = rc;
  return std::nullopt;
}

// Each queue's name is the LPD names dyxd serves it under (several joined).
Json QueuesWithLpdNames(const ControlContext &ctx) {
  Json doc = dyxviews::QueuesObject(ctx.root);
  std::map<int32_t, std::string> names;
  // lpdQueues is ordered by name, so the names of one queue join in that order: lp and raw, both
  // on queue 1, give "lp, raw". A queue served under no name keeps what QueuesObject gave it.
  for (const auto &[name, queue] : ctx.lpdQueues)
    names[queue] += (names[queue].empty() ? "" : ", ") + name;
  for (Json &q : doc["queues"])
    if (const auto it = names.find(q["queue"].get<int32_t>()); it != names.end())
      q["name"] = dyxviews::Utf8Text(it->second);
  return doc;
}

// The printer as the operator sees it: stopped while paused (the job in
// print still finishes), else printing or idle.
Json PrinterObject(const ControlContext &ctx) {
  // Read once: the state and the job below then speak of the same print, even if the pipeline goes
  // on to another job meanwhile.
  const std::optional<ActiveJob> active = ctx.pipeline.Active();
  Json p = Json::object();
  p["state"] = ctx.pipeline.Paused() ? "stopped" : active ? "printing" : "idle";
  p["accepting"] = AcceptingJobs();
  p["printed"] = ctx.pipeline.Printed();
  if (active) {
    Json job = Json::object();
    job["job"] = active->job;
    job["name"] = dyxviews::Utf8Text(active->name);
    job["stage"] = active->stage;
    job["pages"] = active->pages;
    job["percent"] = active->percent;
    p["job"] = std::move(job);
  } else {
    p["job"] = nullptr;
  }
  return p;
}

// Null when the monitor does not answer, which callers must test before they use the document.
// Status passes a note; Pipeline passes none, since it merges these members into its own document.
Json StatusObject(const ControlContext &ctx, const char *note) {
  const std::optional<dyxviews::PipelineState> state = dyxviews::ReadPipelineState();
  if (!state) return nullptr;
  Json doc = Json::object();
  if (note) doc["note"] = note;
  dyxviews::AddStatusMembers(doc, *state, dyxviews::StatusJobs());
  doc["printer"] = PrinterObject(ctx);
  return doc;
}

View List(const ControlContext &ctx, const Json &o) {
  std::optional<int32_t> only;
  // A null queue counts as no queue, so both list the valid queues; a queue of the wrong type is
  // refused rather than ignored.
  if (o.contains("queue") && !o["queue"].is_null()) {
    only = Member(o, "queue");
    if (!only) return Fails(Outcome::Refused, "malformed list request");
    if (DYXIsValidQueue(*only) != 1)
      return Fails(Outcome::Refused, "queue " + std::to_string(*only) + " not valid");
  }
  if (o.value("all", false)) return Done(dyxviews::StoreObject(ctx.root, only));
  return Done(dyxviews::ListingObject(
      ctx.root, only ? std::vector<int32_t>{*only} : dyxviews::ValidQueues()));
}

View Show(const Json &o) {
  const std::optional<int32_t> job = Member(o, "job");
  if (!job) return Fails(Outcome::Refused, "malformed show request");
  View failure;
  const std::optional<dyxviews::JobInfo> info = JobOf(*job, failure);
  if (!info) return failure;
  return Done(dyxviews::JobObject(*info));
}

View Status(const ControlContext &ctx) {
  Json doc = StatusObject(ctx, "the pipeline of dyxd, which serves this root");
  if (doc.is_null()) return Fails(Outcome::Failed, "the job monitor does not answer");
  return Done(std::move(doc));
}

// Update messages to dyxd's own monitor, as dyxq pipeline sends them to its own.
View Pipeline(const ControlContext &ctx, const Json &o) {
  if (!o.contains("steps") || !o["steps"].is_array() || o["steps"].empty())
    return Fails(Outcome::Refused, "CODE KEY JOB triples expected");
  Json steps = Json::array();
  int n = 0;
  // Steps are checked and sent one at a time, so a bad third step is found after the first two
  // went out. Those are not undone, and the failing answer does not list them.
  for (const Json &s : o["steps"]) {
    const std::optional<int32_t> code = Member(s, "code"), key = Member(s, "key"),
                                 job = Member(s, "job");
    if (!code || !key || !job) return Fails(Outcome::Refused, "malformed pipeline step");
    if (*code < 1 || *code > kRipAck)
      return Fails(Outcome::Refused, "update code out of range (1..18)");
    Json step = Json::object();
    step["step"] = ++n;
    step["code"] = *code;
    step["key"] = *key;
    step["job"] = *job == -1 ? Json(nullptr) : Json(*job);
    if (*job != -1) {
      View failure;
      const std::optional<dyxviews::JobInfo> info = JobOf(*job, failure);
      if (!info) return failure;
      // A job still queued is removed from its queue first, under UnlessInPrint, so that the
      // pipeline is not printing it at that moment. rc means something only once the change has
      // run, hence the refusal is tested before it.
      if ((*code == kStartRip || *code == kRipAck) && info->state == DYX_STATE_QUEUED) {
        int32_t rc = 0;
        if (!ctx.actions->UnlessInPrint(*job, [&] { rc = DYXRemoveJob(*job); }))
          return Fails(Outcome::Refused,
                       "job " + std::to_string(*job) + " is printing; it cannot be moved now", *job);
        if (rc != 0)
          return Fails(Outcome::Failed,
                       "cannot take job " + std::to_string(*job) + " for its rip", *job);
        step["taken_from_queue"] = info->queue;
      }
    }
    if (!ctx.monitor.Send(*code, *key, *job))
      return Fails(Outcome::Failed, "cannot send to the job monitor");
    dyxviews::ReadPipelineState();  // handled before the next
    dyxviews::JobInfo after;
    step["state"] = dyxviews::ReadJobInfo(*job, after) == 0
                        ? Json(dyxviews::StateName(after.state))
                        : Json(nullptr);
    steps.push_back(std::move(step));
  }
  Json doc = Json::object();
  doc["monitor_task"] = ctx.monitor.Task();
  doc["steps"] = std::move(steps);
  const Json status = StatusObject(ctx, nullptr);
  if (status.is_null()) return Fails(Outcome::Failed, "the job monitor does not answer");
  for (auto it = status.begin(); it != status.end(); ++it) doc[it.key()] = it.value();
  return Done(std::move(doc));
}

std::optional<View> AnswerView(const ControlContext &ctx, const std::string &name, const Json &o) {
  if (name == "list") return List(ctx, o);
  if (name == "queues") return Done(QueuesWithLpdNames(ctx));
  if (name == "show") return Show(o);
  if (name == "status") return Status(ctx);
  if (name == "pipeline") return Pipeline(ctx, o);
  return std::nullopt;
}

std::string Who(const dyxactions::Asker &asker) {
  return asker.who.empty() ? "unknown" : asker.who;
}

}  // namespace

bool PipelineHost::UnlessInPrint(int32_t job, const std::function<void()> &change) {
  return pipeline_.UnlessInPrint(job, change);
}

// A job not in print is dealt with by Remove alone. For one in print, the number stays in
// cancelling_ while this thread polls Active(), until another job or none is in print or 30
// seconds have passed; both ends answer 0, because the pipeline has already accepted the stop.
int32_t PipelineHost::Cancel(int32_t job, bool &wasPrinting) {
  {
    // Held just for the look-up, not over Remove or the wait below: other threads must reach this
    // set while a stop is under way.
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelling_.count(job) != 0) return DYX_E_JOB_NOT_FOUND;
  }
  const int32_t rc = pipeline_.Remove(job, wasPrinting);
  if (rc != 0 || !wasPrinting) return rc;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelling_.insert(job);
  }
  // The pipeline destroys the job once its print has stopped.
  const auto end = std::chrono::steady_clock::now() + kStopWait;
  while (std::chrono::steady_clock::now() < end) {
    const std::optional<ActiveJob> active = pipeline_.Active();
    if (!active || active->job != job) break;
    std::this_thread::sleep_for(kStopPoll);
  }
  // The entry must go, or a later cancel of this number would be answered as not found for as long
  // as the host lives.
  std::lock_guard<std::mutex> lock(mutex_);
  cancelling_.erase(job);
  return 0;
}

void PipelineHost::Wake() {
  pipeline_.Wake();
}

bool PipelineHost::RoomFor(int64_t bytes) {
  return space_.Allows(bytes);
}

bool PipelineHost::SetPaused(bool paused) {
  return pipeline_.SetPaused(paused);
}

bool PipelineHost::SetRejecting(bool rejecting) {
  return !SetAcceptingJobs(!rejecting);
}

bool PipelineHost::Rejecting() const {
  return !AcceptingJobs();
}

// Builds one log line, such as "action: hold job 3 by uid 1000", followed by the changes, each
// after a semicolon. A job of -1 gives "printer" in place of the number. The line is written after
// the wait, so that it can also say the disk was not reached.
void PipelineHost::Changed(const std::string &action, const dyxactions::Asker &asker,
                           const Result &result) {
  // The printer's actions have no job.
  std::string line = "action: " + action +
                     (result.job >= 0 ? " job " + std::to_string(result.job) : " printer") +
                     " by " + Who(asker);
  for (const std::string &c : result.changes) line += "; " + c;
  // The asker hears "done" only once the change is on the disk: a stop right
  // after it must not bring a released job back to its hold queue.
  if (!DurableCommit::Wait()) line += "; not yet forced to the disk";
  Log(line);
}

// Names that IsAction does not know are tried as views; other requests, those with no usable name
// included, go to RequestOf, which reads the arguments or gives the error to answer. An exception
// from a view or an action becomes an answer too, so the peer still hears what happened.
Json RunControlRequest(const ControlContext &ctx, const Json &request,
                       const dyxactions::Asker &asker) {
  std::string error;
  const bool named = request.is_object() && request.contains("action") &&
                     request["action"].is_string();
  const std::string name = named ? request["action"].get<std::string>() : "";
  if (named && !dyxactions::IsAction(name)) {
    try {
      const std::optional<View> view = AnswerView(ctx, name, request);
      if (!view)
        return dyxactions::ResultObject(Refused("dyxd does not do \"" + name + "\" for dyxq"));
      Json answer = dyxactions::ResultObject(view->result);
      answer["result"] = view->object;
      return answer;
    } catch (const std::exception &e) {
      Result failed;
      failed.message = e.what();
      return dyxactions::ResultObject(failed);
    }
  }
  const std::optional<dyxactions::ActionRequest> action = dyxactions::RequestOf(request, error);
  if (!action) return dyxactions::ResultObject(Refused(error));
  try {
    return dyxactions::ResultObject(dyxactions::Perform(*ctx.actions, asker, *action));
  } catch (const std::exception &e) {
    Result failed;
    failed.job = action->job;
    failed.message = e.what();
    return dyxactions::ResultObject(failed);
  }
}

// Parsing without exceptions turns a syntax error into a discarded value, which is no object and
// so goes on to RequestOf. The indent of -1 keeps the answer on one line, and bytes that are not
// UTF-8 are replaced, where dump would otherwise throw. This must run on the connection's own
// thread, because ControlPeerUid reads a thread-local.
std::string HandleControlRequest(const ControlContext &ctx, const std::string &line) {
  const dyxactions::Asker asker{"uid " + std::to_string(ControlPeerUid())};
  return RunControlRequest(ctx, Json::parse(line, nullptr, false), asker)
      .dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace dyxd
