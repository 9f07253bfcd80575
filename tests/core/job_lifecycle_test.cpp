/*
 * Follows jobs from creation to destruction: the values a new record gets, how numbers are handed
 * out again, which files go, and how a job that others point to is kept until its last user is
 * gone. Most tests start the library on a prepared root, make or edit records through the exported
 * calls, then compare queue lists, records, spool files and the log of announcements. Record files
 * and dictionaries are prepared before DYXInitialize, and the announcement log is cleared just
 * before the call being watched. Some checks read the record file itself, because the cache can be
 * ahead of the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/record_store.h"
#include "queue_fixture.h"

namespace fs = std::filesystem;

namespace {

using V = std::vector<int32_t>;
using dyxtest::MakeRecord;

class CoreLifeCycle : public dyxtest::QueuesTest {
 protected:
  // Adds a default device to the queue entries; a new record is expected to carry it in
  // outputDevName.
  dyxtest::Entries SystemEntries() const override {
    dyxtest::Entries e = QueuesTest::SystemEntries();
    e.push_back({"DEFAULTDEVICE", "printer-a"});
    return e;
  }
};

TEST_F(CoreLifeCycle, NewRecordHoldsItsCreationValues) {
  // The word stored for UNKNOWN is what fills the three text fields of a new record, so it is set
  // before start-up.
  BootDict("LCDLANGDICT", {{"UNKNOWN", "Inconnu"}});
  ASSERT_EQ(DYXInitialize(), 0);
  S_SetClockOffset(0);
  // Taken before the creation, so it is a lower bound for the arrival time; the upper bound allows
  // 5 seconds.
  const int32_t now = S_Time(nullptr);
  const int32_t job = DYXCreateJob(6, 4);
  ASSERT_EQ(job, 0) << "the first number handed out is 0";
  const DYXJobRecord r = Read(job);

  // The whole struct is cleared first because the comparison is byte by byte, so a field not set
  // below is expected to be zero. The arrival time is copied from the result, as it cannot be
  // known beforehand.
  DYXJobRecord expected;
  std::memset(&expected, 0, sizeof expected);
  std::strcpy(expected.UserDescriptor, "Inconnu");
  std::strcpy(expected.JobDescriptor, "Inconnu");
  std::strcpy(expected.secureName, "Inconnu");
  std::strcpy(expected.outputDevName, "printer-a");
  expected.QueueNumber = 6;
  expected.SourceID = 4;
  expected.JobArrivedTime = r.JobArrivedTime;
  expected.JobState = DYX_STATE_INCOMING;
  expected.PageDescriptionLanguage = 1;
  expected.NextJob = expected.PreviousJob = expected.RealJobNumber = -1;
  for (auto &x : expected.ResourceList) x = -1;
  expected.destination = expected.cronId = expected.korvoMasterNumber = -1;
  expected.numPages = expected.OriginalJobNumber = -1;
  EXPECT_TRUE(dyx::SameBytes(r, expected)) << "every other byte is zero";
  EXPECT_GE(r.JobArrivedTime, now);
  EXPECT_LE(r.JobArrivedTime, now + 5);
  EXPECT_TRUE(fs::is_directory(Host("/scsi0/spool/lpq/00000")));
  EXPECT_EQ(dyxtest::ReadHostFile(Host("/scsi0/spool/lpq/00000/00000")),
            "6 " + std::to_string(r.JobArrivedTime) + "\n")
      << "the first history line (the clock may tick between the two reads)";
}

TEST_F(CoreLifeCycle, CreationAnnouncesBeforeWriting) {
  ASSERT_EQ(DYXInitialize(), 0);
  dyxtest::Log().Clear();
  const int32_t job = DYXCreateJob(2, 3);
  const auto events = dyxtest::Log().Events();
  ASSERT_FALSE(events.empty());
  // The event carries the source 3 and then the queue 2, the reverse of the argument order of
  // DYXCreateJob.
  EXPECT_EQ(events.front(), (dyxtest::Event{6, job, 3, 2}));
  const auto notes = dyxtest::Log().Notes();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.front(), (dyxtest::Note{67002, 1, 3, job}));
}

// Numbers 0 to 4 and 7 are in use, 6 is Unused and 5 has no record. The search therefore gives 5
// and 6, steps over 7 and gives 8. Destroying 5 does not move the counter back, so 9 follows.
TEST_F(CoreLifeCycle, NumbersRotateAndSkipJobsInUse) {
  std::vector<DYXJobRecord> inUse;
  // Preproc: in use, and left alone by start-up recovery.
  for (int32_t j = 0; j < 5; ++j) inUse.push_back(MakeRecord(j, DYX_STATE_PREPROC));
  inUse.push_back(MakeRecord(6, DYX_STATE_UNUSED));
  inUse.push_back(MakeRecord(7, DYX_STATE_LIMBO, 6));
  dyxtest::WriteRecordFile(RecordFile(), inUse);
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(DYXCreateJob(1, 3), 5);
  EXPECT_EQ(DYXCreateJob(1, 3), 6) << "an Unused record is free";
  EXPECT_EQ(DYXCreateJob(1, 3), 8);
  ASSERT_EQ(DYXDestroyJob(5), 0);
  EXPECT_EQ(DYXCreateJob(1, 3), 9) << "the search goes on from the counter, not from 0";
}

// A destroyed job's files are gone at once, its Unused record only at the
// next flush: its number goes out again only once that record is on the disk,
// so a stop in between cannot bring the old record back over new files.
TEST_F(CoreLifeCycle, NumberOfADestroyedJobGoesOutAgainOnlyOnceTheDestructionIsOnDisk) {
  DYXJobRecord stored = MakeRecord(0, DYX_STATE_QUEUED, 1);
  stored.SourceID = 3;
  dyxtest::WriteRecordFile(RecordFile(), {stored});
  dyxtest::WriteHostFile(Host("/scsi0/spool/lpq/00000/0000000NQ.SPL"), "old data");
  ASSERT_EQ(DYXInitialize(), 0);
  // Reads the record file on the host, past the cache, and gives -1 when it holds no record for
  // job 0.
  auto stateOnDisk = [&] {
    DYXJobRecord r;
    return dyxtest::RecordInFile(dyxtest::ReadHostFile(RecordFile()), 0, r) ? r.JobState : -1;
  };
  ASSERT_EQ(stateOnDisk(), DYX_STATE_QUEUED);
  ASSERT_EQ(DYXDestroyJob(0), 0);
  EXPECT_EQ(stateOnDisk(), DYX_STATE_QUEUED) << "the destruction is still in the cache";
  // The search for a free number starts at 0 in a new process: the number
  // comes straight back, and its destruction is on the disk before it does.
  ASSERT_EQ(DYXCreateJob(2, 3), 0);
  // Only the destruction was forced out. The new Incoming record is still in the cache, which is
  // why the file says Unused while Read sees the new job.
  EXPECT_EQ(stateOnDisk(), DYX_STATE_UNUSED);
  EXPECT_EQ(Read(0).JobState, DYX_STATE_INCOMING);
  EXPECT_EQ(Read(0).QueueNumber, 2);
}

TEST_F(CoreLifeCycle, NineThousandNineHundredNinetyNineIsNeverHandedOut) {
  // Every number but 9998 and 9999 in use: 9998 is handed out, then the turn
  // ends without 9999 being tried.
  std::vector<DYXJobRecord> all;
  for (int32_t j = 0; j < 9998; ++j) all.push_back(MakeRecord(j, DYX_STATE_PREPROC));
  dyxtest::WriteRecordFile(RecordFile(), all);
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(DYXCreateJob(1, 3), 9998);
  EXPECT_EQ(DYXCreateJob(1, 3), -13);
  // The failed creation must not leave a record behind at 9999, so reading it still reports -2.
  DYXJobRecord r;
  EXPECT_EQ(DYXReadJobRecord(9999, &r), -2) << "nothing written";
  ASSERT_EQ(DYXDestroyJob(17), 0);
  EXPECT_EQ(DYXCreateJob(1, 3), 17) << "after 9998 the search starts at 0 again";
}

// Three jobs share one spool directory, and the middle one is destroyed, so a removal that matched
// too many names would show in the files of its neighbours.
TEST_F(CoreLifeCycle, DestroyingRemovesExactlyTheJobsFiles) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t a = QueuedJob(1), b = QueuedJob(1), c = QueuedJob(1);
  char path[DYX_PATH_MAX];
  for (int32_t j : {a, b, c}) {
    dyxtest::WriteHostFile(Host(DYXGetSubFileName(j, 0, path)), "data");
    dyxtest::WriteHostFile(Host(DYXGetSubFileName(j, 1, path)), "more");
  }
  dyxtest::Log().Clear();
  ASSERT_EQ(DYXDestroyJob(b), 0);
  EXPECT_EQ(List(1), (V{a, c}));
  const DYXJobRecord r = Read(b);
  EXPECT_EQ(r.JobState, DYX_STATE_UNUSED);
  EXPECT_EQ(r.QueueNumber, 1) << "other fields are kept";
  for (int32_t j : {a, c})
    for (int i : {0, 1}) EXPECT_TRUE(fs::exists(Host(DYXGetSubFileName(j, i, path))));
  for (const auto &entry : fs::directory_iterator(Host("/scsi0/spool/lpq/00000"))) {
    const std::string name = entry.path().filename().string();
    // The names built here and below fit one-digit job numbers only. For job 1 a spool file starts
    // with 0001, but the history file is 00001 and starts with 0000, so this prefix check does not
    // see it and it is checked separately.
    EXPECT_NE(name.substr(0, 4), "000" + std::to_string(b)) << name << " left behind";
  }
  EXPECT_FALSE(fs::exists(Host("/scsi0/spool/lpq/00000/0000" + std::to_string(b))))
      << "history file removed";
  // A destruction reports the queue the job was in, here 1, and then -1 in the place where a
  // creation reports the new queue.
  EXPECT_EQ(dyxtest::Log().Events().back(), (dyxtest::Event{6, b, 1, -1}));
  EXPECT_EQ(dyxtest::Log().Notes().back(), (dyxtest::Note{67002, 1, 1, b}));

  dyxtest::Log().Clear();
  // Destroying is repeatable: a job that is already Unused, a number without a record and a
  // negative number all give 0, and the first two announce nothing.
  EXPECT_EQ(DYXDestroyJob(b), 0) << "already Unused";
  EXPECT_EQ(DYXDestroyJob(5000), 0) << "no record";
  EXPECT_TRUE(dyxtest::Log().Events().empty());
  EXPECT_EQ(DYXDestroyJob(-2), 0);
}

// A real job used by two pointer jobs, as duplication leaves it.
TEST_F(CoreLifeCycle, ReferencedJobWaitsInTheInvisibleQueue) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t real = QueuedJob(1), p1 = QueuedJob(2), p2 = QueuedJob(2);
  DYXJobRecord r = Read(real);
  // The link has two sides that must agree: the real job counts its users, and each user names the
  // real job in RealJobNumber. With p1 and p2 pointing here, the count is 2.
  r.NumJobPointers = 2;
  ASSERT_EQ(DYXWriteJobRecord(real, &r), 0);
  for (int32_t p : {p1, p2}) {
    DYXJobRecord pr = Read(p);
    pr.RealJobNumber = real;
    ASSERT_EQ(DYXWriteJobRecord(p, &pr), 0);
  }

  // With the count at 2 the job is only moved from queue 1 to queue 5 and marked. Each pointer job
  // destroyed below lowers the count, 2 to 1 to 0, and at 0 the mark makes the real job go too.
  ASSERT_EQ(DYXDestroyJob(real), 0);
  EXPECT_EQ(List(1), V{});
  EXPECT_EQ(List(5), (V{real}));
  EXPECT_TRUE(Read(real).JobAttribute & DYX_ATTR_DESTROY_WHEN_UNREFERENCED);

  ASSERT_EQ(DYXDestroyJob(p1), 0);
  EXPECT_EQ(Read(p1).JobState, DYX_STATE_UNUSED);
  EXPECT_EQ(Read(real).NumJobPointers, 1);
  EXPECT_EQ(List(5), (V{real}));
  ASSERT_EQ(DYXDestroyJob(p2), 0);
  EXPECT_EQ(Read(real).JobState, DYX_STATE_UNUSED) << "destroyed with its last user";
  EXPECT_EQ(List(5), V{});
  EXPECT_EQ(List(2), V{});
}

// The count falls from 1 to 0 as in the test above, but the real job never got the destroy mark,
// so reaching 0 leaves it in queue 1.
TEST_F(CoreLifeCycle, PointerJobOfAKeptJobOnlyLowersItsCount) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t real = QueuedJob(1), p = QueuedJob(2);
  DYXJobRecord r = Read(real);
  r.NumJobPointers = 1;
  ASSERT_EQ(DYXWriteJobRecord(real, &r), 0);
  DYXJobRecord pr = Read(p);
  pr.RealJobNumber = real;
  ASSERT_EQ(DYXWriteJobRecord(p, &pr), 0);
  ASSERT_EQ(DYXDestroyJob(p), 0);
  EXPECT_EQ(Read(real).NumJobPointers, 0);
  EXPECT_EQ(Read(real).JobState, DYX_STATE_QUEUED) << "not asked to be destroyed";
  EXPECT_EQ(List(1), (V{real}));
}

// Gives queue 5 the type "error", so there is no invisible queue in which a referenced job could
// wait.
class CoreLifeCycleNoInvisible : public dyxtest::QueuesTest {
 protected:
  dyxtest::Entries SystemEntries() const override {
    dyxtest::Entries e = QueuesTest::SystemEntries();
    for (auto &x : e)
      if (x.first == "5QUEUETYPE") x.second = "error";
    return e;
  }
};

TEST_F(CoreLifeCycleNoInvisible, ReferencedJobCannotBeParked) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t real = QueuedJob(1);
  DYXJobRecord r = Read(real);
  r.NumJobPointers = 1;
  ASSERT_EQ(DYXWriteJobRecord(real, &r), 0);
  // The copy is taken after the count is set, so the comparison shows that the refused destruction
  // left neither a mark nor a queue change in the record.
  const DYXJobRecord before = Read(real);
  EXPECT_EQ(DYXDestroyJob(real), -12);
  EXPECT_TRUE(dyx::SameBytes(Read(real), before)) << "nothing changes";
}

// Doubles for the web-print component and the panel.
std::vector<int32_t> gWebPrintDestroyed;
// Packs both arguments into one number so that one comparison checks them: job 3 with its own
// record gives 300003, and a null record gives -1.
int32_t WebPrintDestroy(int32_t job, DYXJobRecord *record) {
  gWebPrintDestroyed.push_back(record ? record->LocalJobNumber * 100000 + job : -1);
  return 0;
}
int gPanelCleared = 0;
// Counts only the pair "None" and "idle", so a call with another error or state does not add to
// the result.
int32_t CopierError(const char *error, const char *state) {
  if (std::string(error) == "None" && std::string(state) == "idle") ++gPanelCleared;
  return 0;
}

// A fileLanguage of 12 is what sends a job to the web-print component. The plain job lacks it and
// must reach the panel only.
TEST_F(CoreLifeCycle, DestructionTellsWebPrintAndThePanel) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t web = QueuedJob(1), plain = QueuedJob(1);
  DYXJobRecord r = Read(web);
  r.fileLanguage = 12;
  ASSERT_EQ(DYXWriteJobRecord(web, &r), 0);
  ASSERT_EQ(DYXDestroyJob(web), 0) << "missing components are skipped";
  // Components are found by name, so registering them after start-up is early enough. The pointers
  // lose their type here, so each double must keep the signature the library calls it with.
  S_RegisterProc("wpDestroyWebPrintJob", reinterpret_cast<void *>(&WebPrintDestroy));
  S_RegisterProc("lcd_mdev_copiererror", reinterpret_cast<void *>(&CopierError));
  const int32_t web2 = QueuedJob(1);
  r = Read(web2);
  r.fileLanguage = 12;
  ASSERT_EQ(DYXWriteJobRecord(web2, &r), 0);
  ASSERT_EQ(DYXDestroyJob(web2), 0);
  ASSERT_EQ(DYXDestroyJob(plain), 0);
  // The first web job is absent because it was destroyed before the doubles were registered. The
  // panel is cleared for web2 and for plain, which makes 2.
  EXPECT_EQ(gWebPrintDestroyed, (V{web2 * 100000 + web2}));
  EXPECT_EQ(gPanelCleared, 2) << "the test disk has more than 4 MB free";
}

// The refusals differ by kind of call: creation gives 0, the calls that destroy, append, insert or
// remove give -16, and the queue look-ups give -1.
TEST_F(CoreLifeCycle, ShutDownResults) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t j = QueuedJob(1);
  DYXShutdown();
  EXPECT_EQ(DYXCreateJob(1, 3), 0);
  EXPECT_EQ(DYXDestroyJob(j), -16);
  EXPECT_EQ(DYXAppendJob(j, 1, 0), -16);
  EXPECT_EQ(DYXInsertJob(j, 1, 0), -16);
  EXPECT_EQ(DYXRemoveJob(j), -16);
  EXPECT_EQ(DYXGetHead(1), -1);
  EXPECT_EQ(DYXGetNextJob(j), -1);
  EXPECT_EQ(DYXGetJobPosInQueue(j), -1);
}

}  // namespace
