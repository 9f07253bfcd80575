/*
 * Runs start-up recovery over record files laid down by hand and checks what the queues look like
 * afterwards. A test stores records with chosen states, links and arrival times, calls
 * DYXInitialize(), then compares the lists, single records, spool files and semaphore gives with
 * what it expects. The files and settings must be in place before DYXInitialize(), because the
 * recovery under test happens inside that call. List order matters throughout: it shows whether a
 * job kept its place, was sorted in by arrival or was put back at the head.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/queue_table.h"
#include "queue_fixture.h"

namespace fs = std::filesystem;

namespace {

using V = std::vector<int32_t>;
using dyxtest::MakeRecord;

class CoreRecovery : public dyxtest::QueuesTest {
 protected:
  // Call this before DYXInitialize(), so that start-up meets the new settings.
  void Configure(const dyxtest::Entries &extra) {
    extra_ = extra;
    BootDict("KW9_SYSTEM", SystemEntries());
  }

  // A stored record with its links and arrival time; sub-file 0 is written
  // unless the job is to be found without its data.
  DYXJobRecord Job(int32_t job, int32_t state, int32_t queue, int32_t previous, int32_t next,
                   int32_t arrival = 1000) {
    DYXJobRecord r = MakeRecord(job, state, queue);
    r.SourceID = 3;
    r.PreviousJob = previous;
    r.NextJob = next;
    // Jobs left at the default of 1000 tie, so tests that expect an order by arrival pass their
    // own times.
    r.JobArrivedTime = arrival;
    return r;
  }
  // Sub-files are grouped by hundreds of job numbers: job 205 gives 00002/0205000NQ.SPL.
  void WithData(int32_t job) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d000NQ.SPL", job);
    char group[16];
    std::snprintf(group, sizeof group, "%05d", job / 100);
    dyxtest::WriteHostFile(Host(std::string("/scsi0/spool/lpq/") + group + "/" + name), "%!PS\n");
  }
  void Store(const std::vector<DYXJobRecord> &records, bool data = true) {
    dyxtest::WriteRecordFile(RecordFile(), records);
    if (data)
      for (const auto &r : records) WithData(r.LocalJobNumber);
  }
  // How often "dqWaitSem" was given.
  static int Wakes() {
    // A semaphore that cannot be had counts as no wakes. Counting takes the gives away, so a
    // second call would see only later ones.
    const int32_t sem = S_KvSemGet("dqWaitSem", 0, 0);
    if (sem == -1) return 0;
    int n = 0;
    while (S_KvSemTake(sem, 0) == 0) ++n;
    return n;
  }
};

// Job 2 names 3 as its next, but job 3 names 1 as its previous, so queue 1 is rebuilt from arrival
// times 100, 200 and 300, giving 2, 3, 1. Job 5 names itself as its real job: that is reset to -1,
// and its pointer count becomes 2 for jobs 6 and 7.
TEST_F(CoreRecovery, MismatchedBackLinkRelinksByArrivalAndSelfNamedRealJobIsRepaired) {
  auto a = Job(1, DYX_STATE_QUEUED, 1, -1, 2, 300);
  auto b = Job(2, DYX_STATE_QUEUED, 1, 1, 3, 100);
  auto c = Job(3, DYX_STATE_QUEUED, 1, 1, -1, 200);  // should name 2
  auto real = Job(5, DYX_STATE_QUEUED, 2, -1, 6, 10);
  real.RealJobNumber = 5;
  auto p1 = Job(6, DYX_STATE_QUEUED, 2, 5, 7, 20), p2 = Job(7, DYX_STATE_QUEUED, 2, 6, -1, 30);
  p1.RealJobNumber = p2.RealJobNumber = 5;
  Store({a, b, c, real, p1, p2});
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(List(1), (V{2, 3, 1}));
  EXPECT_EQ(List(2), (V{5, 6, 7})) << "an intact list keeps its order";
  EXPECT_EQ(Read(5).RealJobNumber, -1);
  EXPECT_EQ(Read(5).NumJobPointers, 2);
  // One give for each of the six queued jobs.
  EXPECT_EQ(Wakes(), 6);
}

TEST_F(CoreRecovery, ListsCutShortOrCyclicComeBackWhole) {
  // Queue 1: an append cut short (the old tail never learnt of its successor).
  // Queue 2: a cycle with matching back links. Queue 6: a lone Queued job
  // beside a list.
  Store({Job(1, DYX_STATE_QUEUED, 1, -1, -1, 10), Job(2, DYX_STATE_QUEUED, 1, 1, -1, 20),
         Job(3, DYX_STATE_QUEUED, 2, 4, 4, 30), Job(4, DYX_STATE_QUEUED, 2, 3, 3, 40),
         Job(5, DYX_STATE_QUEUED, 6, -1, 6, 50), Job(6, DYX_STATE_QUEUED, 6, 5, -1, 60),
         Job(7, DYX_STATE_QUEUED, 6, -1, -1, 55)});
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(List(1), (V{1, 2}));
  EXPECT_EQ(List(2), (V{3, 4}));
  // Job 7 arrived at 55, between job 5 at 50 and job 6 at 60, so it lands between them.
  EXPECT_EQ(List(6), (V{5, 7, 6}));
}

TEST_F(CoreRecovery, ZeroFilledGapsOfTheFileAreNoJobs) {
  // Records 0 to 4 were never written: zero bytes, which read as Unused
  // records of queue 0 linked to job 0.
  Store({Job(5, DYX_STATE_QUEUED, 0, -1, 6), Job(6, DYX_STATE_QUEUED, 0, 5, -1)});
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(List(0), (V{5, 6}));
  for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(Read(j).JobState, DYX_STATE_UNUSED) << j;
}

TEST_F(CoreRecovery, QueueSetUpAdoptsAListedJobThatIsNotQueued) {
  Store({Job(1, DYX_STATE_QUEUED, 1, -1, 2), Job(2, DYX_STATE_WAITING, 1, 1, 3),
         Job(3, DYX_STATE_QUEUED, 1, 2, -1)});
  ASSERT_EQ(DYXInitialize(), 0);
  // The links agree in both directions, so job 2 keeps its middle place and does not move to the
  // head.
  EXPECT_EQ(List(1), (V{1, 2, 3}));
}

TEST_F(CoreRecovery, ActiveJobsComeBackAtTheHeadOrGo) {
  Store({Job(1, DYX_STATE_QUEUED, 1, -1, -1), Job(2, DYX_STATE_PRINTING, 1, -1, -1),
         Job(3, DYX_STATE_RIPPING, 2, -1, -1), Job(4, DYX_STATE_RIPPING, 7, -1, -1),
         Job(5, DYX_STATE_INCOMING, 1, -1, -1), Job(6, DYX_STATE_SPOOLING, 2, -1, -1),
         Job(7, DYX_STATE_RELINKING, 2, -1, -1), Job(8, DYX_STATE_PRINTING, 9, -1, -1),
         Job(9, DYX_STATE_RIP_PRINT, 1, -1, -1), Job(10, DYX_STATE_LIMBO, 1, -1, -1)});
  // Jobs 3 and 4 are both Ripping and both lose their data; only their queues, 2 and 7, differ,
  // and that decides which one survives.
  fs::remove(Host("/scsi0/spool/lpq/00000/0003000NQ.SPL"));
  fs::remove(Host("/scsi0/spool/lpq/00000/0004000NQ.SPL"));
  ASSERT_EQ(DYXInitialize(), 0);
  // Head insertion in job order: job 2 goes before 1, then job 9 before 2.
  EXPECT_EQ(List(1), (V{9, 2, 1})) << "found printing: back at the head";
  EXPECT_EQ(List(2), (V{7})) << "job 3 lost its data; job 7 finishes an interrupted relink";
  EXPECT_EQ(Read(3).JobState, DYX_STATE_UNUSED);
  EXPECT_EQ(Read(4).JobState, DYX_STATE_RIPPING) << "archive jobs survive without their data";
  EXPECT_EQ(Read(5).JobState, DYX_STATE_UNUSED);
  EXPECT_FALSE(fs::exists(Host("/scsi0/spool/lpq/00000/0005000NQ.SPL"))) << "with its files";
  EXPECT_EQ(Read(6).JobState, DYX_STATE_UNUSED);
  EXPECT_EQ(Read(8).JobState, DYX_STATE_UNUSED) << "no queue to link it into";
  EXPECT_EQ(Read(10).JobState, DYX_STATE_LIMBO) << "left as it is";
  // The four jobs that ended up in a list: 1, 2, 7 and 9.
  EXPECT_EQ(Wakes(), 4);
}

TEST_F(CoreRecovery, LimboQueueTakesJobsOfNormalQueues) {
  Configure({{"LimboJobQueue", "6"}});
  Store({Job(1, DYX_STATE_PRINTING, 1, -1, -1), Job(2, DYX_STATE_RIPPING, 3, -1, -1),
         Job(3, DYX_STATE_QUEUED, 2, -1, -1)});
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(List(6), (V{1})) << "a normal queue's job goes to limbo";
  EXPECT_EQ(List(3), (V{2})) << "a hold queue's job goes back to its own queue";
  EXPECT_EQ(List(2), (V{3})) << "a plain Queued job stays";
  // The two gives are for jobs 2 and 3.
  EXPECT_EQ(Wakes(), 2) << "the job parked in limbo (an error queue) wakes nobody";
}

TEST_F(CoreRecovery, AllToLimboAndRippedQueuedJobs) {
  Configure({{"LimboJobQueue", "2"}, {"AllToLimbo", "yes"}});
  auto ripped = Job(1, DYX_STATE_QUEUED, 1, -1, 2);
  ripped.JobAttribute = DYX_ATTR_RIPPED;
  Store({ripped, Job(2, DYX_STATE_QUEUED, 1, 1, -1), Job(3, DYX_STATE_QUEUED, 6, -1, -1)});
  ASSERT_EQ(DYXInitialize(), 0);
  // Job 1 is moved first and job 2 is then put in front of it, which reverses their old order.
  EXPECT_EQ(List(2), (V{2, 1}));
  EXPECT_EQ(List(1), V{});
  EXPECT_EQ(List(6), (V{3})) << "relinked at the head of its own (not normal) queue";
}

TEST_F(CoreRecovery, PrintedQueueIsTrimmedAndLosesRipped) {
  Configure({{"MAXPRINTED", "10"}});
  std::vector<DYXJobRecord> printed;
  for (int32_t j = 1; j <= 12; ++j) {
    auto r = Job(j, DYX_STATE_QUEUED, 4, j == 1 ? -1 : j - 1, j == 12 ? -1 : j + 1);
    // Job 12 stays unripped, so the tail of the list does not move.
    if (j % 3 == 0 && j < 12) r.JobAttribute = DYX_ATTR_RIPPED;
    printed.push_back(r);
  }
  Store(printed);
  ASSERT_EQ(DYXInitialize(), 0);
  // Ripped jobs 3, 6 and 9 were relinked at the head in turn (9, 6, 3, ...);
  // the trim to ten then took the two head jobs.
  EXPECT_EQ(List(4), (V{3, 1, 2, 4, 5, 7, 8, 10, 11, 12}));
  // Job 3 is the one ripped job that outlives the trim, so the cleared attribute can be checked
  // only on it.
  EXPECT_EQ(Read(3).JobAttribute & DYX_ATTR_RIPPED, 0u) << "Ripped is cleared in the printed queue";
  EXPECT_EQ(Read(9).JobState, DYX_STATE_UNUSED);
  EXPECT_EQ(Read(6).JobState, DYX_STATE_UNUSED);
}

// Both jobs have sound links and data; they go only because their queue is switched off.
TEST_F(CoreRecovery, PrintedQueueNotEnabledIsEmptiedAndSwitchedOff) {
  Configure({{"ENABLEPRINTED", "NO"}});
  Store({Job(1, DYX_STATE_QUEUED, 4, -1, 2), Job(2, DYX_STATE_QUEUED, 4, 1, -1)});
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(DYXGetQueueType(4), -1);
  EXPECT_EQ(DYXIsValidQueue(4), 0);
  EXPECT_EQ(Read(1).JobState, DYX_STATE_UNUSED);
  EXPECT_EQ(Read(2).JobState, DYX_STATE_UNUSED);
}

TEST_F(CoreRecovery, HeldPrintTimesAreArmedAgain) {
  Configure({{"FEATURE34", "1"}});
  const int32_t now = S_Time(nullptr);
  auto held = Job(1, DYX_STATE_QUEUED, 3, -1, -1);
  held.JobAttribute = DYX_ATTR_PRINT_TIME_SET;
  held.jobPrintTime = now - 100;  // due: the alert fires 30 s after it
  auto arriving = Job(2, DYX_STATE_INCOMING, 3, -1, -1);
  arriving.JobAttribute = DYX_ATTR_PRINT_TIME_SET;
  // Same due time as job 1, but still arriving: it must be destroyed and never reach queue 1.
  arriving.jobPrintTime = now - 100;
  Store({held, arriving});
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_NE(Read(1).cronId, -1) << "armed again";
  EXPECT_EQ(Read(2).JobState, DYX_STATE_UNUSED);
  bool moved = false;
  // The alert fires on its own, apart from this thread, so poll for the move, with a limit of 500
  // rounds.
  for (int i = 0; i < 500 && !moved; ++i) {
    moved = DYXGetHead(1) == 1;
    if (!moved) S_TaskDelay(1);
  }
  EXPECT_TRUE(moved) << "the alert moved the held job to the first normal queue";
  EXPECT_EQ(List(1), (V{1}));
}

TEST_F(CoreRecovery, RecordFileOfRandomBytesStillComesUp) {
  std::string bytes(37 * sizeof(DYXJobRecord) + 1000, '\0');
  // A fixed seed gives the same noise on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition.
  uint32_t x = 12345;
  for (char &c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  // Some records made to look like queued jobs, with links into the noise.
  for (int32_t j = 0; j < 37; j += 3) {
    DYXJobRecord r;
    // Copied out and back, as the string's bytes are not DYXJobRecord objects.
    std::memcpy(&r, bytes.data() + j * sizeof r, sizeof r);
    r.JobState = DYX_STATE_QUEUED;
    r.QueueNumber = j % 8;
    std::memcpy(bytes.data() + j * sizeof r, &r, sizeof r);
    // Without sub-file 0 these jobs could be dropped for lack of data before their links mattered.
    WithData(j);
  }
  dyxtest::WriteHostFile(RecordFile(), bytes);
  ASSERT_EQ(DYXInitialize(), 0);
  for (int32_t q = 0; q < 8; ++q) List(q);  // consistent in both directions
  DYXJobRecord r;
  EXPECT_EQ(DYXReadJobRecord(37, &r), -2) << "the partial record at the end is not a job";
}

TEST_F(CoreRecovery, TruncatedRecordFileComesUp) {
  Store({Job(1, DYX_STATE_QUEUED, 1, -1, 2), Job(2, DYX_STATE_QUEUED, 1, 1, -1)});
  // Records lie at job number times record size, so this keeps records 0 and 1 whole and 100 bytes
  // of record 2. Job 1 still names job 2 as its next.
  std::filesystem::resize_file(RecordFile(), 2 * sizeof(DYXJobRecord) + 100);
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(List(1), (V{1})) << "job 2 was cut off: its predecessor ends the list";
}

}  // namespace
