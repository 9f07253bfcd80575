/*
 * Hands a job's state change straight to the record store, unframed.
 */
#include "attributes/job_state.h"

#include "core/record_store.h"

namespace dyx {

int32_t ChangeJobState(int32_t job, int32_t state) {
  return RecordStore::Instance().ChangeState(job, state);
}

}  // namespace dyx
