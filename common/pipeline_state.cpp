// The monitor's stage lists, read as the status queries read them.
#include "common/pipeline_state.h"

#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyxviews {
namespace {

constexpr int32_t kStagePairs = 64;  // the room the status queries give a stage list
constexpr int32_t kRippingKind = 0, kWaitingKind = 1, kPrintingKind = 2;

bool ReadStage(int32_t kind, int32_t (&pairs)[2 * kStagePairs]) {
  for (int32_t &word : pairs) word = -1;
  return getJobIsInformation(kind, pairs) == 0;
}

}  // namespace

std::optional<PipelineState> ReadPipelineState() {
  PipelineState state;
  int32_t pairs[2 * kStagePairs];
  if (!ReadStage(kRippingKind, pairs)) return std::nullopt;
  state.ripping = {pairs[0], pairs[1]};
  if (!ReadStage(kWaitingKind, pairs)) return std::nullopt;
  // The reply fills what follows the list's entries with (-1, -1).
  for (int32_t i = 0; i < kWaitingPairs; ++i) {
    const StagePair p{pairs[2 * i], pairs[2 * i + 1]};
    if (!p.Empty()) state.waiting.push_back(p);
  }
  state.waitingFull =
      !StagePair{pairs[2 * kWaitingPairs - 2], pairs[2 * kWaitingPairs - 1]}.Empty();
  if (!ReadStage(kPrintingKind, pairs)) return std::nullopt;
  for (int32_t slot = 0; slot < kPrintingSlots; ++slot) {
    const StagePair p{pairs[2 * slot], pairs[2 * slot + 1]};
    if (p.key != -1) state.printing.emplace_back(slot, p);  // a slot is free when its key is -1
  }
  return state;
}

std::vector<int32_t> StatusJobs() {
  std::vector<int32_t> jobs;
  int32_t job = -1;
  // Spooled jobs, then at most 49 pipeline jobs without a record.
  for (int32_t n = 0; n < DYX_MAX_JOBS + 64; ++n) {
    int32_t next = -1;
    if (DYXGetNextValidJobId(job, &next) != 0 || next <= job) break;
    jobs.push_back(next);
    job = next;
  }
  return jobs;
}

}  // namespace dyxviews
