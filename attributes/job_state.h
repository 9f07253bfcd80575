// The job-state change operation that the job monitor calls, without the
// library lock, to move a job between the states of the print pipeline.
#pragma once

#include <cstdint>

namespace dyx {

// When both the job's state and `state` are active states, the job takes
// `state`; otherwise nothing changes and the job is announced again. 0, or a
// record store code. The read, change and write are one step under the record
// store's lock, so a concurrent framed change of the record is never lost.
int32_t ChangeJobState(int32_t job, int32_t state);

}  // namespace dyx
