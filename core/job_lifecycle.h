// Creation and destruction of jobs.
#pragma once

#include <cstdint>

namespace dyx {

// A new Incoming job in rotation; its number, -13, or a record store code.
int32_t CreateJob(int32_t queue, int32_t source);
// Destroys the job, or parks it in the invisible queue while other jobs use
// its data. Under the library lock, without the job-move lock.
int32_t DestroyJob(int32_t job);

}  // namespace dyx
