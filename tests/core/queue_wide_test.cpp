/*
 * Exercises the calls that act on many jobs at once: walks over all jobs or one queue, bulk
 * clearing by queue, device or type, and lookups by queue type. The walking tests pass in a
 * callback that logs its visits to a global list, which is then compared with the expected order
 * and counts. The other tests queue jobs, make one bulk call and read the lists or records back.
 * Nearly every test starts the system explicitly before it creates jobs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "queue_fixture.h"

namespace {

using V = std::vector<int32_t>;
using dyxtest::MakeRecord;

struct Visit {
  int32_t job, argument, count;
  bool operator==(const Visit &) const = default;
};
std::vector<Visit> gVisits;
// The visit count at which Record asks the walk to stop; counts start at 1, so 0 lets it run to
// the end.
int32_t gStopAt = 0;

int32_t Record(DYXJobRecord *r, int32_t argument, int32_t count) {
  gVisits.push_back({r->LocalJobNumber, argument, count});
  r->JobState = DYX_STATE_UNUSED;  // the walker's own copy: changes nothing
  return count == gStopAt ? 1 : 0;
}

int32_t DestroyIt(DYXJobRecord *r, int32_t, int32_t) { return DYXDestroyJob(r->LocalJobNumber); }

class CoreQueueWide : public dyxtest::QueuesTest {
 protected:
  // The globals outlive a test: a leftover gStopAt of 2 would cut short the walks of the next one.
  void SetUp() override {
    QueuesTest::SetUp();
    gVisits.clear();
    gStopAt = 0;
  }
};

TEST_F(CoreQueueWide, ForAllJobsSkipsUnusedAndStopsOnRequest) {
  ASSERT_EQ(DYXInitialize(), 0);
  for (int32_t j = 0; j < 5; ++j) {
    DYXJobRecord r = MakeRecord(j, j == 2 ? DYX_STATE_UNUSED : DYX_STATE_RIPPING, 1);
    ASSERT_EQ(DYXWriteJobRecord(j, &r), 0);
  }
  EXPECT_EQ(DYXForAllJobs(&Record, 77), 4);
  EXPECT_EQ(gVisits, (std::vector<Visit>{{0, 77, 1}, {1, 77, 2}, {3, 77, 3}, {4, 77, 4}}));
  EXPECT_EQ(Read(0).JobState, DYX_STATE_RIPPING);
  gVisits.clear();
  gStopAt = 2;
  // The visit that asks for the stop is itself counted: jobs 0 and 1 are visited, giving 2.
  // Without a callback the walk just counts the four used jobs.
  EXPECT_EQ(DYXForAllJobs(&Record, 0), 2);
  EXPECT_EQ(DYXForAllJobs(nullptr, 0), 4);
}

TEST_F(CoreQueueWide, ForJobsInQueueByListOrByState) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t a = QueuedJob(2), b = QueuedJob(2), c = QueuedJob(1), d = QueuedJob(1);
  // Position 9999 is past the end of the list, so a lands behind b.
  ASSERT_EQ(DYXInsertJob(a, 2, 9999), 0);  // list 2: b, a
  ASSERT_EQ(DYXRemoveJob(c), 0);           // Ripping, from queue 1
  ASSERT_EQ(DYXRemoveJob(b), 0);           // Ripping, from queue 2
  EXPECT_EQ(DYXForJobsInQueue(2, DYX_STATE_QUEUED, &Record, 5), 1);
  EXPECT_EQ(gVisits, (std::vector<Visit>{{a, 5, 1}}));
  gVisits.clear();
  // For a state other than queued the queue number does not filter: c is found although it came
  // from queue 1.
  EXPECT_EQ(DYXForJobsInQueue(2, DYX_STATE_RIPPING, &Record, 6), 2) << "whatever the queue";
  EXPECT_EQ(gVisits, (std::vector<Visit>{{b, 6, 1}, {c, 6, 2}}));
  EXPECT_EQ(DYXForJobsInQueue(9, DYX_STATE_QUEUED, &Record, 0), -1);
  // b joins d, which never left queue 1, hence the two visits below.
  ASSERT_EQ(DYXAppendJob(b, 1, 0), 0);
  EXPECT_EQ(DYXForJobsInQueue(1, DYX_STATE_QUEUED, &DestroyIt, 0), 2)
      << "the callback may destroy the job it is given";
  EXPECT_EQ(List(1), V{});
  (void)d;
}

TEST_F(CoreQueueWide, DeleteJobsInQueue) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t a = QueuedJob(1), b = QueuedJob(2), c = QueuedJob(0), d = QueuedJob(6);
  DYXDeleteJobsInQueue(0);
  EXPECT_EQ(List(0), (V{c})) << "queue 0 is never cleared";
  DYXDeleteJobsInQueue(2);
  EXPECT_EQ(List(2), V{});
  EXPECT_EQ(List(1), (V{a}));
  // Queue 1 still held a just above. Numbers outside 0 to 7 select every queue but 0, so a and d
  // go too.
  DYXDeleteJobsInQueue(8);
  DYXDeleteJobsInQueue(-1);
  for (int32_t q = 1; q < 8; ++q) EXPECT_EQ(List(q), V{}) << q;
  EXPECT_EQ(Read(b).JobState, DYX_STATE_UNUSED);
  EXPECT_EQ(Read(d).JobState, DYX_STATE_UNUSED);
  EXPECT_EQ(DYXWipeQueue(1), 0);
}

TEST_F(CoreQueueWide, DeletingTheInvisibleQueueEndsWhileJobsAreStillUsed) {
  ASSERT_EQ(DYXInitialize(), 0);
  V reals;
  for (int i = 0; i < 3; ++i) {
    const int32_t real = QueuedJob(1), user = QueuedJob(2);
    DYXJobRecord r = Read(real);
    // A job that others still point to is not freed when destroyed but moved to queue 5.
    r.NumJobPointers = 1;
    ASSERT_EQ(DYXWriteJobRecord(real, &r), 0);
    DYXJobRecord u = Read(user);
    u.RealJobNumber = real;
    ASSERT_EQ(DYXWriteJobRecord(user, &u), 0);
    ASSERT_EQ(DYXDestroyJob(real), 0);  // parked
    reals.push_back(real);
  }
  EXPECT_EQ(List(5), reals);
  DYXDeleteJobsInQueue(5);  // each is parked again: the walk must still end
  // One pass that parks each job again in turn leaves the order as it was.
  EXPECT_EQ(List(5), reals);
}

TEST_F(CoreQueueWide, ClearingByQueueAndDevice) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t a = QueuedJob(1), b = QueuedJob(2), c = QueuedJob(2), d = QueuedJob(6);
  for (int32_t j : {a, c, d}) {
    DYXJobRecord r = Read(j);
    std::strcpy(r.outputDevName, j == d ? "printer-b" : "printer-a");
    ASSERT_EQ(DYXWriteJobRecord(j, &r), 0);
  }
  // Queue -1 means any queue: a leaves queue 1 and c leaves queue 2.
  EXPECT_EQ(DYXQClearAllJobsFromQNumAndDevName(-1, "printer-a"), 0);
  EXPECT_EQ(List(1), V{});
  EXPECT_EQ(List(2), (V{b})) << "only exact device names";
  EXPECT_EQ(DYXQClearAllJobsFromQNumAndDevName(2, ""), 0);
  EXPECT_EQ(List(2), V{});
  EXPECT_EQ(List(6), (V{d}));
  // Finding no job for the device is still success, unlike a type without a queue, which gives -1.
  EXPECT_EQ(DYXQClearAllJobsFromQType(DYX_QTYPE_ERROR, "printer-x"), 0);
  EXPECT_EQ(List(6), (V{d}));
  EXPECT_EQ(DYXQClearAllJobsFromQType(DYX_QTYPE_KORVO, nullptr), -1) << "no such queue";
  EXPECT_EQ(DYXQClearAllJobs(), 0);
  EXPECT_EQ(List(6), V{});
}

TEST_F(CoreQueueWide, QueueByTypeFindsEveryConfiguredQueue) {
  ASSERT_EQ(DYXInitialize(), 0);
  const struct {
    int32_t type, queue;
  } cases[] = {{DYX_QTYPE_DIRECT, 0}, {DYX_QTYPE_NORMAL, 1}, {DYX_QTYPE_HOLD, 3},
               {DYX_QTYPE_PRINTED, 4}, {DYX_QTYPE_INVISIBLE, 5}, {DYX_QTYPE_ERROR, 6},
               {DYX_QTYPE_ARCHIVE, 7}, {DYX_QTYPE_KORVO, -1}, {-1, -1}};
  for (const auto &c : cases) EXPECT_EQ(DYXGetQueueNumFromType(c.type), c.queue) << c.type;

  // Starting at 99 proves that all three outputs are written even when the type has no queue.
  int32_t head = 99, tail = 99, count = 99;
  EXPECT_EQ(DYXGetJobInfoWithQueueType(DYX_QTYPE_KORVO, &head, &tail, &count), 0);
  EXPECT_EQ(head, -1);
  EXPECT_EQ(tail, -1);
  EXPECT_EQ(count, 0);
  const int32_t a = QueuedJob(6), b = QueuedJob(6), c = QueuedJob(6);
  EXPECT_EQ(DYXGetJobInfoWithQueueType(DYX_QTYPE_ERROR, &head, &tail, &count), 0);
  EXPECT_EQ(head, a);
  EXPECT_EQ(tail, c);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(DYXGetJobInfoWithQueueType(DYX_QTYPE_ERROR, nullptr, nullptr, nullptr), 0);
  (void)b;
}

TEST_F(CoreQueueWide, ShutDownResults) {
  ASSERT_EQ(DYXInitialize(), 0);
  QueuedJob(1);
  DYXShutdown();
  EXPECT_EQ(DYXForAllJobs(&Record, 0), -1);
  EXPECT_EQ(DYXForJobsInQueue(1, DYX_STATE_QUEUED, &Record, 0), 0)
      << "-16 from the validity check counts as valid; the first read stops the walk";
  EXPECT_TRUE(gVisits.empty());
  EXPECT_EQ(DYXWipeQueue(1), -16);
  // There is no result to check; the call only has to return after shutdown.
  DYXDeleteJobsInQueue(1);
}

}  // namespace
