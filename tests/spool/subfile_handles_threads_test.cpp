// Sub-file handles under concurrent readers, writers, movers and destroyers:
// the bytes read are the file's bytes in order, writers lose nothing, and
// nothing waits for ever. Run under the tsan preset as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "spooled_jobs_fixture.h"

namespace {

using spooledtest::Pattern;
using spooledtest::SpooledJobsTest;
using namespace std::chrono_literals;

// Shares counters between a mover thread and its worker threads so that neither side runs ahead of
// the other: workers wait in AwaitMove for a fresh move, and the mover waits in AwaitProgress for
// fresh I/O. Both waits give up after 200000 yields, so a stalled partner ends in a reported
// failure or a further move, not in a hang.
class SpoolHandleThreads : public SpooledJobsTest {
 protected:
  void SetUp() override {
    SpooledJobsTest::SetUp();
    ASSERT_EQ(DYXInitialize(), 0);
  }

  // Waits (bounded) until the mover has made at least one more move than
  // `seen`, so that every worker meets moves in the middle of its work.
  bool AwaitMove(int seen) const {
    for (int i = 0; i < 200000 && moves_.load() <= seen; ++i) std::this_thread::yield();
    // Read again because the loop also ends when its yields run out; false then tells the caller
    // that no move came.
    return moves_.load() > seen;
  }

  // The mover waits for some I/O between its moves (the semaphores are not
  // fair: a mover flat out could keep a worker from its turn for long).
  void AwaitProgress(int seen) const {
    // done_ ends the wait at once after the workers have finished, when progress_ will not change
    // again.
    for (int i = 0; i < 200000 && progress_.load() == seen && !done_.load(); ++i)
      std::this_thread::yield();
  }

