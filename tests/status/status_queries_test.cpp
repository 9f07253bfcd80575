// The status service's queries over spooled jobs and the print pipeline's
// jobs without a spooled record, against a running job monitor task.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/job_record.h"
#include "core/queue_table.h"
#include "core/frame.h"
#include "core/record_helpers.h"
#include "core/record_store.h"
#include "monitor_driver.h"

namespace {

using V = std::vector<int32_t>;
using namespace dyxtest;

// Queues 1 and 2 normal and 3 direct: non-spool jobs are shown in queue 3.
class StatusTest : public dyxtest::RootTest {
 protected:
  Entries SystemEntries() const override {
    Entries e = RootTest::SystemEntries();
    const Entries more = {{"ENABLEQUEUES", "YES"},
                          {"1PSQUEUEDIR", "/scsi0/spool/queues/q1"},
                          {"2PSQUEUEDIR", "/scsi0/spool/queues/q2"},
                          {"3PSQUEUEDIR", "/scsi0/spool/queues/q3"}};
    e.insert(e.end(), more.begin(), more.end());
    if (DirectQueue()) e.push_back({"3QUEUETYPE", "direct"});
    return e;
  }
  virtual bool DirectQueue() const { return true; }

  void SetUp() override {
    RootTest::SetUp();
    ASSERT_EQ(DYXInitialize(), 0);
  }

  // Spooled records 0.. in the given states (Unused leaves a gap in the walk).
  static void Spool(const V &states) {
    for (size_t j = 0; j < states.size(); ++j) {
      DYXJobRecord r = MakeRecord(static_cast<int32_t>(j), states[j], 1);
      ASSERT_EQ(DYXWriteJobRecord(static_cast<int32_t>(j), &r), 0);
    }
  }

  // Every job number a walk from -1 visits, in order.
  static V Walk(int32_t from = -1) {
    V seen;
    int32_t job = from, next = 0;
    while (seen.size() < 200 && DYXGetNextValidJobId(job, &next) == 0) {
      seen.push_back(next);
      job = next;
    }
    return seen;
  }

  static DYXJobRecord Record(int32_t job) {
    DYXJobRecord r;
    EXPECT_EQ(DYXGetSNMPJobRecord(job, &r), 0) << "job " << job;
    return r;
  }

  static int32_t Processing(int32_t stage, int32_t index) {
    int32_t job = -7;
    const int32_t rc = DYXGetProcessingJobInfo(stage, index, &job);
    return rc == 0 ? job : rc;
  }

  void Synced() { ASSERT_TRUE(monitor_.Sync()) << "the monitor did not answer"; }

