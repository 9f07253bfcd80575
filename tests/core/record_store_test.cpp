#include "core/record_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "record_helpers.h"

namespace {

using dyxtest::EventLog;
// Records in a state and a queue that start-up recovery and the link check
// leave as they are, so that what the store does is all that happens to them.
DYXJobRecord MakeRecord(int32_t job, int32_t state = DYX_STATE_PREPROC, int32_t queue = 9) {
  return dyxtest::MakeRecord(job, state, queue);
}
using dyxtest::ReadHostFile;
using dyxtest::RecordInFile;

constexpr int32_t kChanged = 2;

class CoreRecordStore : public dyxtest::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // A flush period of 100 s keeps the flush task out of the way unless a test wants it.
    S_SetTickMicros(1000000);
  }

  int ChangedEventsFor(int32_t job) {
    int n = 0;
    for (const auto &e : dyxtest::Log().Events())
      if (e.eventClass == 6 && e.id == job && e.action == kChanged) ++n;
    int notes = 0;
    for (const auto &note : dyxtest::Log().Notes())
      if (note.event == 67002 && note.a == 1 && note.b == kChanged && note.c == job) ++notes;
    EXPECT_EQ(n, notes) << "every changed event is followed by its note";
    return n;
  }

  // Polls for a condition for at most five seconds.
  template <typename F>
  bool Eventually(F condition) {
    for (int i = 0; i < 500; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }

  // Flushes the store; the record file then holds exactly `model`, job by job.
  void ExpectFileHolds(const std::vector<DYXJobRecord> &model) {
    dyx::RecordStore::Instance().Flush();
    const std::string bytes = ReadHostFile(RecordFile());
    for (size_t job = 0; job < model.size(); ++job) {
      DYXJobRecord inFile;
      ASSERT_TRUE(RecordInFile(bytes, static_cast<int32_t>(job), inFile));
      EXPECT_TRUE(dyx::SameBytes(inFile, model[job])) << job;
    }
  }

  // A file of 31 records: start-up reads them all, so the cache ends holding
  // the last twenty and jobs 0 to 10 are present but not cached.
  void StoreThirtyOne() {
    std::vector<DYXJobRecord> records;
    for (int32_t job = 0; job <= 30; ++job) records.push_back(MakeRecord(job));
    dyxtest::WriteRecordFile(RecordFile(), records);
    ASSERT_EQ(DYXInitialize(), 0);
  }
};

TEST_F(CoreRecordStore, ArgumentsAndMissingRecords) {
  DYXJobRecord r = MakeRecord(0);
  EXPECT_EQ(DYXReadJobRecord(-1, &r), -1);
  EXPECT_EQ(DYXReadJobRecord(10000, &r), -1);
  EXPECT_EQ(DYXWriteJobRecord(10000, &r), -1);
  EXPECT_EQ(DYXReadJobRecord(5, nullptr), -1);
  EXPECT_EQ(DYXWriteJobRecord(5, nullptr), -1);
  EXPECT_EQ(DYXReadJobRecord(9999, &r), -2) << "beyond the end of the file";
  EXPECT_EQ(DYXReadJobRecord(0, &r), -2);
}

TEST_F(CoreRecordStore, WriteStampsTheJobNumberAndReadsBack) {
  DYXJobRecord r = MakeRecord(77);  // claims to be job 77
  ASSERT_EQ(DYXWriteJobRecord(9999, &r), 0);
  EXPECT_EQ(r.LocalJobNumber, 9999) << "the caller's buffer is stamped";
  DYXJobRecord back;
  ASSERT_EQ(DYXReadJobRecord(9999, &back), 0);
  EXPECT_EQ(back.LocalJobNumber, 9999);
  EXPECT_TRUE(dyx::SameBytes(back, r));
}

