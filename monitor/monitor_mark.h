// What this process's own job monitor has been sent, as a mark to compare:
// the monitor changes its state only when it takes in a message, so while
// its mark is unchanged every answer it gave stays its answer.
#pragma once

#include <cstdint>

namespace dyx::monitor {

struct SentMark {
  int32_t task = 0;     // 0: no mark (no monitor, or not this library's own)
  int64_t queued = -1;  // messages ever queued for it

  bool Valid() const { return task != 0 && queued >= 0; }
  bool operator==(const SentMark &) const = default;
};

// The mark of the task running as "dyxtask" now, when it is this library's
// own monitor; an invalid mark otherwise (another task under the name may
// answer as it likes).
SentMark MarkSent();

}  // namespace dyx::monitor
