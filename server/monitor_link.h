// The job monitor of this process, started as the server's task launcher
// starts it, and the pipeline's update messages to it.
#pragma once

#include <cstdint>

namespace dyxd {

// The pipeline's messages (update codes of the job monitor).
enum class Stage : int32_t { Rip = 1, EndRip = 2, Print = 5, Forget = 6 };

class MonitorLink {
 public:
  // Starts the monitor task and resets it; false when it cannot be started.
  bool Start();
  int32_t Task() const { return task_; }
  // Sends one update message; false when the monitor cannot be reached.
  bool Send(Stage stage, int32_t key, int32_t job) const;
  bool Send(int32_t code, int32_t key, int32_t job) const;

 private:
  int32_t task_ = 0;
};

}  // namespace dyxd
