/*
 * Runs the three calls that attach data to an existing print job, DYXSubmitSubFile,
 * DYXSubmitSubDir and DYXAddReferenceLine, against files on the host and the job's record. The
 * fixtures create the directories these calls rename or write into, and a test stores a record,
 * touches a file, makes the call and then looks at both the files and the record. Success must
 * move the entry and raise the record's totals together, while a refusal must leave both alone.
 * Sub-directories depend on earlier sub-files, because their index is checked against the record's
 * FileCount. The reference list works from the job number alone and needs no record.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <cstring>
#include <string>

#include "spool_fixture.h"

namespace {

namespace fs = std::filesystem;
using spooltest::SpoolTest;

// The group directory is the job number divided by 100, padded to five digits: 1234 gives 00012
// and 4321 gives 00043. In the file names below, 1234 is the job, 000 the sub-file index and N the
// source letter; sub-directories end in D where files have Q.
constexpr const char *kGroup = "/scsi0/spool/lpq/00012/";
constexpr const char *kTemp0 = "/scsi0/spool/lpq/00012/1234000NQ.TMP";
constexpr const char *kFinal0 = "/scsi0/spool/lpq/00012/1234000NQ.SPL";

class SpoolSubmit : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    MakeDir(kGroup);
  }
  // Job 1234 from the network (source letter N), still arriving.
  DYXJobRecord Arriving(int64_t size64 = 0, int32_t fileCount = 0) {
    // Storing the record again replaces the previous one, so a test can call this repeatedly to
    // put job 1234 back to known totals.
    DYXJobRecord r = dyxtest::MakeRecord(1234, DYX_STATE_INCOMING);
    r.SourceID = 3;
    r.FileCount = fileCount;
    r.JobSize64 = size64;
    // Keeps the starting record consistent: the 32-bit size holds the 64-bit one up to 2147483647
    // and stays there beyond it, so 2999999990 is stored as 2147483647.
    r.JobSize = size64 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size64);
    PutRecord(r);
    return r;
  }
};

TEST_F(SpoolSubmit, TemporaryFileBecomesTheFinalSubFile) {
  Arriving();
  char temp[DYX_PATH_MAX];
  ASSERT_STREQ(DYXGetTempPath(1234, 0, temp), kTemp0);
  Touch(temp, "%!PS-Adobe");
  EXPECT_EQ(DYXSubmitSubFile(temp, 1234, 0), 0);
  EXPECT_FALSE(Exists(kTemp0));
  EXPECT_EQ(Contents(kFinal0), "%!PS-Adobe");
  const DYXJobRecord r = Record(1234);
  EXPECT_EQ(r.FileCount, 1);
  EXPECT_EQ(r.JobSize, 10);
  EXPECT_EQ(r.JobSize64, 10);
}

TEST_F(SpoolSubmit, FileAlreadyUnderItsFinalNameIsCountedWithoutARename) {
  // Starting from one file and 100 bytes shows that the call adds to the totals and does not
  // recompute them: five more bytes give 2 files and 105.
  Arriving(100, 1);
  Touch("/scsi0/spool/lpq/00012/1234001NQ.SPL", "12345");
  EXPECT_EQ(DYXSubmitSubFile("/scsi0/spool/lpq/00012/1234001NQ.SPL", 1234, 1), 0);
  EXPECT_EQ(Contents("/scsi0/spool/lpq/00012/1234001NQ.SPL"), "12345");
  const DYXJobRecord r = Record(1234);
  EXPECT_EQ(r.FileCount, 2);
  EXPECT_EQ(r.JobSize64, 105);
}

TEST_F(SpoolSubmit, FileFromAnywhereIsMovedUnderTheJobsOwnName) {
  // Source letter from the job's own SourceID; a pointer job's RealJobNumber is not followed.
  DYXJobRecord real = PutJob(57, DYX_STATE_QUEUED, 3);
  // Job 1299 also falls into group 00012, so the directory made in SetUp serves it. Its name must
  // carry its own number and letter C; following the link to job 57 would change the name or that
  // job's record.
  PutJob(1299, DYX_STATE_INCOMING, 1, 57);
  Touch("/scsi0/tmp/received.bin", "abc");
  EXPECT_EQ(DYXSubmitSubFile("/scsi0/tmp/received.bin", 1299, 42), 0);
  EXPECT_FALSE(Exists("/scsi0/tmp/received.bin"));
  EXPECT_EQ(Contents("/scsi0/spool/lpq/00012/1299042CQ.SPL"), "abc");
  EXPECT_EQ(Record(1299).FileCount, 1);
  EXPECT_TRUE(dyx::SameBytes(Record(57), real)) << "the real job is not touched";
}

struct SizeCase {
  int64_t before, added, total;
  int32_t size32;
};

TEST_F(SpoolSubmit, TheThirtyTwoBitSizeSaturates) {
  // The second case lands exactly on the largest 32-bit value, and the third passes it by one:
  // 2147483640 + 8 = 2147483648, which only the 64-bit total can hold. In the last case the 32-bit
  // size is already at its limit before the call.
  const SizeCase cases[] = {
      {0, 7, 7, 7},
      {2147483640, 7, 2147483647, 2147483647},
      {2147483640, 8, 2147483648, 2147483647},
      {2999999990, 10, 3000000000, 2147483647},
  };
  for (const auto &c : cases) {
    // Without this reset each round would add to the total left by the round before.
    Arriving(c.before);
    Touch(kTemp0, std::string(static_cast<size_t>(c.added), 'x'));
    ASSERT_EQ(DYXSubmitSubFile(kTemp0, 1234, 0), 0);
    const DYXJobRecord r = Record(1234);
    EXPECT_EQ(r.JobSize64, c.total) << c.before << " + " << c.added;
    EXPECT_EQ(r.JobSize, c.size32) << c.before << " + " << c.added;
  }
}

TEST_F(SpoolSubmit, SameIndexTwiceCountsTwice) {
  Arriving();
  Touch(kTemp0, "1234");
  ASSERT_EQ(DYXSubmitSubFile(kTemp0, 1234, 0), 0);
  Touch(kTemp0, "123456");
  ASSERT_EQ(DYXSubmitSubFile(kTemp0, 1234, 0), 0);
  const DYXJobRecord r = Record(1234);
  // The totals count submissions, not files on disk: 4 + 6 bytes give 10, although only the
  // six-byte file remains.
  EXPECT_EQ(r.FileCount, 2);
  EXPECT_EQ(r.JobSize64, 10);
  EXPECT_EQ(Contents(kFinal0), "123456") << "the second file replaced the first";
}

TEST_F(SpoolSubmit, AnEntryWithoutASizeIsCountedAndNotSized) {
  Arriving(50, 0);
  // The entry submitted as a sub-file is itself a directory. It is renamed whole to the Q name and
  // counted, but the eight bytes inside it are not added to the size.
  MakeDir("/scsi0/tmp/part");
  Touch("/scsi0/tmp/part/page1", "xxxxxxxx");
  EXPECT_EQ(DYXSubmitSubFile("/scsi0/tmp/part", 1234, 0), 0);
  EXPECT_EQ(Contents("/scsi0/spool/lpq/00012/1234000NQ.SPL/page1"), "xxxxxxxx");
  const DYXJobRecord r = Record(1234);
  EXPECT_EQ(r.FileCount, 1);
  EXPECT_EQ(r.JobSize64, 50);
  EXPECT_EQ(r.JobSize, 50);
}

// Each refusal leaves the file where it was and the record as it was.
struct RefusalCase {
  const char *what;
  const char *path;
  int32_t job, index, result;
};

TEST_F(SpoolSubmit, RefusalsChangeNothing) {
  const DYXJobRecord before = Arriving(10, 3);
  // This file has to survive every refusal, since most of the cases submit it again.
  Touch(kTemp0, "data");
  const RefusalCase cases[] = {
      {"missing file", "/scsi0/spool/lpq/00012/1234009NQ.TMP", 1234, 9, DYX_E_DIR},
      {"null path", nullptr, 1234, 0, DYX_E_PARAM},
      {"index above 999", kTemp0, 1234, 1000, DYX_E_PARAM},
      {"negative index", kTemp0, 1234, -1, DYX_E_PARAM},
      {"no such job", kTemp0, 1235, 0, DYX_E_JOB_NOT_FOUND},
      {"job number too large", kTemp0, 10000, 0, DYX_E_PARAM},
      {"negative job number", kTemp0, -1, 0, DYX_E_PARAM},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DYXSubmitSubFile(c.path, c.job, c.index), c.result) << c.what;
    EXPECT_EQ(Contents(kTemp0), "data") << c.what;
    EXPECT_TRUE(dyx::SameBytes(Record(1234), before)) << c.what;
  }
  // The one entry expected is the temporary file. Counting entries also catches a rename to a name
  // that no case checks for, such as one built from index 1000.
  EXPECT_EQ(std::distance(fs::directory_iterator(Host(kGroup)), fs::directory_iterator()), 1)
      << "nothing was renamed into the group directory";
}

TEST_F(SpoolSubmit, FailedRenameIsDirErrAndTheRecordStaysUnchanged) {
  const DYXJobRecord before = PutJob(4321, DYX_STATE_INCOMING);  // group 00043 does not exist
  Touch("/scsi0/tmp/data", "data");
  EXPECT_EQ(DYXSubmitSubFile("/scsi0/tmp/data", 4321, 0), DYX_E_DIR);
  EXPECT_EQ(Contents("/scsi0/tmp/data"), "data");
  EXPECT_TRUE(dyx::SameBytes(Record(4321), before));
}

TEST_F(SpoolSubmit, AfterShutDownNothingIsSubmitted) {
  // A count of 1 makes index 0 valid for the directory call below, so the shutdown is what refuses
  // it and not the index check.
  const DYXJobRecord before = Arriving(0, 1);
  Touch(kTemp0, "data");
  MakeDir("/scsi0/tmp/dir");
  // With the directory present the reference list could be created, so its absence afterwards
  // shows that the call stopped before writing.
  MakeDir("/scsi0/spool/jobconf");
  DYXShutdown();
  EXPECT_EQ(DYXSubmitSubFile(kTemp0, 1234, 0), DYX_E_SHUT_DOWN);
  EXPECT_EQ(DYXSubmitSubDir("/scsi0/tmp/dir", 1234, 0, 10), DYX_E_SHUT_DOWN);
  EXPECT_EQ(DYXAddReferenceLine(1234, kTemp0), DYX_E_SHUT_DOWN);
  EXPECT_TRUE(Exists(kTemp0));
  EXPECT_TRUE(Exists("/scsi0/tmp/dir"));
  EXPECT_FALSE(Exists("/scsi0/spool/jobconf/job1234.ext_rfrns"));
  // The library is shut down by now, so the record is taken straight from the record file on the
  // host.
  DYXJobRecord inFile;
  ASSERT_TRUE(dyxtest::RecordInFile(dyxtest::ReadHostFile(RecordFile()), 1234, inFile));
  EXPECT_TRUE(dyx::SameBytes(inFile, before));
}

// ---- sub-directories ----------------------------------------------------------------

class SpoolSubmitDir : public SpoolSubmit {};

TEST_F(SpoolSubmitDir, DirectoryOfASubmittedSubFileGetsItsDName) {
  Arriving(100, 1);
  MakeDir("/scsi0/tmp/tiles");
  Touch("/scsi0/tmp/tiles/t0", "tile");
  EXPECT_EQ(DYXSubmitSubDir("/scsi0/tmp/tiles", 1234, 0, 4000), 0);
  EXPECT_FALSE(Exists("/scsi0/tmp/tiles"));
  EXPECT_EQ(Contents("/scsi0/spool/lpq/00012/1234000ND.SPL/t0"), "tile");
  const DYXJobRecord r = Record(1234);
  EXPECT_EQ(r.FileCount, 1) << "a directory is not a sub-file";
  EXPECT_EQ(r.JobSize64, 4100) << "the caller's size, not the contents'";
  EXPECT_EQ(r.JobSize, 4100);
}

TEST_F(SpoolSubmitDir, IndexMustBeBelowTheSubFileCount) {
  // An index equal to the count is already refused: with one sub-file, only index 0 has a file the
  // directory can belong to.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {2, 5}};  // {FileCount, index}
  MakeDir("/scsi0/tmp/dir");
  for (const auto &[count, index] : cases) {
    const DYXJobRecord before = Arriving(0, count);
    EXPECT_EQ(DYXSubmitSubDir("/scsi0/tmp/dir", 1234, index, 10), DYX_E_DIR)
        << "FileCount " << count << ", index " << index;
    EXPECT_TRUE(Exists("/scsi0/tmp/dir"));
    EXPECT_TRUE(dyx::SameBytes(Record(1234), before));
  }
  Arriving(0, 3);
  EXPECT_EQ(DYXSubmitSubDir("/scsi0/tmp/dir", 1234, 2, 10), 0);
  EXPECT_TRUE(Exists("/scsi0/spool/lpq/00012/1234002ND.SPL"));
}

TEST_F(SpoolSubmitDir, SizeSaturatesAndAFinalNameIsKept) {
  // The sum 2147483000 + 1000 passes the 32-bit limit by 353, so the two size fields must differ
  // afterwards.
  Arriving(2147483000, 1);
  MakeDir("/scsi0/spool/lpq/00012/1234000ND.SPL");
  EXPECT_EQ(DYXSubmitSubDir("/scsi0/spool/lpq/00012/1234000ND.SPL", 1234, 0, 1000), 0);
  EXPECT_TRUE(Exists("/scsi0/spool/lpq/00012/1234000ND.SPL"));
  const DYXJobRecord r = Record(1234);
  EXPECT_EQ(r.JobSize64, 2147484000);
  EXPECT_EQ(r.JobSize, 2147483647);
}

TEST_F(SpoolSubmitDir, RefusalsChangeNothing) {
  // Three sub-files make index 0 valid, leaving each case one reason to fail. Index 1000 is also
  // beyond the count, yet gives DYX_E_PARAM and not DYX_E_DIR, so the range check comes before the
  // count check.
  const DYXJobRecord before = Arriving(10, 3);
  MakeDir("/scsi0/tmp/dir");
  const RefusalCase cases[] = {
      {"missing directory", "/scsi0/tmp/none", 1234, 0, DYX_E_DIR},
      {"null path", nullptr, 1234, 0, DYX_E_PARAM},
      {"index above 999", "/scsi0/tmp/dir", 1234, 1000, DYX_E_PARAM},
      {"negative index", "/scsi0/tmp/dir", 1234, -1, DYX_E_PARAM},
      {"no such job", "/scsi0/tmp/dir", 1235, 0, DYX_E_JOB_NOT_FOUND},
      {"job number too large", "/scsi0/tmp/dir", 10000, 0, DYX_E_PARAM},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DYXSubmitSubDir(c.path, c.job, c.index, 5), c.result) << c.what;
    EXPECT_TRUE(Exists("/scsi0/tmp/dir")) << c.what;
    EXPECT_TRUE(dyx::SameBytes(Record(1234), before)) << c.what;
  }
  // Adding a negative size would lower the job's total, so it is refused before the directory is
  // moved.
  for (int64_t size : {int64_t{-1}, int64_t{-5000}, INT64_MIN}) {
    EXPECT_EQ(DYXSubmitSubDir("/scsi0/tmp/dir", 1234, 0, size), DYX_E_PARAM) << size;
    EXPECT_TRUE(Exists("/scsi0/tmp/dir")) << "negative size " << size;
    EXPECT_TRUE(dyx::SameBytes(Record(1234), before)) << "negative size " << size;
  }
  const DYXJobRecord elsewhere = PutJob(4321, DYX_STATE_INCOMING);  // no group directory 00043
  DYXJobRecord r = elsewhere;
  // Lets index 0 pass the count check, so that the call gets as far as the rename.
  r.FileCount = 1;
  PutRecord(r);
  EXPECT_EQ(DYXSubmitSubDir("/scsi0/tmp/dir", 4321, 0, 5), DYX_E_DIR) << "rename fails";
  EXPECT_TRUE(Exists("/scsi0/tmp/dir"));
  EXPECT_EQ(Record(4321).JobSize64, 0);
}

// ---- the external reference list ------------------------------------------------------

class SpoolReference : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    MakeDir("/scsi0/spool/jobconf");
  }
  static constexpr const char *kList = "/scsi0/spool/jobconf/job7.ext_rfrns";
};

TEST_F(SpoolReference, PathsAreSeparatedByCarriageReturnAndLineFeed) {
  Touch("/scsi0/web/upload.pdf");
  MakeDir("/scsi0/web/pages");
  EXPECT_EQ(DYXAddReferenceLine(7, "/scsi0/web/upload.pdf"), 0);
  // The separator is written ahead of each later path, so the list never ends in a line end.
  // Repeated paths are kept, and a trailing slash is stored as given.
  EXPECT_EQ(Contents(kList), "/scsi0/web/upload.pdf") << "the first path stands alone";
  EXPECT_EQ(DYXAddReferenceLine(7, "/scsi0/web/pages/"), 0);
  EXPECT_EQ(DYXAddReferenceLine(7, "/scsi0/web/upload.pdf"), 0);
  EXPECT_EQ(Contents(kList),
            "/scsi0/web/upload.pdf\r\n/scsi0/web/pages/\r\n/scsi0/web/upload.pdf");
}

TEST_F(SpoolReference, TheJobIsNeitherCheckedNorRead) {
  Touch("/scsi0/web/a");
  EXPECT_EQ(DYXAddReferenceLine(7, "/scsi0/web/a"), 0) << "job 7 has no record";
  // The number goes into the list's file name with its sign, giving job-3.
  EXPECT_EQ(DYXAddReferenceLine(-3, "/scsi0/web/a"), 0);
  EXPECT_EQ(Contents("/scsi0/spool/jobconf/job-3.ext_rfrns"), "/scsi0/web/a");
}

TEST_F(SpoolReference, RefusedPathsLeaveTheListAlone) {
  // Host files whose names hold a line end exist, so only the check can refuse them.
  Touch("/scsi0/web/a\nb");
  Touch("/scsi0/web/a\rb");
  Touch("/scsi0/web/x");
  // The longest path that removal reads back whole is 257 characters.
  const std::string dir = "/scsi0/web/" + std::string(200, 'd') + "/";
  // The directory part has 11 + 200 + 1 = 212 characters, so 45 more reach 257. Splitting the
  // length over two names keeps each one short enough for the host's file system.
  const std::string longest = dir + std::string(257 - dir.size(), 'f');
  const std::string tooLong = longest + "g";
  Touch(longest);
  // The file exists, so its length is the reason for refusal and not a missing path.
  Touch(tooLong);
  // A list that already holds one path shows both unwanted appends and accidental truncation.
  ASSERT_EQ(DYXAddReferenceLine(7, "/scsi0/web/x"), 0);
  const struct {
    const char *what;
    const char *path;
  } cases[] = {
      {"missing path", "/scsi0/web/none"},
      {"null path", nullptr},
      {"line feed", "/scsi0/web/a\nb"},
      {"carriage return", "/scsi0/web/a\rb"},
      {"a second path smuggled in", "/scsi0/web/x\r\n/scsi0/spool"},
      {"longer than a list line", tooLong.c_str()},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DYXAddReferenceLine(7, c.path), DYX_E_PARAM) << c.what;
    EXPECT_EQ(Contents(kList), "/scsi0/web/x") << c.what;
  }
  EXPECT_EQ(DYXAddReferenceLine(7, longest.c_str()), 0);
  EXPECT_EQ(Contents(kList), "/scsi0/web/x\r\n" + longest);
}

TEST_F(SpoolReference, ListThatCannotBeCreatedIsParamErr) {
  // The path added below does exist, so the error comes from the list itself; the call does not
  // create the missing directory.
  fs::remove_all(Host("/scsi0/spool/jobconf"));
  Touch("/scsi0/web/a");
  EXPECT_EQ(DYXAddReferenceLine(7, "/scsi0/web/a"), DYX_E_PARAM);
  EXPECT_FALSE(Exists(kList));
}

}  // namespace
