// Drives a running job monitor task the way the print pipeline does: update
// messages from the test's own task, tracking records stored by query, and a
// bounded wait until the monitor has handled everything sent before.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "platform/runtime_internal.h"

namespace dyxtest {

// Update codes of the monitor's protocol that the status tests use.
enum : int32_t {
  kStartRip = 1,
  kEndRip = 2,
  kSelectKey = 3,
  kStartPrint = 5,
  kForgetKey = 6,
  kAddRipped = 7,
  kRequeue = 9,
  kAddToFirstSet = 11,
  kAddPending = 13,
};

// What a tracking record carries for the status service.
struct TrackingInfo {
  int32_t arrived = 0;
  int32_t size = 0;
  std::string name, user, device;  // cut to 32, 32 and 84 bytes, unterminated when full
};

class MonitorDriver {
 public:
  // Starts the task as the server's launcher would and gives it its empty
  // state (-1 everywhere), which it takes only on a reset query.
  void Start() {
    task_ = S_TaskLaunch("dyxtask", S_resMain_dyxtask);
    ASSERT_GT(task_, 0);
    Query(0, nullptr, 0);
    ASSERT_TRUE(Sync());
  }

  void Update(int32_t code, int32_t key, int32_t job) {
    const int32_t body[2] = {key, job};
    ASSERT_EQ(S_SendMessage(task_, body, sizeof body, DYX_MSG_UPDATE, code), 0);
  }

  void Store(int32_t key, const TrackingInfo &info) {
    unsigned char body[DYX_TRACKING_RECORD] = {};
    std::memcpy(body, &key, 4);
    std::memcpy(body + 4, &info.arrived, 4);
    std::memcpy(body + 8, &info.size, 4);
    std::memcpy(body + 16, info.name.data(), std::min<size_t>(info.name.size(), 32));
    std::memcpy(body + 48, info.user.data(), std::min<size_t>(info.user.size(), 32));
    std::memcpy(body + 80, info.device.data(), std::min<size_t>(info.device.size(), 84));
    Query(2, body, sizeof body);
  }

  // A key waiting to print, without a job number: ripped, then requeued.
  void Waiting(int32_t key) {
    Update(kAddRipped, key, -1);
    Update(kRequeue, key, -1);
  }
  // A key printing without a job number: announced as pending, then printed.
  void Printing(int32_t key) {
    Update(kAddPending, key, -1);
    Update(kStartPrint, key, -1);
  }

  // True once the monitor has answered a query sent after everything before
  // it; false when no answer came within the bound.
  bool Sync() {
    Query(3, nullptr, 0);
    return AwaitReply();
  }

 private:
  void Query(int32_t code, const void *body, int32_t length) {
    static const int32_t kNothing = 0;
    if (body == nullptr) body = &kNothing, length = sizeof kNothing;
    ASSERT_EQ(S_SendMessage(task_, body, length, DYX_MSG_QUERY, code), 0);
  }

  // Waits for the monitor's answer, at most about ten seconds; anything else
  // that reaches the test's task meanwhile is passed over.
  bool AwaitReply() {
    unsigned char buffer[DYX_MSG_BUFFER];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int32_t sender = 0, type = 0, code = 0, length = 0;
      const int32_t rc = dyx::rt::ReceiveMessageFor(10, &sender, &type, &code, buffer,
                                                    sizeof buffer, &length);
      if (rc < 0) return false;
      if (rc == 0 && sender == task_ && (type & 0xFFFF) == DYX_MSG_QUERY) return true;
    }
    return false;
  }

  int32_t task_ = 0;
};

}  // namespace dyxtest
