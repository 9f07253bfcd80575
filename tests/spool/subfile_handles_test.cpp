// Sub-file handles on one task: positions kept across moves, writers not
// truncated, pointer jobs' handles following their real job, destroyed jobs'
// handles closed for good, and handles that are not open refused.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <utility>

#include "spooled_jobs_fixture.h"

namespace {

using spooledtest::Pattern;
using spooledtest::SpooledJobsTest;
using V = std::vector<int32_t>;

class SpoolHandles : public SpooledJobsTest {
 protected:
  void SetUp() override {
    SpooledJobsTest::SetUp();
    ASSERT_EQ(DYXInitialize(), 0);
  }

  // True when the handle reads on: a handle that this task's own change of
  // its job holds parked is closed to it (the change holds its semaphore
  // already, so it is not kept waiting).
  static bool ReadsOn(DYXFileHandle *h) {
    char byte;
    const int32_t n = DYXSubFileRead(h, &byte, 1);
    if (n == 1) DYXSubFileSeek(h, -1, 1);
    return n == 1;
  }
};

// The moves of the library (append, insert, and the destruction of a job
// that other jobs use, which parks it in the invisible queue).
struct MoveCase {
  const char *name;
  int32_t (*move)(int32_t job);
};
const MoveCase kMoves[] = {
    {"append", [](int32_t job) { return DYXAppendJob(job, 2, 0); }},
    {"insert at the head", [](int32_t job) { return DYXInsertJob(job, 2, 0); }},
    {"insert behind one", [](int32_t job) { return DYXInsertJob(job, 1, 1); }},
};

TEST_F(SpoolHandles, ReaderGoesOnWhereItWasAfterEachMove) {
  const std::string data = Pattern(20000);
  QueuedJob(1);
  const int32_t job = SpooledJob(1, {data});
  DYXFileHandle *h = DYXSubFileOpen(job, 0, S_FILE_READ);
  ASSERT_NE(h, nullptr);
  std::string got = ReadSome(h, 4096);
  for (const MoveCase &m : kMoves) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(m.move(job), 0);
    got += ReadSome(h, 3000);
  }
  got += ReadRest(h);
  EXPECT_EQ(got, data);
  EXPECT_EQ(DYXSubFileSize(h), 20000);
  DYXSubFileClose(h);
}

struct WriterCase {
  int32_t mode;
  const char *before;  // what the sub-file holds when the handle opens
  const char *after;   // "abc" written, the job moved, "def" written
};

TEST_F(SpoolHandles, WriterIsReopenedWithoutTruncatingWhatItWrote) {
  const WriterCase cases[] = {
      {S_FILE_CREATE, "old contents", "abcdef"},    {S_FILE_CREATE_RW, "old contents", "abcdef"},
      {S_FILE_OPEN_RW, "0123456789", "abcdef6789"}, {S_FILE_OPEN_WRITE, "0123456789", "abcdef6789"},
      {S_FILE_APPEND, "log:", "log:abcdef"},
  };
  for (const WriterCase &c : cases) {
    SCOPED_TRACE(c.mode);
    const int32_t job = SpooledJob(1, {c.before});
    DYXFileHandle *h = DYXSubFileOpen(job, 0, c.mode);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(DYXSubFileWrite(h, "abc", 3), 3);
    ASSERT_EQ(DYXAppendJob(job, 2, 0), 0);
    EXPECT_EQ(DYXSubFileWrite(h, "def", 3), 3);
    DYXSubFileClose(h);
    EXPECT_EQ(SubFileBytes(job, 0), c.after);
  }
}