TEST_F(CoreRecordStore, RecordSurvivesARestartAtItsPlaceInTheFile) {
  DYXJobRecord r = MakeRecord(4321, DYX_STATE_PREPROC, 3);
  r.JobSize64 = 0x123456789LL;
  r.JobAttribute = 0xDEADBEEF;
  std::snprintf(r.SubmittedBy, sizeof r.SubmittedBy, "operator");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first process: writes and shuts down, as the server does when it stops.
    DYXJobRecord copy = r;
    const int rc = DYXWriteJobRecord(4321, &copy);
    DYXShutdown();
    _exit(rc == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  DYXJobRecord inFile;
  ASSERT_TRUE(RecordInFile(ReadHostFile(RecordFile()), 4321, inFile));
  EXPECT_TRUE(dyx::SameBytes(inFile, r)) << "record bytes at 4321*1848";

  // The second process (this one) starts on the same file.
  DYXJobRecord back;
  ASSERT_EQ(DYXReadJobRecord(4321, &back), 0);
  EXPECT_TRUE(dyx::SameBytes(back, r));
  EXPECT_EQ(DYXReadJobRecord(4320, &back), 0) << "lower numbers are zero records in the file";
  EXPECT_EQ(back.JobState, 0);
  EXPECT_EQ(DYXReadJobRecord(4322, &back), -2);
}

TEST_F(CoreRecordStore, ChangedEventsOnlyForRealChanges) {
  dyxtest::Log();
  DYXJobRecord r = MakeRecord(5);
  ASSERT_EQ(DYXWriteJobRecord(5, &r), 0);
  EXPECT_EQ(ChangedEventsFor(5), 0) << "a new record is not announced until it reaches the file";

  r.JobScript = 7;  // cached and different: announced now
  ASSERT_EQ(DYXWriteJobRecord(5, &r), 0);
  EXPECT_EQ(ChangedEventsFor(5), 1);
  ASSERT_EQ(DYXWriteJobRecord(5, &r), 0);  // identical bytes: nothing
  ASSERT_EQ(DYXWriteJobRecord(5, &r), 0);
  EXPECT_EQ(ChangedEventsFor(5), 1);

  const auto events = dyxtest::Log().Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (dyxtest::Event{6, 5, kChanged, 9})) << "queue of the new record";

  dyx::RecordStore::Instance().Flush();
  EXPECT_EQ(ChangedEventsFor(5), 2) << "plus one at write-back";
  dyx::RecordStore::Instance().Flush();
  EXPECT_EQ(ChangedEventsFor(5), 2) << "a clean entry is not written again";
}

TEST_F(CoreRecordStore, UnchangedWriteOfAnUncachedRecordStaysClean) {
  StoreThirtyOne();
  dyxtest::Log();
  DYXJobRecord r = MakeRecord(1);
  ASSERT_EQ(DYXWriteJobRecord(1, &r), 0);  // same bytes as in the file
  dyx::RecordStore::Instance().Flush();
  EXPECT_EQ(ChangedEventsFor(1), 0);

  DYXJobRecord changed = MakeRecord(0);
  changed.JobScript = 3;  // stored and different: no event until write-back
  ASSERT_EQ(DYXWriteJobRecord(0, &changed), 0);
  EXPECT_EQ(ChangedEventsFor(0), 0);
  dyx::RecordStore::Instance().Flush();
  EXPECT_EQ(ChangedEventsFor(0), 1);
}

TEST_F(CoreRecordStore, TwentyDirtyEntriesAreFlushedBeforeATwentyFirstJobIsRead) {
  dyxtest::WriteRecordFile(RecordFile(), {MakeRecord(0)});
  for (int32_t job = 1; job <= 20; ++job) {
    DYXJobRecord r = MakeRecord(job);
    ASSERT_EQ(DYXWriteJobRecord(job, &r), 0);
  }
  EXPECT_EQ(ReadHostFile(RecordFile()).size(), sizeof(DYXJobRecord)) << "all twenty still cached";

  DYXJobRecord r;
  ASSERT_EQ(DYXReadJobRecord(0, &r), 0);
  const std::string bytes = ReadHostFile(RecordFile());
  for (int32_t job = 1; job <= 20; ++job) {
    DYXJobRecord inFile;
    ASSERT_TRUE(RecordInFile(bytes, job, inFile)) << job;
    EXPECT_EQ(inFile.LocalJobNumber, job);
    EXPECT_STREQ(inFile.UserDescriptor, MakeRecord(job).UserDescriptor);
  }
  // Every record is still served right after the cache turned over.
  for (int32_t job = 0; job <= 20; ++job) {
    ASSERT_EQ(DYXReadJobRecord(job, &r), 0);
    EXPECT_EQ(r.LocalJobNumber, job);
  }
}

