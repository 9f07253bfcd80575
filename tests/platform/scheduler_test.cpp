// The scheduler's one-shot alerts: they fire once, at their time on the
// runtime clock, in time order, each with its own copy of the data; a
// cancelled alert never fires; the function may arm and cancel alerts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "dyx/runtime.h"

namespace {

using namespace std::chrono_literals;

// What the alert functions saw, in the order they ran.
struct Fired {
  int32_t tag;
  unsigned char data[64];
  const void *where;
};

struct FiredLog {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Fired> fired;

  void Add(const Fired &f) {
    std::lock_guard<std::mutex> lock(mu);
    fired.push_back(f);
    cv.notify_all();
  }
  std::vector<int32_t> Tags() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<int32_t> tags;
    for (const auto &f : fired) tags.push_back(f.tag);
    return tags;
  }
  int Count(int32_t tag) {
    std::lock_guard<std::mutex> lock(mu);
    int n = 0;
    for (const auto &f : fired) n += f.tag == tag;
    return n;
  }
  Fired Find(int32_t tag) {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto &f : fired)
      if (f.tag == tag) return f;
    return Fired{-1, {}, nullptr};
  }
  // Bounded wait until the alert tagged `tag` has run.
  bool WaitFor(int32_t tag) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, 10s, [&] {
      for (const auto &f : fired)
        if (f.tag == tag) return true;
      return false;
    });
  }
};

FiredLog &Log() {
  static FiredLog &log = *new FiredLog;
  return log;
}

// The data of the plain test alerts: a tag first, then filler.
void Record(void *data) {
  Fired f{};
  std::memcpy(&f.tag, data, sizeof f.tag);
  std::memcpy(f.data, data, sizeof f.data);
  f.where = data;
  Log().Add(f);
}

// Arms an alert tagged `tag` at `time`; its identifier.
int32_t Arm(int32_t tag, int32_t time, CronAlertFunction function = Record) {
  CronAlert *alert = cronAllocAlertStruct();
  EXPECT_NE(alert, nullptr);
  unsigned char data[64] = {};
  std::memcpy(data, &tag, sizeof tag);
  EXPECT_EQ(cronSetAlertTimeOnce(alert, time), 0);
  EXPECT_EQ(cronSetAlertFunction(alert, function, data, sizeof data), 0);
  int32_t id = 0;
  EXPECT_EQ(cronActivate(alert, &id), 0);
  EXPECT_GT(id, 0);
  return id;
}

int32_t Now() { return S_Time(nullptr); }

TEST(PlatformScheduler, AlertFiresOnceAtItsTimeWithItsOwnCopyOfTheData) {
  const int32_t now = Now();
  CronAlert *alert = cronAllocAlertStruct();
  ASSERT_NE(alert, nullptr);
  unsigned char data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
  const int32_t tag = 1;
  std::memcpy(data, &tag, sizeof tag);
  unsigned char expected[64];
  std::memcpy(expected, data, sizeof data);
  ASSERT_EQ(cronSetAlertTimeOnce(alert, now + 100), 0);
  ASSERT_EQ(cronSetAlertFunction(alert, Record, data, sizeof data), 0);
  std::memset(data + 4, 0xEE, sizeof data - 4);  // the caller's bytes change after the copy
  int32_t id = 0;
  ASSERT_EQ(cronActivate(alert, &id), 0);
  EXPECT_GT(id, 0);

  // A due alert armed later fires; the one not yet due, armed first, waits.
  Arm(2, now);
  ASSERT_TRUE(Log().WaitFor(2));
  EXPECT_EQ(Log().Count(1), 0) << "fired before its time";

  S_SetClockOffset(150);
  ASSERT_TRUE(Log().WaitFor(1));
  Arm(3, Now());  // runs after any second firing of alert 1 would have
  ASSERT_TRUE(Log().WaitFor(3));
  EXPECT_EQ(Log().Count(1), 1) << "one-shot";
  const Fired f = Log().Find(1);
  EXPECT_EQ(std::memcmp(f.data, expected, sizeof expected), 0) << "the data as it was set";
  EXPECT_NE(f.where, static_cast<const void *>(data)) << "the scheduler's own copy";
  EXPECT_EQ(cronCancelAlert(id), -1) << "a fired alert is gone";
}

TEST(PlatformScheduler, DueAlertsFireInTimeOrder) {
  const int32_t now = Now();
  Arm(30, now + 30);
  Arm(10, now + 10);
  Arm(20, now + 20);
  Arm(11, now + 10);  // same time: in the order of activation
  S_SetClockOffset(40);
  ASSERT_TRUE(Log().WaitFor(30));
  EXPECT_EQ(Log().Tags(), (std::vector<int32_t>{10, 11, 20, 30}));
}

TEST(PlatformScheduler, CancelledAlertNeverFires) {
  const int32_t now = Now();
  const int32_t early = Arm(1, now + 10);
  ASSERT_EQ(cronCancelAlert(early), 0);
  EXPECT_EQ(cronCancelAlert(early), -1) << "cancelled once only";
  Arm(2, now + 20);  // later than the cancelled one: fires after it would have
  S_SetClockOffset(30);
  ASSERT_TRUE(Log().WaitFor(2));
  EXPECT_EQ(Log().Tags(), (std::vector<int32_t>{2}));
}