TEST_F(SpoolHandles, HandleOfAnArrivingJobIsReopenedUnderTheSubmittedName) {
  const int32_t job = DYXCreateJob(1, 3);
  const std::string temp = SubFileName(job, 0);
  ASSERT_NE(temp.find(".TMP"), std::string::npos);
  DYXFileHandle *h = DYXSubFileOpen(job, 0, S_FILE_CREATE);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DYXSubFileWrite(h, "abc", 3), 3);
  DYXSubFileFlush(h);
  ASSERT_EQ(DYXSubmitSubFile(temp.c_str(), job, 0), 0);
  ASSERT_EQ(DYXAppendJob(job, 1, 0), 0);
  EXPECT_EQ(DYXSubFileWrite(h, "def", 3), 3);
  DYXSubFileClose(h);
  EXPECT_NE(SubFileName(job, 0).find(".SPL"), std::string::npos);
  EXPECT_EQ(SubFileBytes(job, 0), "abcdef");
  EXPECT_FALSE(Exists(temp));
}

TEST_F(SpoolHandles, TwoHandlesOnOneSubFileAreParkedTogetherAndKeepTheirOwnPlaces) {
  const std::string data = Pattern(9000);
  const int32_t job = SpooledJob(1, {data});
  DYXFileHandle *a = DYXSubFileOpen(job, 0, S_FILE_READ);
  DYXFileHandle *b = DYXSubFileOpen(job, 0, S_FILE_READ);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ReadSome(a, 100), data.substr(0, 100));
  EXPECT_EQ(ReadSome(b, 5000), data.substr(0, 5000));

  Local_DYXLockJobForMove(job);
  EXPECT_FALSE(ReadsOn(a));
  EXPECT_FALSE(ReadsOn(b));
  Local_DYXUnlockJobForMove(job);

  // The shared semaphore was taken twice and given twice: another task's I/O
  // is not kept waiting.
  auto other = std::async(std::launch::async, [&] { return ReadRest(b); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(other.get(), data.substr(5000));
  EXPECT_EQ(ReadRest(a), data.substr(100));
  DYXSubFileClose(a);
  DYXSubFileClose(b);
}

TEST_F(SpoolHandles, PointerJobsHandleFollowsItsRealJob) {
  const std::string data = Pattern(6000);
  const int32_t real = SpooledJob(1, {data});
  int32_t pointer = -1;
  ASSERT_EQ(DYXDupInsertJob(real, 2, 0, &pointer), 0);
  DYXFileHandle *h = DYXSubFileOpen(pointer, 0, S_FILE_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ReadSome(h, 1000), data.substr(0, 1000)) << "the real job's data";

  Local_DYXLockJobForMove(pointer);
  EXPECT_TRUE(ReadsOn(h)) << "a change of the pointer job itself leaves it open";
  Local_DYXUnlockJobForMove(pointer);
  Local_DYXLockJobForMove(real);
  EXPECT_FALSE(ReadsOn(h)) << "a change of the real job parks it";
  Local_DYXUnlockJobForMove(real);

  ASSERT_EQ(DYXAppendJob(real, 2, 0), 0);
  ASSERT_EQ(DYXAppendJob(pointer, 1, 0), 0);
  EXPECT_EQ(ReadRest(h), data.substr(1000));
  DYXSubFileClose(h);
}

TEST_F(SpoolHandles, PlainHandleIsNeverTouchedByAChangeOfAJob) {
  const int32_t job = SpooledJob(1, {"data"});
  dyxtest::WriteHostFile(Host("/scsi0/tmp/plain"), "plain bytes");
  DYXFileHandle *h = DYXNamedFileOpen("/scsi0/tmp/plain", S_FILE_READ);
  ASSERT_NE(h, nullptr);
  for (int32_t j : {job, -1, 0}) {
    Local_DYXLockJobForMove(j);
    EXPECT_TRUE(ReadsOn(h)) << "job " << j;
    Local_DYXUnlockJobForMove(j);
  }
  ASSERT_EQ(DYXDestroyJob(job), 0);
  EXPECT_EQ(ReadRest(h), "plain bytes");
  DYXSubFileClose(h);
}

// Every way a job goes: a handle on its data stays closed, also once its
// number belongs to a new job that moves.
struct DestroyCase {
  const char *name;
  void (*destroy)(int32_t job);
};

TEST_F(SpoolHandles, HandleOfADestroyedJobStaysClosedAndFailsCleanly) {
  const DestroyCase cases[] = {
      {"DYXDestroyJob", [](int32_t job) { EXPECT_EQ(DYXDestroyJob(job), 0); }},
      {"clearing its queue", [](int32_t) { DYXDeleteJobsInQueue(1); }},
      {"the printed queue's limit",
       [](int32_t job) {
         ASSERT_EQ(DYXAppendJob(job, 4, 0), 0);
         for (int i = 0; i < 6; ++i) DYXAppendJob(DYXCreateJob(4, 3), 4, 0);
       }},
  };
  for (const DestroyCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t job = SpooledJob(1, {Pattern(5000)});
    DYXFileHandle *h = DYXSubFileOpen(job, 0, S_FILE_OPEN_RW);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ReadSome(h, 10).size(), 10u);
    c.destroy(job);
    DYXJobRecord r;
    ASSERT_EQ(DYXReadJobRecord(job, &r), 0);
    ASSERT_EQ(r.JobState, DYX_STATE_UNUSED);

    char line[64];
    EXPECT_EQ(DYXSubFileRead(h, line, 10), -1);
    EXPECT_EQ(DYXSubFileWrite(h, "x", 1), -1);
    EXPECT_EQ(DYXSubFileGets(h, line, sizeof line), nullptr);
    EXPECT_EQ(DYXSubFileSize(h), -1);
    EXPECT_EQ(DYXSubFileSeek(h, 0, 0), -1);
    DYXSubFileFlush(h);

    // The number comes round again: the new job's moves never reopen the old
    // handle on the new job's data.
    DYXJobRecord fresh = dyxtest::MakeRecord(job, DYX_STATE_INCOMING, 1);
    fresh.SourceID = 3;
    ASSERT_EQ(DYXWriteJobRecord(job, &fresh), 0);
    Spool(job, 0, "the next job's data");
    ASSERT_EQ(DYXAppendJob(job, 2, 0), 0);
    EXPECT_EQ(DYXSubFileRead(h, line, 10), -1);
    EXPECT_EQ(DYXSubFileWrite(h, "x", 1), -1);
    DYXSubFileClose(h);
    EXPECT_EQ(SubFileBytes(job, 0), "the next job's data");
    ASSERT_EQ(DYXDestroyJob(job), 0);
  }
}

