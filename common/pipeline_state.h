// The print pipeline's stage lists as the job monitor gives them. Used by
// dyxq and dyxd alike.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace dyxviews {

// A (tracking key, job) pair of the monitor's stage lists; -1 means none.
struct StagePair {
  int32_t key = -1;
  int32_t job = -1;
  bool Empty() const { return key == -1 && job == -1; }
};

inline constexpr int32_t kPrintingSlots = 16;
inline constexpr int32_t kWaitingPairs = 32;

struct PipelineState {
  StagePair ripping;
  std::vector<StagePair> waiting;                       // the used entries of the first 32
  bool waitingFull = false;                             // all 32 given: there may be more
  std::vector<std::pair<int32_t, StagePair>> printing;  // (slot, pair) of the slots in use
};

// Asks the monitor of this process through the status queries; nothing when
// it does not answer.
std::optional<PipelineState> ReadPipelineState();

// The job numbers of a status walk (DYXGetNextValidJobId from -1), in order.
std::vector<int32_t> StatusJobs();

}  // namespace dyxviews