  // moves_ counts the mover's successful moves, progress_ the successful reads and writes of all
  // workers together.
  std::atomic<int> moves_{0}, progress_{0};
  std::atomic<bool> done_{false};
};

// Numbered and of fixed width, so a lost, repeated or reordered write shows in the file:
// Chunk("append", 42) gives "append 00042|", 13 bytes.
std::string Chunk(const char *who, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %05d|", who, n);
  return text;
}

TEST_F(SpoolHandleThreads, ReaderAndWritersKeepTheirBytesWhileTheJobMoves) {
  const std::string data = Pattern(1 << 20);
  for (int i = 0; i < 3; ++i) {
    QueuedJob(1);
    QueuedJob(2);
  }
  // One sub-file per worker: 0 for the reader, 1 for the appender, 2 for the creator, so they
  // share the job and its moves but no data.
  const int32_t job = SpooledJob(1, {data, "", ""});
  constexpr int kChunks = 1500;

  std::string read;
  std::string readError;
  std::thread reader([&] {
    DYXFileHandle *h = DYXSubFileOpen(job, 0, S_FILE_READ);
    // The comma with void() lets a lambda that returns nothing record its error and leave in one
    // statement.
    if (h == nullptr) return readError.assign("no handle"), void();
    std::string buffer(9001, '\0');
    for (int32_t n = 1, k = 0;; ++k) {
      if (k % 16 == 0 && !AwaitMove(moves_.load())) return readError.assign("no move"), void();
      // Sizes vary from call to call: n goes 7, 49, 343, 2401, 7806, so 8, 50, 344, 2402 and 7807
      // bytes are asked for. The remainder is at most 9000, so a request never exceeds the
      // buffer's 9001 bytes, and n never reaches 0 because 7 and 9001 share no factor.
      const int32_t got = DYXSubFileRead(h, buffer.data(), 1 + (n = n * 7 % 9001));
      if (got < 0) return readError.assign("read failed"), void();
      if (got == 0) break;
      read.append(buffer, 0, static_cast<size_t>(got));
      progress_.fetch_add(1);
    }
    DYXSubFileClose(h);
  });
  // One writer appends, the other writes from the start of a file it created.
  std::vector<std::string> writeErrors(2);
  // Each writer reports into its own element, index - 1, so the two threads need no lock; the main
  // thread looks only after joining them.
  auto writer = [&](int index, int32_t mode, const char *who) {
    DYXFileHandle *h = DYXSubFileOpen(job, index, mode);
    if (h == nullptr) return writeErrors[index - 1].assign("no handle"), void();
    for (int k = 0; k < kChunks; ++k) {
      if (k % 16 == 0 && !AwaitMove(moves_.load()))
        return writeErrors[index - 1].assign("no move"), void();
      const std::string c = Chunk(who, k);
      if (DYXSubFileWrite(h, c.data(), static_cast<int32_t>(c.size())) !=
          static_cast<int32_t>(c.size()))
        return writeErrors[index - 1].assign("write failed at " + std::to_string(k)), void();
      progress_.fetch_add(1);
    }
    DYXSubFileClose(h);
  };
  std::thread appender(writer, 1, S_FILE_APPEND, "append");
  std::thread creator(writer, 2, S_FILE_CREATE, "create");
  std::thread mover([&] {
    for (int n = 0; !done_.load(); ++n) {
      // Taken before the move, so I/O that completes during the move already counts and the mover
      // need not wait for more.
      const int seen = progress_.load();
      const int32_t q = 1 + n % 2;
      // Alternates between queues 1 and 2 and mixes both kinds of move: n = 0 appends to queue 1,
      // n = 1 inserts into queue 2 at 1, n = 2 inserts into queue 1 at 2, n = 3 appends to queue
      // 2.
      const int32_t rc = n % 3 == 0 ? DYXAppendJob(job, q, 0) : DYXInsertJob(job, q, n % 5);
      // A failed move stops the mover; workers still running then report "no move" at their next
      // wait.
      if (rc != 0) return;
      moves_.fetch_add(1);
      AwaitProgress(seen);
    }
  });
  reader.join();
  appender.join();
  creator.join();
  // Only after the workers are joined: they need moves to get on, so stopping the mover sooner
  // would fail them.
  done_.store(true);
  mover.join();

  EXPECT_EQ(readError, "");
  EXPECT_EQ(writeErrors, (std::vector<std::string>{"", ""}));
  // Each writer waits for a new move at k = 0, 16, ..., 1488, which is 94 times, so 1500 / 16 = 93
  // is surely reached.
  EXPECT_GE(moves_.load(), kChunks / 16);
  EXPECT_TRUE(read == data) << "read " << read.size() << " of " << data.size() << " bytes";
  std::string appended, created;
  for (int k = 0; k < kChunks; ++k) {
    appended += Chunk("append", k);
    created += Chunk("create", k);
  }
  EXPECT_EQ(SubFileBytes(job, 1), appended);
  EXPECT_EQ(SubFileBytes(job, 2), created);
}

TEST_F(SpoolHandleThreads, DestroyingAJobUnderBusyHandlesReturnsAndTheirIOFailsCleanly) {
  const std::string data = Pattern(300000);
  const int32_t job = SpooledJob(1, {data, "log:"});
  // The path is taken while the job still exists, for the check after its destruction.
  const std::string subFile0 = SubFileName(job, 0);
  std::atomic<int> rounds{0};
  std::string readFault, writeFault;
  std::thread reader([&] {
    DYXFileHandle *h = DYXSubFileOpen(job, 0, S_FILE_READ);
    std::string buffer(5000, '\0');
    for (size_t at = 0;; ++rounds) {
      const int32_t got = DYXSubFileRead(h, buffer.data(), 5000);
      if (got < 0) break;  // the job is gone
      // At the end of the data got is 0 and at is 300000, where comparing two empty ranges is
      // still valid and equal.
      if (data.compare(at, static_cast<size_t>(got), buffer, 0, static_cast<size_t>(got)) != 0)
        readFault = "wrong bytes at " + std::to_string(at);
      at += static_cast<size_t>(got);
      if (got == 0) {
        // The destruction can fall between the read and this seek, so a failing seek ends the loop
        // as a failing read does.
        if (DYXSubFileSeek(h, 0, 0) != 0) break;
        at = 0;
      }
    }
    if (DYXSubFileSize(h) != -1) readFault += " size still given";
    DYXSubFileClose(h);
  });
  std::thread writer([&] {
    DYXFileHandle *h = DYXSubFileOpen(job, 1, S_FILE_APPEND);
    while (DYXSubFileWrite(h, "x", 1) == 1) ++rounds;
    if (DYXSubFileGets(h, nullptr, 0) != nullptr) writeFault = "gets on a closed handle";
    DYXSubFileClose(h);
    DYXSubFileClose(h);
  });
  // Both threads add to rounds, so the destruction starts only once I/O is well under way; the
  // bound keeps a stuck start from spinning for ever.
  for (int i = 0; i < 10000000 && rounds.load() < 200; ++i) std::this_thread::yield();
  EXPECT_GE(rounds.load(), 200) << "the handles did not get going";
  auto destroyed = std::async(std::launch::async, [&] { return DYXDestroyJob(job); });
  ASSERT_EQ(destroyed.wait_for(60s), std::future_status::ready) << "the destruction hangs";
  EXPECT_EQ(destroyed.get(), 0);
  reader.join();
  writer.join();
  EXPECT_EQ(readFault, "");
  EXPECT_EQ(writeFault, "");
  EXPECT_FALSE(Exists(subFile0)) << "no sub-file of a destroyed job";
}

// A handle closed by its holder while another task's change of its job holds
// it parked: the close waits for the change, and the change's end leaves
// the handle's semaphore (shared with a second handle on the same sub-file)
// free for that second handle.
TEST_F(SpoolHandleThreads, CloseOfAParkedHandleWaitsForTheChangeAndFreesNothingEarly) {
  const std::string data = Pattern(20000);
  const int32_t job = SpooledJob(1, {data});
  DYXFileHandle *closing = DYXSubFileOpen(job, 0, S_FILE_READ);
  DYXFileHandle *staying = DYXSubFileOpen(job, 0, S_FILE_READ);
  ASSERT_NE(closing, nullptr);
  ASSERT_NE(staying, nullptr);
  EXPECT_EQ(ReadSome(staying, 100), data.substr(0, 100));

  std::promise<void> parked, release;
  std::thread changer([&] {
    Local_DYXLockJobForMove(job);
    parked.set_value();
    release.get_future().wait();
    Local_DYXUnlockJobForMove(job);
  });
  // The closer may start only when the job is locked; otherwise it could close the handle before
  // the change began.
  parked.get_future().wait();
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    DYXSubFileClose(closing);
    closed.store(true);
  });
  // Time for the closer to reach the close. A closer that is slow to start also leaves closed
  // false, so slowness cannot fail the check.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(closed.load()) << "closed under the change";
  release.set_value();
  closer.join();
  changer.join();
  EXPECT_TRUE(closed.load());

  auto rest = std::async(std::launch::async, [&] { return ReadRest(staying); });
  ASSERT_EQ(rest.wait_for(60s), std::future_status::ready) << "the shared semaphore is held";
  EXPECT_EQ(rest.get(), data.substr(100));
  EXPECT_EQ(DYXSubFileRead(closing, nullptr, 0), -1);
  DYXSubFileClose(staying);
}