TEST_F(SpoolHandles, HandleOfADestroyedPointerJobIsClosedWhileItsRealJobLivesOn) {
  const std::string data = Pattern(3000);
  const int32_t real = SpooledJob(1, {data});
  int32_t pointer = -1;
  ASSERT_EQ(DYXDupInsertJob(real, 2, 0, &pointer), 0);
  DYXFileHandle *viaPointer = DYXSubFileOpen(pointer, 0, S_FILE_READ);
  DYXFileHandle *viaReal = DYXSubFileOpen(real, 0, S_FILE_READ);
  ASSERT_NE(viaPointer, nullptr);
  ASSERT_NE(viaReal, nullptr);
  ASSERT_EQ(DYXDestroyJob(pointer), 0);
  EXPECT_EQ(DYXSubFileRead(viaPointer, nullptr, 0), -1);
  EXPECT_EQ(ReadRest(viaReal), data);
  DYXSubFileClose(viaPointer);
  DYXSubFileClose(viaReal);
}

TEST_F(SpoolHandles, ClosedAndForeignHandlesAreRefused) {
  const int32_t job = SpooledJob(1, {"line one\nline two\n"});
  char buffer[32];
  // NULL, and a pointer the library never handed out.
  DYXFileHandle *foreign = reinterpret_cast<DYXFileHandle *>(buffer);
  for (DYXFileHandle *h : {static_cast<DYXFileHandle *>(nullptr), foreign}) {
    EXPECT_EQ(DYXSubFileRead(h, buffer, 4), -1);
    EXPECT_EQ(DYXSubFileWrite(h, "x", 1), -1);
    EXPECT_EQ(DYXSubFileGets(h, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(DYXSubFileSize(h), -1);
    EXPECT_EQ(DYXSubFileSeek(h, 0, 0), -1);
    DYXSubFileFlush(h);
    DYXSubFileClose(h);
  }

  DYXFileHandle *h = DYXSubFileOpen(job, 0, S_FILE_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(DYXSubFileGets(h, buffer, sizeof buffer), "line one\n");
  DYXSubFileClose(h);
  EXPECT_EQ(DYXSubFileRead(h, buffer, 4), -1) << "closed by its holder";
  EXPECT_EQ(DYXSubFileGets(h, buffer, sizeof buffer), nullptr);
  DYXSubFileClose(h);  // a second close does nothing
  Local_DYXLockJobForMove(job);
  Local_DYXUnlockJobForMove(job);
  EXPECT_EQ(SubFileBytes(job, 0), "line one\nline two\n");
}

TEST_F(SpoolHandles, OpensThatCannotWorkGiveNull) {
  const int32_t job = SpooledJob(1, {"data"});
  const int32_t incoming = DYXCreateJob(1, 3);  // no sub-file yet
  struct {
    int32_t job, index, mode;
  } cases[] = {
      {job, -1, S_FILE_READ},
      {job, 1000, S_FILE_READ},
      {-1, 0, S_FILE_READ},
      {10000, 0, S_FILE_READ},
      {9000, 0, S_FILE_READ},
      {job, 0, 0},
      {job, 0, 7},
      {job, 1, S_FILE_READ},
      {incoming, 0, S_FILE_READ},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.job << " " << c.index << " " << c.mode);
    EXPECT_EQ(DYXSubFileOpen(c.job, c.index, c.mode), nullptr);
  }
  EXPECT_EQ(DYXNamedFileOpen(nullptr, S_FILE_READ), nullptr);
  EXPECT_EQ(DYXNamedFileOpen("", S_FILE_READ), nullptr);
  EXPECT_EQ(DYXNamedFileOpen("/scsi0/tmp/missing", S_FILE_READ), nullptr);
  EXPECT_EQ(SubFileBytes(job, 0), "data");
  EXPECT_FALSE(Exists("/scsi0/spool/lpq/00000/0000???NQ.SPL"));

  DYXShutdown();
  EXPECT_EQ(DYXSubFileOpen(job, 0, S_FILE_READ), nullptr);
}

// DYXNamedFileOpen gives a sub-file handle for exactly the name that the job's
// sub-file has now; every other path, even one that reaches the same file or
// looks like a spool name, is a plain handle. Told apart by what a
// destruction of the job does to it: a sub-file handle is closed, a plain one
// reads on.
struct NamedCase {
  const char *name;
  const char *path;       // {G} the job's group directory, {D} its digits, {J} the job's
                          // four digits, {N} the next group's directory
  const char *placeAlso;  // a file to put there first (empty: none)
  bool subFile;
};

std::string Expand(std::string text, int32_t job) {
  char group[48], groupDigits[16], digits[16], next[48];
  std::snprintf(group, sizeof group, "/scsi0/spool/lpq/%05d", job / 100);
  std::snprintf(groupDigits, sizeof groupDigits, "%05d", job / 100);
  std::snprintf(digits, sizeof digits, "%04d", job);
  std::snprintf(next, sizeof next, "/scsi0/spool/lpq/%05d", job / 100 + 1);
  const std::pair<const char *, const char *> keys[] = {
      {"{G}", group}, {"{D}", groupDigits}, {"{J}", digits}, {"{N}", next}};
  for (const auto &[key, value] : keys)
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 3, value);
  return text;
}

TEST_F(SpoolHandles, NamedOpenRecognisesExactlyTheSubFilesNameNow) {
  const NamedCase cases[] = {
      {"its final name", "{G}/{J}000NQ.SPL", "", true},
      {"its second sub-file", "{G}/{J}001NQ.SPL", "", true},
      {"through a dot", "{G}/./{J}000NQ.SPL", "", false},
      {"through ..", "{G}/../{D}/{J}000NQ.SPL", "", false},
      {"a doubled slash", "{G}//{J}000NQ.SPL", "", false},
      {"another source letter", "{G}/{J}000CQ.SPL", "{G}/{J}000CQ.SPL", false},
      {"a sub-directory's kind", "{G}/{J}000ND.SPL", "{G}/{J}000ND.SPL", false},
      {"lower case", "{G}/{J}000NQ.spl", "{G}/{J}000NQ.spl", false},
      {"the temporary name of a submitted file", "{G}/{J}000NQ.TMP", "{G}/{J}000NQ.TMP", false},
      {"a name with more after it", "{G}/{J}000NQ.SPLX", "{G}/{J}000NQ.SPLX", false},
      {"another group's directory", "{N}/{J}000NQ.SPL", "{N}/{J}000NQ.SPL", false},
  };
  for (const NamedCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t job = SpooledJob(1, {"sub-file zero", "sub-file one"});
    const std::string path = Expand(c.path, job), also = Expand(c.placeAlso, job);
    if (!also.empty()) dyxtest::WriteHostFile(Host(also), "look-alike");
    DYXFileHandle *h = DYXNamedFileOpen(path.c_str(), S_FILE_READ);
    ASSERT_NE(h, nullptr) << path;
    ASSERT_EQ(ReadSome(h, 4).size(), 4u);
    ASSERT_EQ(DYXDestroyJob(job), 0);
    char buffer[4];
    EXPECT_EQ(DYXSubFileRead(h, buffer, 4) == -1, c.subFile) << path;
    DYXSubFileClose(h);
    if (!also.empty()) std::filesystem::remove(Host(also));
  }
}

TEST_F(SpoolHandles, NamedOpenOfAnArrivingJobsTemporaryNameIsItsSubFile) {
  const int32_t job = DYXCreateJob(1, 3);
  const std::string temp = SubFileName(job, 0);
  DYXFileHandle *h = DYXNamedFileOpen(temp.c_str(), S_FILE_CREATE);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DYXSubFileWrite(h, "abc", 3), 3);
  DYXSubFileFlush(h);
  ASSERT_EQ(DYXSubmitSubFile(temp.c_str(), job, 0), 0);
  ASSERT_EQ(DYXAppendJob(job, 1, 0), 0);
  EXPECT_EQ(DYXSubFileWrite(h, "def", 3), 3) << "reopened under the final name";
  DYXSubFileClose(h);
  EXPECT_EQ(SubFileBytes(job, 0), "abcdef");
}

TEST_F(SpoolHandles, NamedOpenOfAPointerJobsOwnMarkerIsPlain) {
  const int32_t real = SpooledJob(1, {"real data"});
  int32_t pointer = -1;
  ASSERT_EQ(DYXDupInsertJob(real, 2, 0, &pointer), 0);
  char marker[64];
  std::snprintf(marker, sizeof marker, "/scsi0/spool/lpq/%05d/%04d000NQ.SPL", pointer / 100,
                pointer);
  ASSERT_TRUE(Exists(marker));
  DYXFileHandle *h = DYXNamedFileOpen(marker, S_FILE_READ);
  ASSERT_NE(h, nullptr);
  Local_DYXLockJobForMove(real);
  EXPECT_TRUE(ReadsOn(h)) << "not the pointer job's sub-file 0, which is the real job's";
  Local_DYXUnlockJobForMove(real);
  EXPECT_EQ(ReadRest(h).substr(0, 23), "Job duplicated from job");
  DYXSubFileClose(h);
}

}  // namespace
