// Print times: the fields, arming and cancelling the job's alert, and what the
// alert does when it fires. The clock is brought forward with S_SetClockOffset;
// the alert's effects are waited for with bounded polls. Alerts fire in time
// order on one task, so a later alert that has fired shows that an earlier,
// cancelled one did not.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/queue_fixture.h"

namespace {

using V = std::vector<int32_t>;

// Polls for up to ten seconds (the fixture's tick is one second, and the
// scheduler looks at its alerts once a tick).
bool Eventually(const std::function<bool()> &done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class AttributesPrintTime : public dyxtest::QueuesTest {
 protected:
  dyxtest::Entries SystemEntries() const override {
    dyxtest::Entries e = QueuesTest::SystemEntries();
    e.push_back({"FEATURE34", "1"});
    return e;
  }

  void SetUp() override {
    QueuesTest::SetUp();
    now_ = S_Time(nullptr);
  }

  // A job queued in q with a print time and its alert armed for that time.
  int32_t Timed(int32_t q, int32_t time) {
    const int32_t job = QueuedJob(q);
    EXPECT_EQ(DYXSetJobPrintTime(job, time), 0);
    EXPECT_EQ(DYXActivateJobCron(job, time), 0);
    return job;
  }
  static int32_t CronId(int32_t job) {
    int32_t id = -2;
    EXPECT_EQ(DYXGetJobCronId(job, &id), 0);
    return id;
  }
  static bool PrintTimeSet(int32_t job) {
    return (Read(job).JobAttribute & DYX_ATTR_PRINT_TIME_SET) != 0;
  }
  int32_t now_ = 0;  // the clock at the start, before any offset
};

TEST_F(AttributesPrintTime, PrintTimeIsSetAndClearedWithItsAttribute) {
  const int32_t job = QueuedJob(3);
  struct Case {
    int32_t time;
    bool set;
    int32_t stored;
  };
  const Case cases[] = {
      {now_ + 600, true, now_ + 600}, {0, false, 0}, {1234, true, 1234}, {-5, false, 0},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(DYXSetJobPrintTime(job, c.time), 0) << c.time;
    EXPECT_EQ(DYXGetJobPrintTime(job), c.stored) << c.time;
    EXPECT_EQ(PrintTimeSet(job), c.set) << c.time;
    EXPECT_EQ(CronId(job), -1) << "setting the time arms nothing";
  }
  EXPECT_EQ(Read(job).JobState, DYX_STATE_QUEUED);
  EXPECT_EQ(List(3), (V{job}));
}

TEST_F(AttributesPrintTime, JobsThatCannotBeReadGiveTheRecordStoresCode) {
  constexpr int32_t kNoRecord = 9000;
  EXPECT_EQ(DYXSetJobPrintTime(kNoRecord, 100), -2);
  EXPECT_EQ(DYXSetJobPrintTime(10000, 100), -1);
  EXPECT_EQ(DYXGetJobPrintTime(kNoRecord), -1);
  EXPECT_EQ(DYXGetJobPrintTime(-1), -1);
  int32_t id = 7;
  EXPECT_EQ(DYXGetJobCronId(kNoRecord, &id), -2);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(DYXGetJobCronId(10000, &id), -1);
  EXPECT_EQ(DYXGetJobCronId(QueuedJob(1), nullptr), -1);
}

TEST_F(AttributesPrintTime, ActivatingAgainCancelsTheFirstAlert) {
  const int32_t job = Timed(3, now_ + 100);
  const int32_t first = CronId(job);
  ASSERT_GT(first, 0);
  ASSERT_EQ(DYXActivateJobCron(job, now_ + 200), 0);
  const int32_t second = CronId(job);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(cronCancelAlert(first), -1) << "the first alert is no longer armed";

  // Past the first alert's time and a later one's: only the later fires.
  const int32_t witness = Timed(3, now_ + 150);
  S_SetClockOffset(160);
  ASSERT_TRUE(Eventually([&] { return DYXGetHead(1) == witness; }));
  EXPECT_EQ(List(3), (V{job}));
  EXPECT_TRUE(PrintTimeSet(job));

  S_SetClockOffset(210);
  ASSERT_TRUE(Eventually([&] { return DYXGetNextJob(witness) == job; }));
  EXPECT_EQ(List(1), (V{witness, job}));
}

TEST_F(AttributesPrintTime, ActivatingWithoutATimeCancelsAndLeavesNoAlert) {
  V held;
  for (int32_t time : {0, -1}) {
    const int32_t job = Timed(3, now_ + 100);
    ASSERT_GT(CronId(job), 0);
    ASSERT_EQ(DYXActivateJobCron(job, time), 0) << time;
    EXPECT_EQ(CronId(job), -1) << time;
    held.push_back(job);
  }
  const int32_t witness = Timed(3, now_ + 150);
  S_SetClockOffset(160);
  ASSERT_TRUE(Eventually([&] { return DYXGetHead(1) == witness; }));
  EXPECT_EQ(List(3), held);
  for (int32_t job : held) EXPECT_TRUE(PrintTimeSet(job)) << job;
}

TEST_F(AttributesPrintTime, AlertMovesHeldJobToTheTailOfTheFirstNormalQueueAndWakesOnce) {
  const int32_t sem = S_KvSemGet("dqWaitSem", 2, 0);
  ASSERT_NE(sem, -1);
  const V waiting = {QueuedJob(1), QueuedJob(1)};
  const int32_t stays = QueuedJob(3);
  const int32_t job = Timed(3, now_ + 100);
  // Due at the same time and armed later: its alert runs after the job's.
  const int32_t witness = Timed(2, now_ + 100);
  S_SetClockOffset(110);

  ASSERT_EQ(S_KvSemTake(sem, 10), 0) << "the waiter was woken";
  ASSERT_TRUE(Eventually([&] { return !PrintTimeSet(witness); }));
  EXPECT_EQ(S_KvSemTake(sem, 0), -1) << "and woken once";
  EXPECT_EQ(List(1), (V{waiting[0], waiting[1], job}));
  const DYXJobRecord r = Read(job);
  EXPECT_EQ(r.JobState, DYX_STATE_QUEUED);
  EXPECT_EQ(r.QueueNumber, 1);
  EXPECT_EQ(r.JobAttribute & DYX_ATTR_PRINT_TIME_SET, 0u);
  EXPECT_EQ(List(3), (V{stays}));
}

TEST_F(AttributesPrintTime, AlertForAJobNoLongerHeldOnlyClearsItsPrintTime) {
  const int32_t sem = S_KvSemGet("dqWaitSem", 2, 0);
  ASSERT_NE(sem, -1);
  const int32_t moved = Timed(3, now_ + 100);
  ASSERT_EQ(DYXInsertJob(moved, 2, 0), 0);
  const int32_t destroyed = Timed(3, now_ + 100);
  ASSERT_EQ(DYXDestroyJob(destroyed), 0);
  const int32_t witness = Timed(2, now_ + 100);
  DYXJobRecord expected = Read(moved);
  expected.JobAttribute &= ~DYX_ATTR_PRINT_TIME_SET;
  S_SetClockOffset(110);

  ASSERT_TRUE(Eventually([&] { return !PrintTimeSet(witness); }));
  EXPECT_TRUE(dyx::SameBytes(Read(moved), expected));
  EXPECT_EQ(List(2), (V{moved, witness}));
  EXPECT_EQ(Read(destroyed).JobState, DYX_STATE_UNUSED);
  EXPECT_FALSE(PrintTimeSet(destroyed));
  EXPECT_EQ(List(1), V{});
  EXPECT_EQ(S_KvSemTake(sem, 0), -1) << "nothing became ready";
}

TEST_F(AttributesPrintTime, AfterShutDownEveryCallGivesItsShutDownResult) {
  const int32_t job = Timed(3, now_ + 100);
  DYXShutdown();
  int32_t id = 5;
  EXPECT_EQ(DYXSetJobPrintTime(job, now_), -16);
  EXPECT_EQ(DYXGetJobPrintTime(job), 0);
  EXPECT_EQ(DYXActivateJobCron(job, now_), -16);
  EXPECT_EQ(DYXGetJobCronId(job, &id), -16);
  EXPECT_EQ(id, -1);
}

// Without the feature, print times cannot be set nor alerts armed; reading
// the fields still works.
class AttributesPrintTimeUnavailable : public dyxtest::QueuesTest,
                                       public ::testing::WithParamInterface<const char *> {
 protected:
  dyxtest::Entries SystemEntries() const override {
    dyxtest::Entries e = QueuesTest::SystemEntries();
    if (GetParam() != nullptr) e.push_back({"FEATURE34", GetParam()});
    return e;
  }
};

TEST_P(AttributesPrintTimeUnavailable, NothingIsSetNorArmed) {
  const int32_t job = QueuedJob(3);
  DYXJobRecord r = Read(job);
  r.JobAttribute |= DYX_ATTR_PRINT_TIME_SET;
  r.jobPrintTime = 500;
  ASSERT_EQ(DYXWriteJobRecord(job, &r), 0);
  const DYXJobRecord before = Read(job);
  const int32_t now = S_Time(nullptr);
  EXPECT_EQ(DYXSetJobPrintTime(job, now + 100), -6);
  EXPECT_EQ(DYXSetJobPrintTime(job, 0), -6);
  EXPECT_EQ(DYXActivateJobCron(job, now + 100), -6);
  EXPECT_EQ(DYXActivateJobCron(job, 0), -6);
  EXPECT_TRUE(dyx::SameBytes(Read(job), before));
  EXPECT_EQ(DYXGetJobPrintTime(job), 500);
  int32_t id = 0;
  EXPECT_EQ(DYXGetJobCronId(job, &id), 0);
  EXPECT_EQ(id, -1);
}

INSTANTIATE_TEST_SUITE_P(Settings, AttributesPrintTimeUnavailable,
                         ::testing::Values(nullptr, "0", "no"),
                         [](const ::testing::TestParamInfo<const char *> &info) -> std::string {
                           return info.param == nullptr ? "Absent" : std::string("Set_") + info.param;
                         });

}  // namespace
