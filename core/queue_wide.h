// The internal list walk, under the library lock already held.
#pragma once

#include <cstdint>
#include <functional>

#include "core/job_record.h"

namespace dyx {

// Visits q's list from the head, each job at most once, taking the next job
// before the visit (which may move or destroy the job). A non-zero return
// ends the walk. The number of jobs visited; 0 for a queue that is not valid.
int32_t WalkQueueLocked(int32_t q, const std::function<int32_t(JobRecord &, int32_t)> &visit);

}  // namespace dyx