TEST_F(CoreRecordStore, LeastRecentlyUsedCleanEntryMakesRoom) {
  std::vector<DYXJobRecord> stored;
  for (int32_t job = 0; job < 25; ++job) stored.push_back(MakeRecord(job));
  dyxtest::WriteRecordFile(RecordFile(), stored);
  DYXJobRecord r;
  for (int32_t job = 0; job < 20; ++job) ASSERT_EQ(DYXReadJobRecord(job, &r), 0);
  r = MakeRecord(0);
  r.JobScript = 1;
  ASSERT_EQ(DYXWriteJobRecord(0, &r), 0);  // job 0 dirty and most recent
  ASSERT_EQ(DYXReadJobRecord(1, &r), 0);   // job 1 recent again
  ASSERT_EQ(DYXReadJobRecord(21, &r), 0);  // evicts job 2, the oldest clean entry
  EXPECT_EQ(ReadHostFile(RecordFile()).substr(0, sizeof r),
            std::string(reinterpret_cast<const char *>(&stored[0]), sizeof r))
      << "a clean entry was free: the dirty one was not written";
  DYXJobRecord back;
  ASSERT_EQ(DYXReadJobRecord(0, &back), 0);
  EXPECT_EQ(back.JobScript, 1);
}

// The cache's choice of an entry, against a model of the rule: the first
// entry never used, else the least recently used clean one; when all twenty
// are dirty they are written first and the least recently used is taken.
// What shows which jobs are cached: a changed write of a cached record is
// announced at once, of any other record only when it reaches the file.
TEST_F(CoreRecordStore, EntryChoiceFollowsTheLeastRecentlyUsedCleanRule) {
  constexpr int32_t kJobs = 40;
  std::vector<DYXJobRecord> stored;
  for (int32_t job = 0; job < kJobs; ++job) stored.push_back(MakeRecord(job));
  dyxtest::WriteRecordFile(RecordFile(), stored);

  struct Model {
    struct Entry {
      int32_t job = -1;
      uint64_t used = 0;  // 0: never
      bool dirty = false;
    } entries[20];
    uint64_t clock = 0;
    std::vector<int> announced = std::vector<int>(kJobs, 0);

    int Find(int32_t job) const {
      for (int i = 0; i < 20; ++i)
        if (entries[i].job == job) return i;
      return -1;
    }
    void Flush() {
      for (auto &e : entries)
        if (e.dirty) {
          e.dirty = false;
          ++announced[e.job];
        }
    }
    int Take(int32_t job) {
      int at = -1;
      for (int i = 0; i < 20; ++i)
        if (!entries[i].dirty && (at < 0 || entries[i].used < entries[at].used)) at = i;
      if (at < 0) {
        Flush();
        at = 0;
        for (int i = 1; i < 20; ++i)
          if (entries[i].used < entries[at].used) at = i;
      }
      entries[at] = {job, ++clock, false};
      return at;
    }
    void Read(int32_t job) {
      const int at = Find(job);
      if (at >= 0) entries[at].used = ++clock;
      else Take(job);
    }
    void WriteChanged(int32_t job) {
      int at = Find(job);
      if (at >= 0) {
        entries[at].used = ++clock;
        ++announced[job];  // a cached record that changes is announced at once
      } else {
        at = Take(job);
      }
      entries[at].dirty = true;
    }
  } model;

  // Whatever the start-up left in the cache, forty reads of other jobs leave
  // the last twenty read, clean, the earliest read the least recently used.
  auto &store = dyx::RecordStore::Instance();
  DYXJobRecord r;
  for (int32_t job = 0; job < kJobs; ++job) ASSERT_EQ(DYXReadJobRecord(job, &r), 0);
  store.Flush();
  for (int i = 0; i < 20; ++i) model.entries[i] = {kJobs - 20 + i, ++model.clock, false};
  std::vector<int> before(kJobs);
  for (int32_t j = 0; j < kJobs; ++j) before[j] = ChangedEventsFor(j);

  std::vector<int32_t> version(kJobs, 0);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int step = 0; step < 1500; ++step) {
    // Mostly a hot set of 24 jobs (more than the cache holds), now and then the rest.
    const auto job = static_cast<int32_t>(next(10) < 8 ? next(24) : next(kJobs));
    const uint32_t op = next(100);
    if (op < 2) {
      store.Flush();
      model.Flush();
    } else if (op < 62) {
      ASSERT_EQ(DYXReadJobRecord(job, &r), 0);
      EXPECT_EQ(r.JobScript, version[job]) << job;
      model.Read(job);
    } else {
      ASSERT_EQ(DYXReadJobRecord(job, &r), 0);
      model.Read(job);
      r.JobScript = ++version[job];
      ASSERT_EQ(DYXWriteJobRecord(job, &r), 0);
      model.WriteChanged(job);
    }
    for (int32_t j = 0; j < kJobs; ++j)
      ASSERT_EQ(ChangedEventsFor(j) - before[j], model.announced[j])
          << "step " << step << ", job " << j;
  }
}

