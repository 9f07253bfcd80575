#include "core/job_record.h"

#include "core/record_store.h"

namespace dyx {

int32_t FindRealJob(int32_t job, JobRecord &out) {
  int32_t current = job;
  for (int32_t steps = 0; steps <= kMaxJobs; ++steps) {
    if (RecordStore::Instance().Read(current, out) != 0) return kNoJob;
    if (out.RealJobNumber == kNoJob) return current;
    current = out.RealJobNumber;
  }
  return kNoJob;
}

}  // namespace dyx

extern "C" DYX_EXPORT int32_t DYXGetJobTypeFromJobRecord(const DYXJobRecord *record) {
  if (record == nullptr) return 1;
  switch (record->outputMode) {
    case 1: return 3;  // fax
    case 2: return 4;  // mailbox
    case 3: return 5;  // print and fax
    case 4: return 6;  // form registration
    default: return 2; // print, document server, proof and anything unknown
  }
}