TEST_F(SpoolHandleThreads, ChangeOfOneJobDoesNotHoldUpIOOnAnother) {
  const std::string data = Pattern(50000);
  const int32_t parkedJob = SpooledJob(1, {"parked"}), otherJob = SpooledJob(2, {data});
  DYXFileHandle *onParked = DYXSubFileOpen(parkedJob, 0, S_FILE_READ);
  DYXFileHandle *onOther = DYXSubFileOpen(otherJob, 0, S_FILE_READ);
  ASSERT_NE(onParked, nullptr);
  ASSERT_NE(onOther, nullptr);

  Local_DYXLockJobForMove(parkedJob);
  auto other = std::async(std::launch::async, [&] { return ReadRest(onOther); });
  EXPECT_EQ(other.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(other.get(), data);
  // Read from another thread, because the changing task's own read would fail at once instead of
  // waiting.
  auto waiting = std::async(std::launch::async, [&] { return ReadRest(onParked); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout) << "read under the change";
  // Must come before waiting.get(), which would otherwise block on a read that this thread itself
  // holds up.
  Local_DYXUnlockJobForMove(parkedJob);
  EXPECT_EQ(waiting.get(), "parked");
  DYXSubFileClose(onParked);
  DYXSubFileClose(onOther);
}

TEST_F(SpoolHandleThreads, ChangerClosingAHandleItHoldsParkedGivesItsSemaphoreBack) {
  const int32_t job = SpooledJob(1, {"shared sub-file"});
  DYXFileHandle *a = DYXSubFileOpen(job, 0, S_FILE_READ);
  DYXFileHandle *b = DYXSubFileOpen(job, 0, S_FILE_READ);
  Local_DYXLockJobForMove(job);
  // Closed by the thread that made the change, so this close is not kept waiting. Handles a and b
  // share one semaphore, and what the change took for a must still be given back.
  DYXSubFileClose(a);
  Local_DYXUnlockJobForMove(job);
  // Another thread does the reading, since it would be kept waiting by a semaphore left held; the
  // time limit turns that into a failure.
  auto rest = std::async(std::launch::async, [&] { return ReadRest(b); });
  ASSERT_EQ(rest.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(rest.get(), "shared sub-file");
  DYXSubFileClose(b);
}

}  // namespace
