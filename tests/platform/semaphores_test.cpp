// Semaphores: the mutex its holder may take again, counting semaphores, and
// named ones shared by name with their users counted. Waits are bounded.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "dyx_test.h"

namespace {

using namespace std::chrono_literals;

// The result of fn run on a thread (so a task) of its own.
template <typename Fn>
auto OnOtherTask(Fn fn) {
  return std::async(std::launch::async, fn).get();
}

class PlatformSemaphores : public dyxtest::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    S_SetTickMicros(1000);  // short timeouts
  }
};

TEST_F(PlatformSemaphores, MutexIsRecursiveForItsHolderOnly) {
  int32_t sem = vor_SemMCreate();
  ASSERT_GT(sem, 0);
  EXPECT_NE(vor_SemMCreate(), sem);
  EXPECT_EQ(vor_SemGive(sem), -1);  // not held by anyone
  ASSERT_EQ(vor_SemTake(sem, S_WAIT_FOREVER), 0);
  ASSERT_EQ(vor_SemTake(sem, 0), 0);
  EXPECT_EQ(OnOtherTask([&] { return vor_SemTake(sem, 0); }), -1);
  EXPECT_EQ(OnOtherTask([&] { return vor_SemTake(sem, 3); }), -1);  // times out
  EXPECT_EQ(OnOtherTask([&] { return vor_SemGive(sem); }), -1);
  ASSERT_EQ(vor_SemGive(sem), 0);
  EXPECT_EQ(OnOtherTask([&] { return vor_SemTake(sem, 0); }), -1);  // still held once
  ASSERT_EQ(vor_SemGive(sem), 0);
  EXPECT_EQ(vor_SemGive(sem), -1);
  EXPECT_EQ(OnOtherTask([&] { return vor_SemTake(sem, 0) == 0 && vor_SemGive(sem) == 0; }), true);
}

TEST_F(PlatformSemaphores, WaiterGetsTheMutexAtTheLastGive) {
  int32_t sem = vor_SemMCreate();
  ASSERT_EQ(vor_SemTake(sem, 0), 0);
  ASSERT_EQ(vor_SemTake(sem, 0), 0);
  std::promise<void> taken, release;
  std::thread waiter([&] {
    if (vor_SemTake(sem, S_WAIT_FOREVER) == 0) taken.set_value();
    release.get_future().wait_for(30s);
    vor_SemGive(sem);
  });
  auto takenFuture = taken.get_future();
  ASSERT_EQ(vor_SemGive(sem), 0);
  // Still held by this task: a third task cannot have it either.
  EXPECT_EQ(OnOtherTask([&] { return vor_SemTake(sem, 0); }), -1);
  EXPECT_EQ(takenFuture.wait_for(0s), std::future_status::timeout);
  ASSERT_EQ(vor_SemGive(sem), 0);
  EXPECT_EQ(takenFuture.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(vor_SemTake(sem, 0), -1);  // the waiter holds it now
  release.set_value();
  waiter.join();
  EXPECT_EQ(vor_SemTake(sem, S_WAIT_FOREVER), 0);
  EXPECT_EQ(vor_SemGive(sem), 0);
}

// Many tasks taking one mutex at once, some twice, some with a timeout: it
// keeps them apart (a count changed only while held comes out exact), and
// every give wakes a waiter (a lost wake-up would leave the waits for ever).
// Counting semaphores under the same load pass every give to a taker.
TEST_F(PlatformSemaphores, ContendedSemaphoresExcludeAndWakeEveryWaiter) {
  const int32_t mutex = vor_SemMCreate();
  const int32_t counting = S_KvSemGet("contended", 2, 0);
  ASSERT_GT(mutex, 0);
  ASSERT_GT(counting, 0);
  constexpr int kTasks = 6, kRounds = 20000;
  int64_t inside = 0;  // changed only while the mutex is held
  std::atomic<int64_t> timedOut{0};
  std::vector<std::thread> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Half the tasks give the counting semaphore, half take it, once a round.
        if (t % 2 == 0) S_KvSemGive(counting);
        else if (S_KvSemTake(counting, S_WAIT_FOREVER) != 0) return;
        const bool timed = (i + t) % 7 == 0;
        if (vor_SemTake(mutex, timed ? 1 : S_WAIT_FOREVER) != 0) {
          ++timedOut;
          continue;
        }
        if (i % 5 == 0) vor_SemTake(mutex, 0);  // again, as its holder
        ++inside;
        if (i % 5 == 0) vor_SemGive(mutex);
        vor_SemGive(mutex);
      }
    });
  }
  for (auto &t : tasks) t.join();
  EXPECT_EQ(inside + timedOut, int64_t{kTasks} * kRounds);
  EXPECT_GT(inside, int64_t{kTasks} * kRounds * 6 / 7);
  EXPECT_EQ(vor_SemTake(mutex, 0), 0) << "free after the last give";
  EXPECT_EQ(vor_SemGive(mutex), 0);
  S_KvSemDestroy(counting);
}

