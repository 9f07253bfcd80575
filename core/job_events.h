// Job events: how the library tells the rest of the server that a job was
// created, changed, destroyed or got its pre-parse results.
#pragma once

#include <cstdint>

namespace dyx {

enum class JobEvent : int32_t { Destroyed = 1, Changed = 2, Created = 3, PreparseStored = 4 };

constexpr int32_t kJobEventClass = 6;
constexpr int32_t kJobNote = 67002;

// eventNotify(6, job, kind, queue) then SendNoteMgrEvt(67002, 1, kind, job, ...).
void AnnounceJob(int32_t job, JobEvent kind, int32_t queue);

}  // namespace dyx
