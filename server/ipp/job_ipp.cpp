// The operations whose target is a job: Get-Job-Attributes, Send-Document,
// Close-Job, Cancel-Job, Hold-Job and Release-Job.
#include <cups/cups.h>

#include <cstring>

#include "dyx/dyx.h"
#include "server/log.h"

#include "server/ipp/ipp_job_actions.h"
#include "server/ipp/ipp_jobs.h"

namespace dyxd::ipp {

void GetJobAttributes(Call &call) {
  const std::optional<JobView> job = TargetJob(call);
  if (!job) return;
  AddJobAttributes(call, *job, Requested(call.request, Requested::Of::Job));
}

namespace {

// The job a request targets, when the requester may act on it.
std::optional<JobView> ActionTarget(Call &call) {
  std::optional<JobView> job = TargetJob(call);
  if (job && !call.MayActOn(job->owner)) {
    call.Fail(IPP_STATUS_ERROR_NOT_AUTHORIZED, "not your job");
    return std::nullopt;
  }
  return job;
}

// Takes a created job for this request; false (status set) when it is
// not one waiting for documents.
bool TakeCreated(Call &call, const JobView &job) {
  switch (call.service.created().Take(job.id, call.created)) {
    case CreatedJobs::Claim::Taken:
      call.createdId = job.id;
      return true;
    case CreatedJobs::Claim::Busy:
      return call.Fail(IPP_STATUS_ERROR_BUSY, "another request is sending to this job");
    case CreatedJobs::Claim::Absent:
      break;
  }
  return call.Fail(IPP_STATUS_ERROR_NOT_POSSIBLE, "the job takes no more documents");
}

ipp_status_t StatusOf(const ActionResult &r) {
  switch (r.outcome) {
    case ActionOutcome::Done:
      return IPP_STATUS_OK;
    case ActionOutcome::NotFound:
      return IPP_STATUS_ERROR_NOT_FOUND;
    case ActionOutcome::Refused:
      return IPP_STATUS_ERROR_NOT_POSSIBLE;
    case ActionOutcome::Failed:
      break;
  }
  return IPP_STATUS_ERROR_INTERNAL;
}

void Answer(Call &call, const ActionResult &r) {
  if (!r.Ok()) call.Fail(StatusOf(r), r.message);
}

// Submits a created job's documents: it joins its queue.
void CommitCreated(Call &call) {
  CreatedJob &c = *call.created;
  const std::string who = "ipp " + call.user;
  call.copies = c.copies;
  call.templates = c.templates;
  // The template and the id go in before the job joins its queue, so the
  // group commit that Commit waits for covers them too.
  if (!c.job->Commit(c.slots, c.fields, [&call](int32_t job) { BeforeQueue(call, job); })) {
    Log(who + ": job " + std::to_string(c.number) + " refused: " + c.job->Error());
    call.Fail(IPP_STATUS_ERROR_INTERNAL, c.job->Error());
    return;  // the job goes with the request
  }
  Log(who + ": job " + std::to_string(c.number) + " queued, " + std::to_string(c.slots.size()) +
      " document(s), " + std::to_string(c.job->Bytes()) + " bytes");
  const int32_t number = c.number;
  call.created.reset();
  call.service.created().Return(call.createdId, nullptr);
  AddJobStatus(call, number);
}

}  // namespace

bool BeginSendDocument(Call &call) {
  if (call.Operation("last-document", IPP_TAG_BOOLEAN) == nullptr)
    return call.Fail(IPP_STATUS_ERROR_BAD_REQUEST, "no last-document");
  const std::optional<JobView> job = ActionTarget(call);
  if (!job || !TakeCreated(call, *job)) return false;
  Compression compression = Compression::None;
  // Attributes it cannot honour leave the job waiting for a better one.
  if (!CheckJobRequest(call, &compression)) {
    call.KeepCreated();
    return false;
  }
  IncomingJob &incoming = *call.created->job;
  const auto slot = static_cast<int32_t>(call.created->slots.size());
  if (!incoming.BeginFile(slot))
    return call.Fail(IPP_STATUS_ERROR_INTERNAL, "cannot take the document: " + incoming.Error());
  call.document = std::make_unique<Document>(incoming, compression);
  return true;
}

void SendDocument(Call &call) {
  if (!call.created || !call.document) return;
  CreatedJob &c = *call.created;
  const bool whole = call.document->End();
  if (!whole || !c.job->EndFile()) {
    const std::string why = call.document->Failed() ? call.document->Error() : c.job->Error();
    Log("ipp " + call.user + ": job " + std::to_string(c.number) + " refused: " + why +
        "; nothing kept");
    call.Fail(call.document->ClientFault() ? IPP_STATUS_ERROR_COMPRESSION_ERROR
                                           : IPP_STATUS_ERROR_INTERNAL,
              why);
    return;  // the job goes with the request
  }
  c.slots.push_back(static_cast<int32_t>(c.slots.size()));
  ipp_attribute_t *last = call.Operation("last-document", IPP_TAG_BOOLEAN);
  if (last != nullptr && ippGetBoolean(last, 0)) {
    CommitCreated(call);
    return;
  }
  const int32_t number = c.number;
  call.KeepCreated();
  AddJobStatus(call, number);
}

void CloseJob(Call &call) {
  const std::optional<JobView> job = ActionTarget(call);
  if (!job || !TakeCreated(call, *job)) return;
  if (call.created->slots.empty()) {
    call.KeepCreated();
    call.Fail(IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has no document yet");
    return;
  }
  CommitCreated(call);
}

void CancelJob(Call &call) {
  const std::optional<JobView> job = ActionTarget(call);
  if (!job) return;
  if (dyxviews::Ended(job->phase.phase)) {
    call.Fail(IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has ended");
    return;
  }
  // A created job waiting for documents goes with its data.
  std::unique_ptr<CreatedJob> created;
  switch (call.service.created().Take(job->id, created)) {
    case CreatedJobs::Claim::Taken:
      created.reset();
      call.service.created().Return(job->id, nullptr);
      Log("ipp " + call.user + ": job " + std::to_string(job->number) + " cancelled");
      return;
    case CreatedJobs::Claim::Busy:
      call.Fail(IPP_STATUS_ERROR_BUSY, "a document is on its way to this job");
      return;
    case CreatedJobs::Claim::Absent:
      break;
  }
  // A job still arriving is its receiver's until it is queued.
  if (std::strcmp(job->phase.reason, "job-incoming") == 0) {
    call.Fail(IPP_STATUS_ERROR_NOT_POSSIBLE, "the job is still arriving");
    return;
  }
  Answer(call, CancelAction(call.service.actions(), "ipp " + call.user, job->number));
}

void HoldJob(Call &call) {
  const std::optional<JobView> job = ActionTarget(call);
  if (!job) return;
  if (ipp_attribute_t *until = call.Operation("job-hold-until")) {
    const char *value = ippGetString(until, 0, nullptr);
    if (value == nullptr || std::strcmp(value, "indefinite") != 0) {
      call.Unsupported(until);
      call.Fail(IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "job-hold-until indefinite only");
      return;
    }
  }
  Answer(call, HoldAction(call.service.actions(), "ipp " + call.user, job->number));
}

void ReleaseJob(Call &call) {
  const std::optional<JobView> job = ActionTarget(call);
  if (!job) return;
  Answer(call, ReleaseAction(call.service.actions(), "ipp " + call.user, job->number));
}

}  // namespace dyxd::ipp