// A copy written back after another task moved the job keeps that move
// while the writer's task still remembers its read (its last 16 jobs read),
// whatever jobs it read in between; one read longer ago is written as it is.
TEST_F(CoreRecordStore, LateCopyKeepsAMoveMadeSinceWhileItsReadIsRemembered) {
  std::vector<DYXJobRecord> stored;
  for (int32_t job = 0; job < 1100; ++job) stored.push_back(MakeRecord(job));
  dyxtest::WriteRecordFile(RecordFile(), stored);
  ASSERT_EQ(DYXInitialize(), 0);
  const struct {
    int32_t between, step;
    bool kept;
  } cases[] = {{0, 1, true},   {1, 32, true},  {15, 1, true},  {15, 8, true},
               {15, 32, true}, {15, 64, true}, {16, 1, false}, {40, 8, false}};
  int32_t job = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.between << " reads " << c.step << " apart");
    ++job;
    DYXJobRecord copy, r;
    ASSERT_EQ(DYXReadJobRecord(job, &copy), 0);
    std::thread([&] {
      ASSERT_EQ(DYXReadJobRecord(job, &r), 0);
      r.QueueNumber = 7;
      ASSERT_EQ(DYXWriteJobRecord(job, &r), 0);
    }).join();
    for (int32_t k = 1; k <= c.between; ++k) ASSERT_EQ(DYXReadJobRecord(40 + k * c.step, &r), 0);
    copy.JobScript = 77;
    ASSERT_EQ(DYXWriteJobRecord(job, &copy), 0);
    ASSERT_EQ(DYXReadJobRecord(job, &r), 0);
    EXPECT_EQ(r.JobScript, 77);
    EXPECT_EQ(r.QueueNumber, c.kept ? 7 : 9);
  }
}

TEST_F(CoreRecordStore, SelfLinksAreCutOnRead) {
  auto next = MakeRecord(5), prev = MakeRecord(6), fine = MakeRecord(7);
  next.NextJob = 5;
  next.PreviousJob = 2;
  prev.PreviousJob = 6;
  prev.NextJob = 9;
  fine.NextJob = 8;
  fine.PreviousJob = 4;
  dyxtest::WriteRecordFile(RecordFile(), {next, prev, fine});
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(dyx::RecordStore::Instance().PreviousJob(5), -1) << "cut when the index is built";
  EXPECT_EQ(dyx::RecordStore::Instance().PreviousJob(7), 4);
  DYXJobRecord r;
  ASSERT_EQ(DYXReadJobRecord(5, &r), 0);
  EXPECT_EQ(r.NextJob, -1);
  EXPECT_EQ(r.PreviousJob, -1);
  ASSERT_EQ(DYXReadJobRecord(6, &r), 0);
  EXPECT_EQ(r.NextJob, -1);
  EXPECT_EQ(r.PreviousJob, -1);
  ASSERT_EQ(DYXReadJobRecord(7, &r), 0);
  EXPECT_EQ(r.NextJob, 8);
  EXPECT_EQ(r.PreviousJob, 4);
  EXPECT_EQ(dyx::RecordStore::Instance().PreviousJob(6), -1) << "the index holds the cut link";
  EXPECT_EQ(dyx::RecordStore::Instance().PreviousJob(7), 4);
}