  MonitorDriver monitor_;
};

bool AllZero(const void *p, size_t n) {
  const auto *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// ---- non-spool jobs -----------------------------------------------------------

using StatusNonSpool = StatusTest;

TEST_F(StatusNonSpool, RippedKeyIsAJobAboveTheSpooledOnes) {
  monitor_.Start();
  monitor_.Update(kStartRip, 7, -1);
  monitor_.Store(7, {1700000000, 5000, "quarterly.ps", "alice", "Printer A"});
  Synced();

  EXPECT_EQ(Processing(1, 0), 10007);

  DYXJobRecord want;
  std::memset(&want, 0, sizeof want);
  want.LocalJobNumber = 10007;
  std::strcpy(want.JobDescriptor, "quarterly.ps");
  std::strcpy(want.UserDescriptor, "alice");
  std::strcpy(want.outputDevName, "Printer A");
  want.JobArrivedTime = 1700000000;
  want.JobSize = 5000;
  want.QueueNumber = 3;
  want.RealJobNumber = -1;
  want.NextJob = -1;
  want.PreviousJob = -1;
  want.JobState = DYX_STATE_RIPPING;

  const DYXJobRecord got = Record(10007);
  EXPECT_EQ(got.JobState, DYX_STATE_RIPPING);
  EXPECT_EQ(got.LocalJobNumber, 10007);
  EXPECT_EQ(got.NextJob, -1);
  EXPECT_EQ(got.PreviousJob, -1);
  EXPECT_STREQ(got.JobDescriptor, "quarterly.ps");
  EXPECT_TRUE(dyx::SameBytes(got, want)) << "every other byte stays zero";
  EXPECT_EQ(DYXGetSNMPJobPosInQueue(10007), 0);

  DYXJobRecord byKey;
  ASSERT_EQ(DYXGetSNMPJobRecordInternalJobNum(7, -1, &byKey), 0);
  EXPECT_TRUE(dyx::SameBytes(byKey, want));
  ASSERT_EQ(DYXGetSNMPJobRecordInternalJobNum(99, 10007, &byKey), 0) << "a job number wins";
  EXPECT_TRUE(dyx::SameBytes(byKey, want));

  DYXJobRecord none;
  std::memset(&none, 0xAB, sizeof none);
  EXPECT_EQ(DYXGetSNMPJobRecord(10008, &none), -1);
  EXPECT_TRUE(AllZero(&none, sizeof none));
  EXPECT_EQ(DYXGetSNMPJobPosInQueue(10008), -1);
}

TEST_F(StatusNonSpool, EachStageGivesItsStateAndPlace) {
  monitor_.Start();
  monitor_.Update(kStartRip, 30, -1);
  monitor_.Waiting(10);
  monitor_.Waiting(11);
  monitor_.Printing(20);
  Synced();

  const struct {
    int32_t key, state, position, stage, index;
  } cases[] = {{30, DYX_STATE_RIPPING, 0, 1, 0},
               {10, DYX_STATE_WAITING, 1, 2, 0},
               {11, DYX_STATE_WAITING, 2, 2, 1},
               {20, DYX_STATE_PRINTING, 3, 3, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Record(10000 + c.key).JobState, c.state);
    EXPECT_EQ(DYXGetSNMPJobPosInQueue(10000 + c.key), c.position);
    EXPECT_EQ(Processing(c.stage, c.index), 10000 + c.key);
  }
}

TEST_F(StatusNonSpool, KeyInTwoStagesIsListedOnceAtItsFirstStage) {
  monitor_.Start();
  // Key 20 twice in the waiting list, then one of them printing: it waits
  // and prints at once.
  monitor_.Waiting(20);
  monitor_.Update(kStartRip, 20, -1);
  monitor_.Update(kEndRip, 20, -1);
  monitor_.Update(kStartPrint, 20, -1);
  monitor_.Printing(21);
  // Key 40 prints while it is still being ripped.
  monitor_.Update(kStartRip, 40, -1);
  monitor_.Update(kStartPrint, 40, -1);
  Synced();

  ASSERT_EQ(Processing(1, 0), 10040);
  ASSERT_EQ(Processing(2, 0), 10020);
  ASSERT_EQ(Processing(3, 0), 10020);
  ASSERT_EQ(Processing(3, 1), 10021);
  ASSERT_EQ(Processing(3, 2), 10040);

  EXPECT_EQ(Record(10040).JobState, DYX_STATE_RIPPING);
  EXPECT_EQ(Record(10020).JobState, DYX_STATE_WAITING);
  EXPECT_EQ(Record(10021).JobState, DYX_STATE_PRINTING);
  EXPECT_EQ(DYXGetSNMPJobPosInQueue(10040), 0);
  EXPECT_EQ(DYXGetSNMPJobPosInQueue(10020), 1);
  EXPECT_EQ(DYXGetSNMPJobPosInQueue(10021), 2) << "no repeated key before it";
  EXPECT_EQ(Walk(9999), (V{10020, 10021, 10040}));
}

TEST_F(StatusNonSpool, PairWithAJobNumberIsTheSpooledJob) {
  monitor_.Start();
  const int32_t job = DYXCreateJob(1, 3);
  ASSERT_GE(job, 0);
  monitor_.Update(kStartRip, 50, job);
  Synced();

  EXPECT_EQ(Processing(1, 0), job);
  DYXJobRecord r;
  EXPECT_EQ(DYXGetSNMPJobRecord(10050, &r), -1);
  EXPECT_EQ(DYXGetSNMPJobPosInQueue(10050), -1);
  EXPECT_EQ(Record(job).LocalJobNumber, job);
  EXPECT_EQ(Walk(), (V{job})) << "the pipeline adds no job of its own";
}

TEST_F(StatusNonSpool, KeysWithoutAJobNumberOfTheirOwnAreLeftOut) {
  monitor_.Start();
  // -5 would show as the spooled number 9995; the largest keys overflow.
  monitor_.Update(kStartRip, -5, -1);
  monitor_.Waiting(INT32_MAX);
  monitor_.Waiting(INT32_MAX - 9999);
  monitor_.Waiting(INT32_MAX - 10000);
  monitor_.Printing(4);
  Synced();

  EXPECT_EQ(Processing(1, 0), -1);
  EXPECT_EQ(Processing(2, 0), -1);
  EXPECT_EQ(Processing(2, 1), -1);
  EXPECT_EQ(Processing(2, 2), INT32_MAX);
  EXPECT_EQ(Walk(), (V{10004, INT32_MAX}));
  EXPECT_EQ(Record(INT32_MAX).JobState, DYX_STATE_WAITING);
  DYXJobRecord r;
  EXPECT_EQ(DYXGetSNMPJobRecordInternalJobNum(INT32_MAX, -1, &r), -1);
  EXPECT_EQ(DYXGetSNMPJobRecordInternalJobNum(-5, -1, &r), -1);
  EXPECT_EQ(DYXGetSNMPJobRecordInternalJobNum(-1, -1, &r), -1);
  EXPECT_EQ(DYXGetSNMPJobPosInQueue(10004), 1);
}

// ---- the record buffer ----------------------------------------------------------

using StatusRecord = StatusTest;

TEST_F(StatusRecord, BufferAndJobNumberChecks) {
  Spool({DYX_STATE_RIPPING});
  monitor_.Start();

  const struct {
    int32_t job, rc;
    bool zeroed;
  } cases[] = {{-2, -1, false}, {INT32_MIN, -1, false}, {-1, -1, true},
               {1, -1, true},   {9999, -1, true},       {10000, -1, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.job);
    DYXJobRecord r;
    std::memset(&r, 0xAB, sizeof r);
    EXPECT_EQ(DYXGetSNMPJobRecord(c.job, &r), c.rc);
    const auto *b = reinterpret_cast<const unsigned char *>(&r);
    if (c.zeroed) {
      EXPECT_TRUE(AllZero(&r, sizeof r));
    } else {
      EXPECT_TRUE(b[0] == 0xAB && b[sizeof r - 1] == 0xAB) << "the buffer is untouched";
    }
  }
  EXPECT_EQ(DYXGetSNMPJobRecord(0, nullptr), -1);
  EXPECT_EQ(DYXGetSNMPJobRecord(10000, nullptr), -1);
  EXPECT_EQ(DYXGetSNMPJobRecordInternalJobNum(0, 0, nullptr), -1);
  EXPECT_EQ(Record(0).JobState, DYX_STATE_RIPPING);
}

TEST_F(StatusRecord, TrackingTextsAndSizes) {
  monitor_.Start();
  const std::string name(32, 'N'), user(32, 'U'), device(84, 'D');
  monitor_.Store(1, {11, -1, "a", "b", "c"});
  monitor_.Store(2, {22, 0, "", "", ""});
  monitor_.Store(3, {33, INT32_MIN, name, user, device});  // no terminators
  monitor_.Store(5, {55, 123456, "x.pdf", "bob", "Lobby"});
  for (int32_t key : {1, 2, 3, 4, 5}) monitor_.Waiting(key);  // 4 has no record
  Synced();

  const struct {
    int32_t key, arrived, size;
    std::string name, user, device;
  } cases[] = {{1, 11, INT32_MAX, "a", "b", "c"},
               {2, 22, 0, "", "", ""},
               {3, 33, INT32_MAX, name, std::string(31, 'U'), std::string(79, 'D')},
               {4, 0, INT32_MAX, "", "", ""},
               {5, 55, 123456, "x.pdf", "bob", "Lobby"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    const DYXJobRecord r = Record(10000 + c.key);
    EXPECT_EQ(r.JobArrivedTime, c.arrived);
    EXPECT_EQ(r.JobSize, c.size);
    EXPECT_EQ(r.JobState, DYX_STATE_WAITING);
    // Each text ends inside its field, and the rest of the field stays zero.
    ASSERT_EQ(r.JobDescriptor[sizeof r.JobDescriptor - 1], '\0');
    ASSERT_EQ(r.UserDescriptor[sizeof r.UserDescriptor - 1], '\0');
    ASSERT_EQ(r.outputDevName[sizeof r.outputDevName - 1], '\0');
    EXPECT_EQ(std::string(r.JobDescriptor), c.name);
    EXPECT_EQ(std::string(r.UserDescriptor), c.user);
    EXPECT_EQ(std::string(r.outputDevName), c.device);
    EXPECT_TRUE(AllZero(r.JobDescriptor + c.name.size(), sizeof r.JobDescriptor - c.name.size()));
    EXPECT_TRUE(AllZero(r.outputDevName + c.device.size(),
                        sizeof r.outputDevName - c.device.size()));
  }
}

// ---- the walk ---------------------------------------------------------------------

using StatusWalk = StatusTest;

TEST_F(StatusWalk, SpooledJobsThenNonSpoolJobsInAscendingOrder) {
  Spool({DYX_STATE_INCOMING, DYX_STATE_UNUSED, DYX_STATE_RIPPING, DYX_STATE_UNUSED,
         DYX_STATE_WAITING, DYX_STATE_PRINTING, DYX_STATE_UNUSED});
  monitor_.Start();
  monitor_.Update(kStartRip, 9, -1);
  monitor_.Waiting(12);
  monitor_.Waiting(3);
  monitor_.Printing(1);
  Synced();

  EXPECT_EQ(Walk(), (V{0, 2, 4, 5, 10001, 10003, 10009, 10012}));

  const struct {
    int32_t from, rc, next;
  } cases[] = {{INT32_MIN, 0, 0}, {-5, 0, 0},       {-2, 0, 0},       {0, 0, 2},
               {1, 0, 2},         {2, 0, 4},        {5, 0, 10001},    {9999, 0, 10001},
               {10001, 0, 10003}, {10010, 0, 10012}, {10012, -1, 0},  {INT32_MAX, -1, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.from);
    int32_t next = 0;
    ASSERT_EQ(DYXGetNextValidJobId(c.from, &next), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(next, c.next);
    }
  }
  EXPECT_EQ(DYXGetNextValidJobId(-1, nullptr), -1);
}

TEST_F(StatusWalk, FullPipelineShowsTheFirst32WaitingKeys) {
  monitor_.Start();
  monitor_.Update(kStartRip, 0, -1);
  for (int32_t key = 100; key < 140; ++key) monitor_.Waiting(key);  // 40 waiting
  for (int32_t key = 200; key < 216; ++key) monitor_.Printing(key);
  Synced();

  V want = {10000};
  for (int32_t key = 100; key < 132; ++key) want.push_back(10000 + key);
  for (int32_t key = 200; key < 216; ++key) want.push_back(10000 + key);
  EXPECT_EQ(Walk(), want);
  EXPECT_EQ(DYXGetSNMPJobPosInQueue(10215), 48);
  EXPECT_EQ(DYXGetSNMPJobPosInQueue(10132), -1) << "beyond the waiting list's 32 pairs";
  EXPECT_EQ(Record(10215).JobState, DYX_STATE_PRINTING);
}

// The walk against a plain one written here: a pass over every record through
// DYXReadJobRecord, up to the first that cannot be read, keeping the smallest
// job number above the given one and ending at the number right after it
// (nothing can come between), as the library's walk always did. On a random
// store of 2000 jobs, changed between the steps, every answer must be the
// plain walk's. With
// strangers, some records in use come from the file naming another job number
// (as a damaged or hand-made file may), which the plain walk goes by.
// A walk asks the monitor at every step, and every step must see what the
// pipeline holds by then: an update sent right before a step, without any
// wait for the monitor, shows in that step; a step with nothing sent since
// answers as the one before.
TEST_F(StatusWalk, EveryStepSeesThePipelineAsItIsThen) {
  monitor_.Start();
  monitor_.Waiting(5);
  Synced();
  auto step = [](int32_t from) {
    int32_t next = -7;
    return DYXGetNextValidJobId(from, &next) == 0 ? next : -1;
  };
  EXPECT_EQ(step(9999), 10005);
  EXPECT_EQ(step(9999), 10005);
  EXPECT_EQ(step(10005), -1);
  monitor_.Waiting(3);  // sent, not waited for
  EXPECT_EQ(step(9999), 10003);
  EXPECT_EQ(step(10003), 10005);
  monitor_.Update(kStartRip, 1, -1);
  EXPECT_EQ(step(9999), 10001);
  monitor_.Printing(8);
  EXPECT_EQ(step(10005), 10008);
  EXPECT_EQ(Walk(9999), (V{10001, 10003, 10005, 10008}));
  monitor_.Update(kStartRip, 2, -1);  // a new rip: key 1 has finished and waits
  EXPECT_EQ(Walk(9999), (V{10001, 10002, 10003, 10005, 10008}));
  monitor_.Update(kForgetKey, 8, -1);  // no longer printing
  EXPECT_EQ(Walk(9999), (V{10001, 10002, 10003, 10005}));
}

class StatusWalkAgainstPlainWalk : public StatusTest, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr int32_t kInFile = 2000;

  void SetUp() override {
    RootTest::SetUp();
    std::string file;
    for (int32_t job = 0; job < kInFile; ++job) {
      DYXJobRecord r = MakeRecord(job, RandomState(), 9);
      if (GetParam() && random_() % 10 == 0) {
        // Numbers below, inside and above the spooled range, and repeats.
        const int32_t names[] = {-7, -2, -1, 0, 5, job + 1, job - 1, 4999, 12000};
        r.JobState = DYX_STATE_PREPROC;
        r.LocalJobNumber = names[random_() % std::size(names)];
      }
      file.append(reinterpret_cast<const char *>(&r), sizeof r);
    }
    dyxtest::WriteHostFile(RecordFile(), file);
    ASSERT_EQ(DYXInitialize(), 0);
  }

  // Recovery and the list checks leave these states as they are.
  int32_t RandomState() {
    const int32_t states[] = {DYX_STATE_UNUSED, DYX_STATE_UNUSED, DYX_STATE_PREPROC,
                              DYX_STATE_LIMBO};
    return states[random_() % std::size(states)];
  }

  static int32_t PlainNext(int32_t after) {
    int32_t best = -1;
    DYXJobRecord r;
    for (int32_t job = 0; job < DYX_MAX_JOBS; ++job) {
      if (DYXReadJobRecord(job, &r) != 0) break;
      if (r.JobState == DYX_STATE_UNUSED) continue;
      if (r.LocalJobNumber > after && (best == -1 || r.LocalJobNumber < best))
        best = r.LocalJobNumber;
      if (r.LocalJobNumber == after + 1) break;
    }
    return best;
  }

  // A change between two steps: a record written anywhere up to beyond the
  // end of the file (a gap ends the walk until it is filled), or a flush.
  void Change() {
    const uint32_t dice = random_() % 16;
    if (dice == 0) {
      dyx::RecordStore::Instance().Flush();
      return;
    }
    if (dice > 3) return;
    const int32_t job = static_cast<int32_t>(random_() % (kInFile + 400));
    DYXJobRecord r = MakeRecord(job, RandomState(), 9);
    ASSERT_EQ(DYXWriteJobRecord(job, &r), 0);
  }

  std::mt19937 random_{GetParam() ? 77u : 13u};
};

TEST_P(StatusWalkAgainstPlainWalk, EveryStepAnswersAsThePlainWalk) {
  int32_t job = -1, steps = 0;
  for (;;) {
    const int32_t want = PlainNext(job);
    int32_t next = -12345;
    const int32_t rc = DYXGetNextValidJobId(job, &next);
    ASSERT_EQ(rc, want == -1 ? -1 : 0) << "after " << job << ", step " << steps;
    if (rc != 0) break;
    ASSERT_EQ(next, want) << "after " << job << ", step " << steps;
    ++steps;
    job = next;
    Change();
  }
  EXPECT_GT(steps, 700);
  // Steps from anywhere, including below -1 and past the last job.
  for (int32_t from : {INT32_MIN, -100, -8, -3, -2, 0, 1, 1999, 2000, 2399, 9999}) {
    const int32_t want = PlainNext(from);
    int32_t next = -12345;
    ASSERT_EQ(DYXGetNextValidJobId(from, &next), want == -1 ? -1 : 0) << from;
    if (want != -1) {
      EXPECT_EQ(next, want) << from;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Store, StatusWalkAgainstPlainWalk, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "WithStrangers" : "Plain"; });

// ---- the stage lists ----------------------------------------------------------------

using StatusProcessing = StatusTest;

TEST_F(StatusProcessing, StagesAndIndexes) {
  monitor_.Start();
  for (int32_t key = 100; key < 133; ++key) monitor_.Waiting(key);
  monitor_.Printing(60);
  monitor_.Update(kSelectKey, 7, -1);
  monitor_.Update(kAddToFirstSet, -1, 5);
  Synced();

  const struct {
    int32_t stage, index, want;
  } cases[] = {
      {0, 0, -1},  {6, 0, -1},     {-1, 0, -1},
      {1, 0, -1},  {1, 1, -1},     {1, -1, -1},  // nothing being ripped
      {2, 0, 10100}, {2, 31, 10131}, {2, 32, -1}, {2, -1, -1},
      {3, 0, 10060}, {3, 15, -1},  {3, 16, -1},
      {4, 0, 10007}, {4, 1, -1},
      {5, 0, -1},  {5, 7, -1},     {5, 8, -1},  // the job set's keys are all -1
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "stage " << c.stage << " index " << c.index);
    EXPECT_EQ(Processing(c.stage, c.index), c.want);
  }
  EXPECT_EQ(DYXGetProcessingJobInfo(2, 0, nullptr), -1);
}

// ---- the queue shown for non-spool jobs ----------------------------------------------

class StatusQueue : public StatusTest {
 protected:
  bool DirectQueue() const override { return false; }
  static void SetType(int32_t q, int32_t type) {
    dyx::LibraryLockGuard lock;
    dyx::QueueTable::Instance().Queue(q).type = type;
    dyx::QueueTable::Instance().Refresh(q);
  }
};

TEST_F(StatusQueue, DirectQueueIsSoughtUntilFoundThenKept) {
  monitor_.Start();
  monitor_.Update(kStartRip, 7, -1);
  Synced();

  EXPECT_EQ(Record(10007).QueueNumber, -1) << "no direct queue yet";
  SetType(2, DYX_QTYPE_DIRECT);
  EXPECT_EQ(Record(10007).QueueNumber, 2);
  SetType(2, DYX_QTYPE_NORMAL);
  SetType(1, DYX_QTYPE_DIRECT);
  EXPECT_EQ(Record(10007).QueueNumber, 2) << "the first queue found stays in use";
}

// ---- no monitor ----------------------------------------------------------------------

// A task under the monitor's name that takes its messages and never answers.
int32_t DeafMonitor() {
  unsigned char buffer[DYX_MSG_BUFFER];
  int32_t sender, type, code;
  for (;;) S_ReceiveMessage(&sender, &type, &code, buffer, sizeof buffer);
}

// Another task under the monitor's name answers as it likes: each of its
// answers is taken as it comes, never one kept from before.
int32_t ChangingMonitor() {
  unsigned char buffer[DYX_MSG_BUFFER];
  int32_t sender, type, code;
  int32_t round = 0;
  for (;;) {
    if (S_ReceiveMessage(&sender, &type, &code, buffer, sizeof buffer) != 0) continue;
    if ((type & 0xFFFF) != DYX_MSG_QUERY) continue;
    int32_t pairs[64];
    for (int32_t &word : pairs) word = -1;
    const int32_t count = code == 4 ? 32 : code == 5 ? 16 : 1;
    if (code == 3) pairs[0] = 100 + round++;  // a new key in the ripping slot every time
    S_SendMessage(sender, pairs, 8 * count, DYX_MSG_QUERY, 1);
  }
}

TEST_F(StatusWalk, AnotherMonitorUnderTheNameIsAskedAtEveryStep) {
  ASSERT_GT(S_TaskLaunch("dyxtask", &ChangingMonitor), 0);
  int32_t next = 0;
  ASSERT_EQ(DYXGetNextValidJobId(9999, &next), 0);
  const int32_t first = next;
  ASSERT_EQ(DYXGetNextValidJobId(9999, &next), 0);
  EXPECT_EQ(next, first + 1);
}

class StatusNoMonitor : public StatusTest {
 protected:
  // Spooled jobs are answered as ever; the pipeline counts as empty, and
  // every query returns.
  void ExpectSpooledJobsOnly() {
    const int32_t a = DYXCreateJob(1, 3), b = DYXCreateJob(1, 3);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(DYXAppendJob(a, 1, 0), 0);
    ASSERT_EQ(DYXAppendJob(b, 1, 0), 0);

    EXPECT_EQ(Record(a).LocalJobNumber, a);
    EXPECT_EQ(DYXGetSNMPJobPosInQueue(a), -1);  // the head
    EXPECT_EQ(DYXGetSNMPJobPosInQueue(b), 0);
    V want = {a, b};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Walk(), want) << "the walk ends after the spooled jobs";

    DYXJobRecord r;
    std::memset(&r, 0xAB, sizeof r);
    EXPECT_EQ(DYXGetSNMPJobRecord(10007, &r), -1);
    EXPECT_TRUE(AllZero(&r, sizeof r));
    EXPECT_EQ(DYXGetSNMPJobRecordInternalJobNum(7, -1, &r), -1);
    EXPECT_EQ(DYXGetSNMPJobPosInQueue(10007), -1);
    EXPECT_EQ(Processing(1, 0), -1);
    int32_t next = 0;
    EXPECT_EQ(DYXGetNextValidJobId(9999, &next), -1);
  }
};

TEST_F(StatusNoMonitor, NoMonitorTask) { ExpectSpooledJobsOnly(); }

TEST_F(StatusNoMonitor, MonitorThatNeverAnswers) {
  ASSERT_GT(S_TaskLaunch("dyxtask", &DeafMonitor), 0);
  ExpectSpooledJobsOnly();
}

}  // namespace
