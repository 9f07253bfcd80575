// The scheduler library's one-shot alerts: a timer task that calls each armed
// alert's function once the runtime clock has reached the alert's time.
//
// The clock is S_Time (host seconds plus the test offset), which can jump, so
// the timer task looks at the armed alerts once a tick instead of sleeping
// until a deadline of the host clock.
//
// An alert description from cronAllocAlertStruct is the caller's until it is
// activated; there is no call to give back a description that is never
// activated, so such a description is the caller's to leak. cronActivate
// copies what the description says into the scheduler's own entry and frees
// the description at once: after activation the caller must not touch it.
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "platform/runtime_internal.h"

namespace {

constexpr int32_t kMaxAlertData = 64;

}  // namespace

// The caller's description of an alert, filled in before activation.
struct CronAlert {
  bool timeSet = false;
  int32_t time = 0;
  CronAlertFunction function = nullptr;
  int32_t size = 0;
  unsigned char data[kMaxAlertData] = {};
};

namespace dyx::rt {
namespace {

// An armed alert, the scheduler's own copy of its description.
struct Armed {
  int32_t time = 0;
  CronAlertFunction function = nullptr;
  int32_t size = 0;
  unsigned char data[kMaxAlertData] = {};
};

struct Scheduler {
  std::mutex mu;
  std::condition_variable cv;
  std::map<int32_t, Armed> armed;              // by identifier
  std::set<std::pair<int32_t, int32_t>> order;  // (time, identifier): the next to fire first
  int32_t lastId = 0;
  bool running = false;  // the timer task has been started

  // The next identifier: counts up and wraps, so that an identifier comes back
  // only after two thousand million others; one still armed is skipped.
  int32_t NextId() {
    do {
      lastId = lastId == INT32_MAX ? 1 : lastId + 1;
    } while (armed.count(lastId) != 0);
    return lastId;
  }

  void Forget(int32_t id, const Armed &a) {
    order.erase({a.time, id});
    armed.erase(id);
  }

  void Run();
};

// Never destroyed: the timer task runs for the life of the process.
Scheduler &Cron() {
  static Scheduler &s = *new Scheduler;
  return s;
}

void Scheduler::Run() {
  std::unique_lock<std::mutex> lock(mu);
  for (;;) {
    auto next = order.begin();
    if (next != order.end() && next->first <= S_Time(nullptr)) {
      // The alert leaves the table before its function runs: a cancel from
      // now on finds nothing, and one that came first has already removed it.
      const int32_t id = next->second;
      order.erase(next);
      auto node = armed.extract(id);
      lock.unlock();
      if (!node.empty()) {
        Armed &a = node.mapped();
        try {
          // Without the scheduler's lock: the function may arm and cancel alerts.
          a.function(a.data);
        } catch (...) {
          // A function that throws loses its own alert only.
        }
      }
      lock.lock();
      continue;
    }
    // Nothing armed: sleep until an activation. Otherwise look again next tick.
    if (order.empty())
      cv.wait(lock);
    else
      cv.wait_for(lock, TickLength());
  }
}

}  // namespace
}  // namespace dyx::rt

using dyx::rt::Cron;
using dyx::rt::Scheduler;

extern "C" CronAlert *cronAllocAlertStruct(void) {
  return new (std::nothrow) CronAlert();
}

extern "C" int32_t cronSetAlertTimeOnce(CronAlert *alert, int32_t time) {
  if (alert == nullptr) return -1;
  alert->time = time;
  alert->timeSet = true;
  return 0;
}

extern "C" int32_t cronSetAlertFunction(CronAlert *alert, CronAlertFunction function,
                                        const void *data, int32_t size) {
  if (alert == nullptr || function == nullptr || size < 0 || size > kMaxAlertData) return -1;
  if (size > 0 && data == nullptr) return -1;
  alert->function = function;
  alert->size = size;
  std::memset(alert->data, 0, sizeof alert->data);
  if (size > 0) std::memcpy(alert->data, data, static_cast<size_t>(size));
  return 0;
}

extern "C" int32_t cronActivate(CronAlert *alert, int32_t *id) try {
  if (alert == nullptr || id == nullptr || !alert->timeSet || alert->function == nullptr) return -1;
  Scheduler &s = Cron();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.running) {
      Scheduler *scheduler = &s;
      if (dyx::rt::StartTask("tCron", [scheduler] { scheduler->Run(); }) == 0) return -1;
      s.running = true;
    }
    dyx::rt::Armed a;
    a.time = alert->time;
    a.function = alert->function;
    a.size = alert->size;
    std::memcpy(a.data, alert->data, sizeof a.data);
    const int32_t newId = s.NextId();
    s.armed.emplace(newId, a);
    try {
      s.order.emplace(a.time, newId);
    } catch (...) {
      s.armed.erase(newId);
      throw;
    }
    *id = newId;
  }
  s.cv.notify_one();
  delete alert;
  return 0;
} catch (...) {
  // Out of memory: nothing was armed and the description is still the caller's.
  return -1;
}

extern "C" int32_t cronCancelAlert(int32_t id) try {
  Scheduler &s = Cron();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.armed.find(id);
  if (it == s.armed.end()) return -1;  // unknown, fired or firing
  s.Forget(id, it->second);
  return 0;
} catch (...) {
  return -1;
}