TEST_F(CoreRecordStore, IndexAnswersInUseAndPredecessor) {
  auto queued = MakeRecord(1), unused = MakeRecord(2, DYX_STATE_UNUSED);
  queued.PreviousJob = 9876;
  dyxtest::WriteRecordFile(RecordFile(), {queued, unused});
  ASSERT_EQ(DYXInitialize(), 0);
  auto &store = dyx::RecordStore::Instance();
  EXPECT_EQ(store.JobInUse(1), 1);
  EXPECT_EQ(store.JobInUse(2), 0);
  EXPECT_EQ(store.JobInUse(3), 0);
  EXPECT_EQ(store.JobInUse(-1), 0);
  EXPECT_EQ(store.PreviousJob(1), 9876);
  EXPECT_EQ(store.PreviousJob(2), -1);
  EXPECT_EQ(store.PreviousJob(500), -1);

  DYXJobRecord r = MakeRecord(2, DYX_STATE_INCOMING);
  r.PreviousJob = 1;
  ASSERT_EQ(DYXWriteJobRecord(2, &r), 0);
  EXPECT_EQ(store.JobInUse(2), 1);
  EXPECT_EQ(store.PreviousJob(2), 1);
  r.JobState = DYX_STATE_UNUSED;
  r.PreviousJob = -1;
  ASSERT_EQ(DYXWriteJobRecord(2, &r), 0);
  EXPECT_EQ(store.JobInUse(2), 0);
  EXPECT_EQ(store.PreviousJob(2), -1);
}

TEST_F(CoreRecordStore, UnreadableRecordStaysAbsentUntilWritten) {
  StoreThirtyOne();  // the index says job 1 is present; it is not cached
  ASSERT_EQ(truncate(RecordFile().c_str(), sizeof(DYXJobRecord)), 0);
  DYXJobRecord r;
  EXPECT_EQ(DYXReadJobRecord(1, &r), -2);
  dyxtest::WriteRecordFile(RecordFile(), {MakeRecord(0), MakeRecord(1)});
  EXPECT_EQ(DYXReadJobRecord(1, &r), -2) << "marked absent: no further file access";
  r = MakeRecord(1);
  ASSERT_EQ(DYXWriteJobRecord(1, &r), 0);
  EXPECT_EQ(DYXReadJobRecord(1, &r), 0);
}

TEST_F(CoreRecordStore, CloseWritesBackAndTheNextCallReopens) {
  DYXJobRecord r = MakeRecord(3);
  ASSERT_EQ(DYXWriteJobRecord(3, &r), 0);
  Local_DYXCloseRecFile();
  DYXJobRecord inFile;
  ASSERT_TRUE(RecordInFile(ReadHostFile(RecordFile()), 3, inFile)) << "no change lost at close";
  EXPECT_TRUE(dyx::SameBytes(inFile, r));

  DYXJobRecord back;
  EXPECT_EQ(DYXReadJobRecord(3, &back), 0);
  r.JobScript = 11;
  ASSERT_EQ(DYXWriteJobRecord(3, &r), 0);
  Local_DYXCloseRecFile();
  Local_DYXCloseRecFile();  // a second close finds nothing to do
  ASSERT_TRUE(RecordInFile(ReadHostFile(RecordFile()), 3, inFile));
  EXPECT_EQ(inFile.JobScript, 11);
}

TEST_F(CoreRecordStore, FlushTaskWritesChangesWithinAPeriod) {
  S_SetTickMicros(1000);  // a flush period of 0.1 s
  dyxtest::Log();
  DYXJobRecord r = MakeRecord(8);
  ASSERT_EQ(DYXWriteJobRecord(8, &r), 0);
  EXPECT_TRUE(Eventually([&] {
    DYXJobRecord inFile;
    return RecordInFile(ReadHostFile(RecordFile()), 8, inFile) && dyx::SameBytes(inFile, r);
  }));
  EXPECT_TRUE(Eventually([&] { return ChangedEventsFor(8) == 1; }));
}

