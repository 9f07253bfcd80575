// A job's phase from the store and the pipeline.
#include "common/job_phase.h"

#include "dyx/dyx.h"

namespace dyxviews {
namespace {

// Turns a job's state, queue and print time into one phase and a reason keyword through a chain of
// tests where the first match wins, so their order matters. Queue type and print permission are
// asked of the library; the rest comes in as arguments. PhaseOf does not return Phase::Canceled.
constexpr int32_t kIncoming = 1, kQueued = 2, kSpooling = 11;

}  // namespace

JobPhase PhaseOf(int32_t state, int32_t queue, uint32_t attributes, int32_t printTime, int32_t now,
                 bool inPrint) {
  // Put away by the pipeline: ended, though the pipeline may not have let go yet.
  const int32_t type = DYXGetQueueType(queue);
  if (state == kQueued && type == DYX_QTYPE_PRINTED)
    return {Phase::Completed, "job-completed-successfully"};
  if (state == kQueued && type == DYX_QTYPE_ERROR) return {Phase::Aborted, "aborted-by-system"};
  // States 3 to 9 count as processing even when inPrint is false.
  if (inPrint || (state > kQueued && state <= 9)) return {Phase::Processing, "job-printing"};
  if (state == kIncoming || state == kSpooling) return {Phase::Pending, "job-incoming"};
  if (type == DYX_QTYPE_HOLD) return {Phase::PendingHeld, "job-hold-until-specified"};
  // With printTime 100 the job is held at now 99 and free at now 100.
  if ((attributes & DYX_ATTR_PRINT_TIME_SET) != 0 && printTime > now)
    return {Phase::PendingHeld, "job-hold-until-specified"};
  if (state == kQueued && DYXOkayToPrint(queue) == 1) return {Phase::Pending, "none"};
  // Also catches states no test above names, such as 0 or 10.
  return {Phase::PendingHeld, "printer-stopped"};
}

const char *PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Pending:
      return "pending";
    case Phase::PendingHeld:
      return "pending-held";
    case Phase::Processing:
      return "processing";
    case Phase::Completed:
      return "completed";
    case Phase::Canceled:
      return "canceled";
    case Phase::Aborted:
      return "aborted";
  }
  return "pending";
}

bool Ended(Phase phase) {
  return phase == Phase::Completed || phase == Phase::Canceled || phase == Phase::Aborted;
}

}  // namespace dyxviews