TEST_F(PlatformSemaphores, UnknownIdsAndBadTimeoutsFail) {
  int32_t sem = vor_SemMCreate();
  for (int32_t id : {0, -1, 424242}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(vor_SemTake(id, 0), -1);
    EXPECT_EQ(vor_SemGive(id), -1);
    EXPECT_EQ(S_KvSemTake(id, 0), -1);
    EXPECT_EQ(S_KvSemGive(id), -1);
    EXPECT_EQ(S_KvSemDestroy(id), -1);
  }
  EXPECT_EQ(vor_SemTake(sem, -2), -1);
  // An unnamed semaphore is not one of the named family.
  EXPECT_EQ(S_KvSemTake(sem, 0), -1);
  EXPECT_EQ(S_KvSemDestroy(sem), -1);
  EXPECT_EQ(vor_SemTake(sem, 0), 0);
}

TEST_F(PlatformSemaphores, OneNameOneSemaphore) {
  int32_t a = S_KvSemGet("dqWaitSem", 2, 0);
  ASSERT_GT(a, 0);
  EXPECT_EQ(S_KvSemGet("dqWaitSem", 2, 0), a);
  EXPECT_EQ(S_KvSemGet("dqWaitSem", 0, 0), a);
  EXPECT_EQ(S_KvSemGet("dqWaitSem", 3, 1), a);  // whatever kind is asked for later
  EXPECT_EQ(OnOtherTask([] { return S_KvSemGet("dqWaitSem", 0, 0); }), a);
  EXPECT_EQ(S_KvSemGet("none yet", 0, 0), -1);
  int32_t b = S_KvSemGet("DYXFileHandleList", 3, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  struct Bad {
    const char *name;
    int32_t kind, initial;
  } const bad[] = {{nullptr, 2, 0}, {"", 2, 0},   {"x", 1, 0},
                   {"x", 4, 0},     {"x", -1, 0}, {"x", 2, -1}};
  for (const Bad &c : bad) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.initial);
    EXPECT_EQ(S_KvSemGet(c.name, c.kind, c.initial), -1);
  }
  EXPECT_EQ(S_KvSemGet("x", 0, 0), -1);  // nothing was left behind
}