// Passes in file order are served from a window of records read in one go;
// whatever is written back meanwhile (by a full cache or a flush) must show
// in the pass. A model of every write is the reference.
TEST_F(CoreRecordStore, PassesInFileOrderReadWhatWasLastWritten) {
  constexpr int32_t kJobs = 150;
  std::vector<DYXJobRecord> model;
  for (int32_t job = 0; job < kJobs; ++job) model.push_back(MakeRecord(job));
  dyxtest::WriteRecordFile(RecordFile(), model);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
  int32_t changes = 0;
  for (int pass = 0; pass < 4; ++pass) {
    for (int32_t job = 0; job < kJobs; ++job) {
      DYXJobRecord r;
      ASSERT_EQ(DYXReadJobRecord(job, &r), 0) << "pass " << pass << " job " << job;
      ASSERT_TRUE(dyx::SameBytes(r, model[job])) << "pass " << pass << " job " << job;
      const uint32_t roll = next();
      if (roll < 300) {  // a change ahead of the pass, behind it, or here
        const int32_t target = static_cast<int32_t>(next() % kJobs);
        model[target].JobScript = ++changes;
        DYXJobRecord w = model[target];
        ASSERT_EQ(DYXWriteJobRecord(target, &w), 0);
      }
      if (roll < 20) dyx::RecordStore::Instance().Flush();
    }
  }
  ASSERT_GT(changes, 100);
  ExpectFileHolds(model);
}

// Writes over more jobs than the store keeps copies of, each either the
// record's bytes as they are (which must stay clean: no change is reported)
// or a change among a few values (so that a record often goes back to bytes
// it had before): every write judged against a copy of what the file holds
// must be judged as the file would judge it.
TEST_F(CoreRecordStore, WritesOverManyJobsAreJudgedAgainstTheFile) {
  constexpr int32_t kJobs = 700;
  std::vector<DYXJobRecord> model;
  for (int32_t job = 0; job < kJobs; ++job) model.push_back(MakeRecord(job));
  dyxtest::WriteRecordFile(RecordFile(), model);
  ASSERT_EQ(DYXInitialize(), 0);
  dyxtest::Log();
  std::vector<bool> everChanged(kJobs, false);
  uint32_t seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int i = 0; i < 8000; ++i) {
    // Most writes go to the first 300 jobs, the rest anywhere.
    const int32_t job = static_cast<int32_t>(next() % 4 != 0 ? next() % 300 : next() % kJobs);
    if (next() % 2 == 0 && job % 7 != 0) {  // every seventh job is never changed
      const int32_t value = static_cast<int32_t>(next() % 3);
      everChanged[job] = everChanged[job] || value != model[job].JobScript;
      model[job].JobScript = value;
    }
    DYXJobRecord w = model[job];
    ASSERT_EQ(DYXWriteJobRecord(job, &w), 0);
  }
  ExpectFileHolds(model);
  for (int32_t job = 0; job < kJobs; ++job) {
    if (!everChanged[job]) {
      EXPECT_EQ(ChangedEventsFor(job), 0) << job;
    }
  }
}

class CoreRecordStoreNoFile : public CoreRecordStore {
 protected:
  dyxtest::Entries SystemEntries() const override {
    return {{"DYXREC", "/scsi0/nowhere/dyxrec.dat"}, {"DYXQSTAT", "NO"}, {"DYXPASSWD", "NO"}};
  }
};

TEST_F(CoreRecordStoreNoFile, RecordFileThatCannotBeCreatedGivesNoDatabase) {
  DYXJobRecord r = MakeRecord(1);
  EXPECT_EQ(DYXWriteJobRecord(1, &r), -3);
  EXPECT_EQ(DYXReadJobRecord(1, &r), -3);
  EXPECT_FALSE(dyx::RecordStore::Instance().Initialised()) << "the next call tries again";
  std::filesystem::create_directories(Host("/scsi0/nowhere"));
  EXPECT_EQ(DYXWriteJobRecord(1, &r), 0);
  EXPECT_EQ(DYXReadJobRecord(1, &r), 0);
}

}  // namespace
