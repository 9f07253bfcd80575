// The adapter from IPP's job operations to the job actions. Until the shared
// action module is part of dyxd these follow the control socket's rules
// (hold: a queued job into the hold queue; release: a held job to the end of
// the first normal queue, its print time cleared; cancel: any job, the one
// in print stopped first), over the library and the pipeline.
#include "server/ipp/ipp_job_actions.h"

#include "common/job_info.h"
#include "dyx/dyx.h"
#include "server/log.h"

namespace dyxd::ipp {
namespace {

constexpr int32_t kLastPosition = 9999;

std::string Code(int32_t rc) {
  const char *name = DYXGetErrorName(rc);
  return std::string(name ? name : "error") + " (" + std::to_string(rc) + ")";
}

ActionResult Result(ActionOutcome outcome, std::string message) {
  return {outcome, std::move(message)};
}

bool Held(const dyxviews::JobInfo &info) {
  return info.state == DYX_STATE_QUEUED && DYXGetQueueType(info.queue) == DYX_QTYPE_HOLD;
}

int32_t FirstNormalQueue() {
  for (int32_t q = 0; q < 8; ++q)
    if (DYXGetQueueType(q) == DYX_QTYPE_NORMAL) return q;
  return -1;
}

// Runs a queue change unless the job is in print; the library's code, or a
// refusal for a job in print.
ActionResult Change(PrintPipeline &pipeline, int32_t job, int32_t (*change)(int32_t, int32_t),
                    int32_t queue, const char *what) {
  int32_t rc = 0;
  if (!pipeline.UnlessInPrint(job, [&] { rc = change(job, queue); }))
    return Result(ActionOutcome::Refused, "the job is printing");
  if (rc != 0)
    return Result(ActionOutcome::Failed, std::string("cannot ") + what + ": " + Code(rc));
  return Result(ActionOutcome::Done, "");
}

}  // namespace

ActionResult HoldAction(PrintPipeline &pipeline, const std::string &who, int32_t job) {
  dyxviews::JobInfo info;
  if (dyxviews::ReadJobInfo(job, info) != 0) return Result(ActionOutcome::NotFound, "no such job");
  if (Held(info)) return Result(ActionOutcome::Refused, "the job is held already");
  if (info.state != DYX_STATE_QUEUED || DYXOkayToPrint(info.queue) != 1)
    return Result(ActionOutcome::Refused, "only a job waiting to print can be held");
  const int32_t holdQueue = DYXGetQueueNumFromType(DYX_QTYPE_HOLD);
  if (holdQueue < 0) return Result(ActionOutcome::Refused, "this server has no hold queue");
  ActionResult r = Change(
      pipeline, job, [](int32_t j, int32_t q) { return DYXAppendJob(j, q, 0); }, holdQueue,
      "hold the job");
  if (r.Ok()) Log(who + ": job " + std::to_string(job) + " held");
  return r;
}

ActionResult ReleaseAction(PrintPipeline &pipeline, const std::string &who, int32_t job) {
  dyxviews::JobInfo info;
  if (dyxviews::ReadJobInfo(job, info) != 0) return Result(ActionOutcome::NotFound, "no such job");
  if (!Held(info)) return Result(ActionOutcome::Refused, "the job is not held");
  const int32_t queue = FirstNormalQueue();
  if (queue < 0) return Result(ActionOutcome::Refused, "this server has no normal queue");
  ActionResult r = Change(
      pipeline, job, [](int32_t j, int32_t q) { return DYXInsertJob(j, q, kLastPosition); }, queue,
      "release the job");
  if (!r.Ok()) return r;
  int32_t rc = DYXSetJobPrintTime(job, 0);
  if (rc == 0) rc = DYXActivateJobCron(job, 0);
  if (rc == DYX_E_NOT_SUPPORTED) rc = DYXJobAttributeResetMask(job, DYX_ATTR_PRINT_TIME_SET);
  pipeline.Wake();
  Log(who + ": job " + std::to_string(job) + " released");
  if (rc != 0)
    return Result(ActionOutcome::Failed, "released, but its print time stays: " + Code(rc));
  return r;
}

ActionResult CancelAction(PrintPipeline &pipeline, const std::string &who, int32_t job) {
  bool inPrint = false;
  const int32_t rc = pipeline.Remove(job, inPrint);
  if (rc == DYX_E_JOB_NOT_FOUND) return Result(ActionOutcome::NotFound, "no such job");
  if (rc != 0) return Result(ActionOutcome::Failed, "cannot cancel the job: " + Code(rc));
  Log(who + ": job " + std::to_string(job) + " cancelled" + (inPrint ? " (it was printing)" : ""));
  return Result(ActionOutcome::Done, "");
}

}  // namespace dyxd::ipp
