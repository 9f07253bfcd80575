// Tasks: ids per thread, spawned tasks and their names, the tick.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "dyx_test.h"
#include "platform/runtime_internal.h"

namespace {

using namespace std::chrono_literals;

// Each thread writes only its own slot of the vectors, and they are read after the joins, so no
// lock is needed. An early thread may have ended before a later one starts, so the nine distinct
// ids also require that an ended thread's id is not handed out again.
TEST(PlatformTasks, EveryThreadHasItsOwnStableId) {
  constexpr int kThreads = 8;
  std::vector<int32_t> first(kThreads), second(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      first[i] = dyx::rt::TaskSelf();
      second[i] = dyx::rt::TaskSelf();
    });
  for (auto &t : threads) t.join();
  int32_t self = dyx::rt::TaskSelf();
  EXPECT_GT(self, 0);
  EXPECT_EQ(dyx::rt::TaskSelf(), self);
  EXPECT_EQ(vor_TaskingInit(), 0);
  EXPECT_EQ(dyx::rt::TaskSelf(), self);
  std::set<int32_t> ids(first.begin(), first.end());
  ids.insert(self);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads + 1));
  EXPECT_GT(*ids.begin(), 0);
  EXPECT_EQ(first, second);
}

// Shared by the test and Body, with mu guarding every field after the spawn. It lives on the
// test's stack, so the test waits for done before it returns.
struct Started {
  std::mutex mu;
  std::condition_variable cv;
  int32_t seenId = 0;
  bool release = false, done = false;
};

void Body(void *arg) {
  auto *s = static_cast<Started *>(arg);
  std::unique_lock<std::mutex> lock(s->mu);
  s->seenId = dyx::rt::TaskSelf();
  s->cv.notify_all();
  // Waiting releases mu, which lets the test read seenId and look the task up while it is still
  // running. The time limit ends the task even if release never comes.
  s->cv.wait_for(lock, 30s, [s] { return s->release; });
  s->done = true;
  s->cv.notify_all();
}

TEST(PlatformTasks, SpawnedTaskKnowsTheIdItsSpawnerGot) {
  Started s;
  int32_t id = vor_TaskSpawn("tSpooler", 100, 0, 20000, Body, &s);
  ASSERT_GT(id, 0);
  EXPECT_NE(id, dyx::rt::TaskSelf());
  std::unique_lock<std::mutex> lock(s.mu);
  // Body may have run before this wait begins; the predicate then finds seenId already set, and no
  // notification is missed.
  ASSERT_TRUE(s.cv.wait_for(lock, 30s, [&] { return s.seenId != 0; }));
  EXPECT_EQ(s.seenId, id);
  // While it runs it can be found by its name.
  EXPECT_EQ(dyx::rt::FindTask("tSpooler"), id);
  EXPECT_EQ(dyx::rt::TaskName(id), "tSpooler");
  // 0 means no such task and cannot be mistaken for one, as ids are positive.
  EXPECT_EQ(dyx::rt::FindTask("tOther"), 0);
  s.release = true;
  s.cv.notify_all();
  ASSERT_TRUE(s.cv.wait_for(lock, 30s, [&] { return s.done; }));
  lock.unlock();
  // Once its body returned it is gone from the names (bounded poll: the
  // thread ends just after the body).
  for (int i = 0; i < 3000 && dyx::rt::FindTask("tSpooler") != 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(dyx::rt::FindTask("tSpooler"), 0);
  EXPECT_EQ(dyx::rt::TaskName(id), "");
}

TEST(PlatformTasks, SpawnWithoutEntryFails) {
  EXPECT_EQ(vor_TaskSpawn("t", 100, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(dyx::rt::StartTask("t", nullptr), 0);
}

// The rows depend on their order, since each starts from the length the one before left: 0 and -5
// keep the 250 us set by the first row, then 1 and 10000 take effect.
TEST(PlatformTasks, TickLengthIsSetOnlyToPositiveValues) {
  EXPECT_EQ(dyx::rt::TickLength(), 10000us);
  struct Case {
    int32_t set;
    std::chrono::microseconds after;
  } const cases[] = {{250, 250us}, {0, 250us}, {-5, 250us}, {1, 1us}, {10000, 10000us}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.set);
    S_SetTickMicros(c.set);
    EXPECT_EQ(dyx::rt::TickLength(), c.after);
  }
  S_SetTickMicros(1);
  S_TaskDelay(3);  // returns (ticks are 1 us now)
  // Zero and negative delays have no result to check; the test passes by getting past them.
  S_TaskDelay(0);
  S_TaskDelay(-1);
}

}  // namespace