TEST_F(PlatformSemaphores, CountingSemaphorePassesGivesBetweenTasks) {
  constexpr int kGives = 50;
  int32_t sem = S_KvSemGet("dqWaitSem", 2, 0);
  ASSERT_GT(sem, 0);
  EXPECT_EQ(S_KvSemTake(sem, 0), -1);  // created empty
  auto consumer = std::async(std::launch::async, [sem] {
    int taken = 0;
    for (int i = 0; i < kGives; ++i)
      if (S_KvSemTake(sem, 30000) == 0) ++taken;  // 30 s of 1 ms ticks
    return taken;
  });
  for (int i = 0; i < kGives; ++i) ASSERT_EQ(S_KvSemGive(sem), 0);
  ASSERT_EQ(consumer.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(consumer.get(), kGives);
  EXPECT_EQ(S_KvSemTake(sem, 0), -1);

  int32_t two = S_KvSemGet("two", 2, 2);
  EXPECT_EQ(S_KvSemTake(two, 0), 0);
  EXPECT_EQ(OnOtherTask([two] { return S_KvSemTake(two, 0); }), 0);
  EXPECT_EQ(S_KvSemTake(two, 2), -1);
  EXPECT_EQ(OnOtherTask([two] { return S_KvSemGive(two); }), 0);  // anyone may give
  EXPECT_EQ(S_KvSemTake(two, 0), 0);
}

TEST_F(PlatformSemaphores, NamedMutexCreatedTakenAndTakenTwice) {
  int32_t sem = S_KvSemGet("DYXPageSize", 3, 1);
  ASSERT_GT(sem, 0);
  EXPECT_EQ(OnOtherTask([sem] { return S_KvSemTake(sem, 0); }), -1);  // taken at creation
  EXPECT_EQ(S_KvSemTake(sem, 0), 0);  // and its holder may take it again
  EXPECT_EQ(S_KvSemGive(sem), 0);
  EXPECT_EQ(S_KvSemGive(sem), 0);
  EXPECT_EQ(S_KvSemGive(sem), -1);
  EXPECT_EQ(OnOtherTask([sem] { return S_KvSemTake(sem, 0) == 0 && S_KvSemGive(sem) == 0; }), true);

  // A later get with initial 1 finds the semaphore and does not take it.
  int32_t job = S_KvSemGet("DYX 12:0:0", 3, 0);
  EXPECT_EQ(OnOtherTask([] {
              int32_t again = S_KvSemGet("DYX 12:0:0", 3, 1);
              return S_KvSemGive(again);
            }),
            -1);
  // Two handles on one sub-file share the name; a job change holds both.
  int32_t second = S_KvSemGet("DYX 12:0:0", 3, 0);
  EXPECT_EQ(second, job);
  EXPECT_EQ(S_KvSemTake(job, S_WAIT_FOREVER), 0);
  EXPECT_EQ(S_KvSemTake(second, S_WAIT_FOREVER), 0);
  EXPECT_EQ(OnOtherTask([job] { return S_KvSemTake(job, 1); }), -1);
  EXPECT_EQ(S_KvSemGive(second), 0);
  EXPECT_EQ(S_KvSemGive(job), 0);
  EXPECT_EQ(OnOtherTask([job] { return S_KvSemTake(job, 0) == 0 && S_KvSemGive(job) == 0; }), true);
}

TEST_F(PlatformSemaphores, SemaphoreEndsWithItsLastUser) {
  int32_t sem = S_KvSemGet("DYX 7:1:0", 3, 0);
  ASSERT_EQ(S_KvSemGet("DYX 7:1:0", 3, 0), sem);
  EXPECT_EQ(S_KvSemDestroy(sem), 0);
  // One user is left: it still works and still has its name.
  EXPECT_EQ(S_KvSemGet("DYX 7:1:0", 0, 0), sem);  // (a user more)
  EXPECT_EQ(S_KvSemDestroy(sem), 0);
  EXPECT_EQ(S_KvSemTake(sem, 0), 0);
  EXPECT_EQ(S_KvSemGive(sem), 0);
  EXPECT_EQ(S_KvSemDestroy(sem), 0);  // the last one
  EXPECT_EQ(S_KvSemTake(sem, 0), -1);
  EXPECT_EQ(S_KvSemGive(sem), -1);
  EXPECT_EQ(S_KvSemDestroy(sem), -1);
  EXPECT_EQ(S_KvSemGet("DYX 7:1:0", 0, 0), -1);
  int32_t fresh = S_KvSemGet("DYX 7:1:0", 2, 0);
  ASSERT_GT(fresh, 0);
  EXPECT_NE(fresh, sem);
  EXPECT_EQ(S_KvSemTake(fresh, 0), -1);  // a new semaphore, of the new kind
}

TEST_F(PlatformSemaphores, WaiterOnADestroyedSemaphoreGivesUp) {
  int32_t sem = S_KvSemGet("gone", 2, 0);
  ASSERT_GT(sem, 0);
  auto waiter = std::async(std::launch::async, [sem] { return S_KvSemTake(sem, S_WAIT_FOREVER); });
  ASSERT_EQ(S_KvSemDestroy(sem), 0);
  ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), -1);
}

}  // namespace