// Holds the timer task inside an alert function until the test lets it go.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, open = false;
};
Gate &TheGate() {
  static Gate &g = *new Gate;
  return g;
}
void Blocker(void *) {
  Gate &g = TheGate();
  std::unique_lock<std::mutex> lock(g.mu);
  g.entered = true;
  g.cv.notify_all();
  g.cv.wait_for(lock, 30s, [&] { return g.open; });
}

TEST(PlatformScheduler, AlertCancelledWhileDueNeverFires) {
  Gate &g = TheGate();
  Arm(0, Now(), Blocker);
  {
    std::unique_lock<std::mutex> lock(g.mu);
    ASSERT_TRUE(g.cv.wait_for(lock, 10s, [&] { return g.entered; }));
  }
  // The timer task is busy, so this alert is due and not yet taken.
  const int32_t due = Arm(1, Now() - 5);
  EXPECT_EQ(cronCancelAlert(due), 0);
  Arm(2, Now());
  {
    std::lock_guard<std::mutex> lock(g.mu);
    g.open = true;
  }
  g.cv.notify_all();
  ASSERT_TRUE(Log().WaitFor(2));
  EXPECT_EQ(Log().Count(1), 0);
}

TEST(PlatformScheduler, IdentifiersArePositiveAndNotReused) {
  const int32_t later = Now() + 3600;
  std::set<int32_t> ids;
  std::vector<int32_t> first;
  for (int i = 0; i < 500; ++i) first.push_back(Arm(i, later));
  for (int32_t id : first) {
    EXPECT_GT(id, 0);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), first.size()) << "identifiers of armed alerts are distinct";
  for (int32_t id : first) EXPECT_EQ(cronCancelAlert(id), 0);
  for (int i = 0; i < 500; ++i) {
    const int32_t id = Arm(i, later);
    EXPECT_TRUE(ids.insert(id).second) << "identifier " << id << " came back";
  }
  for (int32_t unknown : {0, -1, INT32_MAX}) EXPECT_EQ(cronCancelAlert(unknown), -1) << unknown;
}

// An alert function that arms its successor and cancels a victim, as a
// caller does from inside an alert. Data: how many more times, the victim.
struct Chain {
  int32_t tag;
  int32_t remaining;
  int32_t victim;
};
void Rearm(void *data) {
  Chain c;
  std::memcpy(&c, data, sizeof c);
  if (c.victim != 0) {
    Fired f{};
    f.tag = cronCancelAlert(c.victim) == 0 ? 100 : 101;  // 100: the victim was cancelled
    Log().Add(f);
  }
  Fired f{};
  f.tag = c.remaining;
  Log().Add(f);
  if (c.remaining == 0) return;
  Chain next{c.tag, c.remaining - 1, 0};
  CronAlert *alert = cronAllocAlertStruct();
  int32_t id = 0;
  if (alert == nullptr || cronSetAlertTimeOnce(alert, S_Time(nullptr)) != 0 ||
      cronSetAlertFunction(alert, Rearm, &next, sizeof next) != 0 || cronActivate(alert, &id) != 0)
    Log().Add(Fired{-1, {}, nullptr});
}

TEST(PlatformScheduler, AlertFunctionMayArmAndCancelAlerts) {
  const int32_t victim = Arm(7, Now() + 3600);
  Chain start{1, 3, victim};
  CronAlert *alert = cronAllocAlertStruct();
  ASSERT_NE(alert, nullptr);
  ASSERT_EQ(cronSetAlertTimeOnce(alert, Now()), 0);
  ASSERT_EQ(cronSetAlertFunction(alert, Rearm, &start, sizeof start), 0);
  int32_t id = 0;
  ASSERT_EQ(cronActivate(alert, &id), 0);
  ASSERT_TRUE(Log().WaitFor(0));
  EXPECT_EQ(Log().Tags(), (std::vector<int32_t>{100, 3, 2, 1, 0}));
  EXPECT_EQ(cronCancelAlert(victim), -1) << "cancelled from inside the alert";
}

TEST(PlatformScheduler, IncompleteOrOversizedDescriptionsAreRefused) {
  unsigned char data[65] = {};
  int32_t id = 0;
  EXPECT_EQ(cronSetAlertTimeOnce(nullptr, 1), -1);
  EXPECT_EQ(cronSetAlertFunction(nullptr, Record, data, 4), -1);
  EXPECT_EQ(cronActivate(nullptr, &id), -1);

  CronAlert *alert = cronAllocAlertStruct();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(cronActivate(alert, &id), -1) << "neither time nor function";
  EXPECT_EQ(cronSetAlertFunction(alert, Record, data, 65), -1) << "more than 64 bytes";
  EXPECT_EQ(cronSetAlertFunction(alert, Record, data, -1), -1);
  EXPECT_EQ(cronSetAlertFunction(alert, Record, nullptr, 4), -1);
  EXPECT_EQ(cronSetAlertFunction(alert, nullptr, data, 4), -1);
  ASSERT_EQ(cronSetAlertTimeOnce(alert, Now()), 0);
  EXPECT_EQ(cronActivate(alert, &id), -1) << "no function";
  const int32_t tag = 5;
  std::memcpy(data, &tag, sizeof tag);
  ASSERT_EQ(cronSetAlertFunction(alert, Record, data, 64), 0);
  EXPECT_EQ(cronActivate(alert, nullptr), -1) << "nowhere to put the identifier";
  EXPECT_EQ(id, 0) << "nothing armed so far";
  // The refusals left the description the caller's, whole: it still arms.
  ASSERT_EQ(cronActivate(alert, &id), 0);
  EXPECT_TRUE(Log().WaitFor(5));
}

}  // namespace
