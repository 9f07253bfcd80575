/*
 * Passes each job event to two notifiers in turn; the queue goes only to eventNotify.
 */
#include "core/job_events.h"

#include "dyx/runtime.h"

namespace dyx {

void AnnounceJob(int32_t job, JobEvent kind, int32_t queue) {
  const auto k = static_cast<int32_t>(kind);
  eventNotify(kJobEventClass, job, k, queue);
  SendNoteMgrEvt(kJobNote, 1, k, job, nullptr, 0, 0, 0);
}

}  // namespace dyx
