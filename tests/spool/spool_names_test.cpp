/*
 * Pins down how spool names are built, read back and handed to callers. The first group of tests
 * works on plain numbers and strings: a name is job, index, source letter, kind letter and
 * extension, placed in a directory shared by a hundred jobs. The second group stores job records
 * first, because there the source letter, the job's state and its link to a real job decide the
 * name. Calls that fill a caller's buffer are given stale text beforehand, so that an empty answer
 * is seen to be written and not just left over. The last tests open sub-files through the resolved
 * names.
 */
#include "spool/spool_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/frame.h"
#include "spool_fixture.h"

namespace {

namespace fs = std::filesystem;
using spooltest::SpoolTest;
using spooltest::Text;

// ---- names built and taken apart (no job records involved) ------------------

struct ConstructCase {
  // Source and kind are character codes kept as integers, which leaves negative values free to
  // mean "any": a negative piece is built as question marks, as many as the piece is wide.
  int32_t job, index, source, kind, extension;
  const char *name;
};

TEST(SpoolNameFormat, ConstructBuildsThePiecesInOrder) {
  const ConstructCase cases[] = {
      {0, 0, 'N', 'Q', DYX_EXT_SPL, "0000000NQ.SPL"},
      {9999, 999, 'U', 'Q', DYX_EXT_TMP, "9999999UQ.TMP"},
      {1234, 3, 'N', 'D', DYX_EXT_SPL, "1234003ND.SPL"},
      {57, 12, 'C', 'Q', DYX_EXT_ANY, "0057012CQ.*"},
      {1234, -1, 'N', 'Q', DYX_EXT_SPL, "1234???NQ.SPL"},
      {-1, 5, 'A', 'Q', DYX_EXT_ANY3, "????005AQ.???"},
      {1234, -1, -1, -1, DYX_EXT_ANY, "1234?????.*"},
      {-1, -1, -1, -1, DYX_EXT_ANY, "?????????.*"},
      {-1, -1, -1, -1, DYX_EXT_ANY3, "?????????.???"},
      {-7, -1000, -2, -3, DYX_EXT_ANY, "?????????.*"},
      // Numbers wider than their field widen the name, as "%04d"/"%03d" do.
      {10000, 1000, 'N', 'Q', DYX_EXT_SPL, "100001000NQ.SPL"},
      {123456, 7, 'L', 'Q', DYX_EXT_SPL, "123456007LQ.SPL"},
  };
  for (const auto &c : cases) {
    char out[DYX_PATH_MAX];
    // The filler makes a write past the terminating zero visible. "0000000NQ.SPL" has 13
    // characters, so the zero is at 13 and the byte at 14 must still be 'x'.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(Local_DYXConstructFileName(out, 0, c.job, c.index, c.source, c.kind, c.extension),
              out);
    EXPECT_STREQ(out, c.name) << c.job << "/" << c.index;
    EXPECT_EQ(out[std::strlen(c.name) + 1], 'x') << "nothing is written after the name";
  }
}

TEST(SpoolNameFormat, ConstructIgnoresTheQueueAndWritesWhereItIsTold) {
  char path[DYX_PATH_MAX] = "/scsi0/spool/lpq/00012/";
  char *end = path + std::strlen(path);
  // The builder writes at the pointer it gets, so a name can be put straight behind a directory
  // already in the buffer. Queue 7 here and queue -5 below yield the same name.
  EXPECT_EQ(Local_DYXConstructFileName(end, 7, 1234, 0, 'N', 'Q', DYX_EXT_SPL), end);
  EXPECT_STREQ(path, "/scsi0/spool/lpq/00012/1234000NQ.SPL");
  char other[32];
  Local_DYXConstructFileName(other, -5, 1234, 0, 'N', 'Q', DYX_EXT_SPL);
  EXPECT_STREQ(other, end);
  EXPECT_EQ(Local_DYXConstructFileName(nullptr, 0, 1, 1, 'N', 'Q', DYX_EXT_SPL), nullptr);
}

struct DeconstructCase {
  const char *name;
  int32_t job, index, source, kind, extension;
};

TEST(SpoolNameFormat, DeconstructReadsEachPiece) {
  const DeconstructCase cases[] = {
      {"/1234003NQ.SPL", 1234, 3, 'N', 'Q', DYX_EXT_SPL},
      {"/1234003NQ.TMP", 1234, 3, 'N', 'Q', DYX_EXT_TMP},
      {"/????????Q.*", -2, -2, -2, 'Q', DYX_EXT_ANY},
      {"/1234*??*Q.???", 1234, -1, -1, 'Q', DYX_EXT_ANY3},
      {"/****999CD.SPL", -1, 999, 'C', 'D', DYX_EXT_SPL},
      {"/0057000LQ.XYZ", 57, 0, 'L', 'Q', DYX_EXT_ANY},
      {"/0000000\xE9Q.SPL", 0, 0, -23, 'Q', DYX_EXT_SPL},  // a signed character code
  };
  for (const auto &c : cases) {
    // On the heap, so that a read past the name's end would be caught.
    const std::vector<char> name(c.name, c.name + std::strlen(c.name) + 1);
    // The queue starts at 5 because the name carries none: the 0 expected below must have been
    // stored by the call.
    int32_t queue = 5, job = 0, index = 0, source = 0, kind = 0, extension = 0;
    Local_DYXDeconstructFileName(name.data(), &queue, &job, &index, &source, &kind, &extension);
    EXPECT_EQ(queue, 0) << c.name;
    EXPECT_EQ(job, c.job) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_EQ(source, c.source) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(extension, c.extension) << c.name;
  }
}

TEST(SpoolNameFormat, DeconstructUndoesConstruct) {
  for (int32_t job : {0, 99, 100, 4321, 9999}) {
    for (int32_t index : {0, 7, 999}) {
      // The reader expects the slash before the name, so the builder writes from the second
      // character on. Queue 3 is lost on the way, and q is therefore not compared.
      char path[32] = "/";
      Local_DYXConstructFileName(path + 1, 3, job, index, 'D', 'Q', DYX_EXT_TMP);
      int32_t q, j, i, s, k, e;
      Local_DYXDeconstructFileName(path, &q, &j, &i, &s, &k, &e);
      EXPECT_EQ(j, job) << path;
      EXPECT_EQ(i, index) << path;
      EXPECT_EQ(s, 'D') << path;
      EXPECT_EQ(k, 'Q') << path;
      EXPECT_EQ(e, DYX_EXT_TMP) << path;
    }
  }
}

// Names that end too early still set the queue to 0 and the extension to DYX_EXT_ANY. What the
// other outputs hold is not promised here.
TEST(SpoolNameFormat, DeconstructOfBadInputDoesNotCrash) {
  for (const char *text : {"", "/", "/12", "/1234003"}) {
    const std::vector<char> name(text, text + std::strlen(text) + 1);
    int32_t q = 9, j = 9, i = 9, s = 9, k = 9, e = 9;
    Local_DYXDeconstructFileName(name.data(), &q, &j, &i, &s, &k, &e);
    EXPECT_EQ(q, 0) << '"' << text << '"';
    EXPECT_EQ(e, DYX_EXT_ANY) << '"' << text << '"';
  }
  int32_t q = 9, j = 9, i = 9, s = 9, k = 9, e = 9;
  Local_DYXDeconstructFileName(nullptr, &q, &j, &i, &s, &k, &e);
  // One missing output is enough to refuse the whole call, even though the name itself is well
  // formed; all six variables keep their 9.
  Local_DYXDeconstructFileName("/1234003NQ.SPL", &q, &j, nullptr, &s, &k, &e);
  EXPECT_EQ(std::vector<int32_t>({q, j, i, s, k, e}), std::vector<int32_t>(6, 9))
      << "with an output missing nothing is stored";
}

TEST(SpoolNameFormat, GroupDirectoriesHoldAHundredJobsEach) {
  // The directory is the job number divided by 100, printed with at least five digits: 1234 gives
  // 00012 and 10000000 widens to 100000. Division rounds toward zero, so -150 gives -1, printed as
  // -0001.
  const std::pair<int32_t, const char *> cases[] = {
      {0, "/scsi0/spool/lpq/00000/"},    {99, "/scsi0/spool/lpq/00000/"},
      {100, "/scsi0/spool/lpq/00001/"},  {1234, "/scsi0/spool/lpq/00012/"},
      {9999, "/scsi0/spool/lpq/00099/"}, {10000000, "/scsi0/spool/lpq/100000/"},
      {-150, "/scsi0/spool/lpq/-0001/"},
  };
  for (const auto &[job, dir] : cases) EXPECT_EQ(dyx::GroupDirectory(job), dir) << job;
  EXPECT_EQ(dyx::GroupFile(1234, "DUP.FIL"), "/scsi0/spool/lpq/00012/DUP.FIL");
  // Without a file name the result is the directory with its closing slash.
  EXPECT_EQ(dyx::GroupFile(1234, nullptr), "/scsi0/spool/lpq/00012/");
  EXPECT_EQ(dyx::HistoryFile(1234), "/scsi0/spool/lpq/00012/01234");
  EXPECT_EQ(dyx::HistoryFile(7), "/scsi0/spool/lpq/00000/00007");
}

// The queue is passed but leaves no trace in the path. An index of 1000 no longer fits three
// digits and gives an empty string with length 0, whereas a job number wider than four digits is
// accepted and widens the name.
TEST(SpoolNameFormat, SubFileNameFromFieldsIsTheFullPathOrEmpty) {
  const struct {
    int32_t queue, local, source, index;
    const char *path;
  } cases[] = {
      {3, 1234, 3, 0, "/scsi0/spool/lpq/00012/1234000NQ.SPL"},
      {0, 0, 1, 999, "/scsi0/spool/lpq/00000/0000999CQ.SPL"},
      {7, 9999, 9, 5, "/scsi0/spool/lpq/00099/9999005UQ.SPL"},
      {1, 123456, 2, 0, "/scsi0/spool/lpq/01234/123456000DQ.SPL"},
      {1, 1234, 3, 1000, ""},
  };
  for (const auto &c : cases) {
    char out[dyx::kSpoolPathBytes];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(dyx::SubFileNameOf(out, c.queue, c.local, c.source, c.index), std::strlen(c.path));
    EXPECT_STREQ(out, c.path) << c.local << "/" << c.index;
  }
}

// Every job number and a spread of indices and sources: the name from the
// fields is the group directory and the name that the name builder makes.
TEST(SpoolNameFormat, SubFileNameFromFieldsIsTheBuiltName) {
  for (int32_t local = 0; local < DYX_MAX_JOBS; ++local) {
    // Source -4 has no letter of its own and falls back to 'U'; index 999 is the highest that
    // still gets a name.
    for (const auto &[source, index] : {std::pair{3, 0}, {1, 999}, {0, 7}, {5, 120}, {-4, 0}}) {
      char built[32];
      Local_DYXConstructFileName(built, 1, local, index, dyx::SourceLetter(source),
                                 DYX_KIND_SUBFILE, DYX_EXT_SPL);
      const std::string expected = dyx::GroupDirectory(local) + built;
      char out[dyx::kSpoolPathBytes];
      std::memset(out, 'x', sizeof out);
      // ASSERT ends the test at the first difference, which keeps a broken builder from reporting
      // thousands of jobs.
      ASSERT_EQ(dyx::SubFileNameOf(out, 1, local, source, index), expected.size()) << expected;
      ASSERT_STREQ(out, expected.c_str());
    }
  }
}

TEST(SpoolNameFormat, SourceLetters) {
  const std::pair<int32_t, char> cases[] = {{1, 'C'}, {2, 'D'}, {3, 'N'}, {4, 'A'}, {5, 'L'},
                                            {0, 'U'}, {6, 'U'}, {9, 'U'}, {-1, 'U'}};
  for (const auto &[source, letter] : cases) EXPECT_EQ(dyx::SourceLetter(source), letter) << source;
}

TEST(SpoolNameFormat, QueueDirIsAConstantEmptyStringWithoutTheLibrary) {
  EXPECT_STREQ(DYXGetQueueDir(), "");
  // Comparing two char pointers with EXPECT_EQ compares addresses, so both functions must return
  // the very same string, not just equal text.
  EXPECT_EQ(DYXGetQueueDir(), Local_DYXGetQueueDir());
  EXPECT_EQ(dyx::LibraryLock(), 0) << "no initialisation, no lock";
}

// ---- names of jobs --------------------------------------------------------------

class SpoolNames : public SpoolTest {};

TEST_F(SpoolNames, NamesOfTheJobsOwnRecord) {
  PutJob(0, DYX_STATE_QUEUED, 3);
  PutJob(99, DYX_STATE_QUEUED, 1);
  PutJob(100, DYX_STATE_QUEUED, 2);
  PutJob(9999, DYX_STATE_QUEUED, 9);
  std::string name;
  ASSERT_TRUE(dyx::FinalSubFileName(0, 0, name));
  EXPECT_EQ(name, "/scsi0/spool/lpq/00000/0000000NQ.SPL");
  ASSERT_TRUE(dyx::TemporaryName(9999, 999, name));
  EXPECT_EQ(name, "/scsi0/spool/lpq/00099/9999999UQ.TMP");
  ASSERT_TRUE(dyx::SubDirectoryName(99, 4, name));
  EXPECT_EQ(name, "/scsi0/spool/lpq/00000/0099004CD.SPL");
  ASSERT_TRUE(dyx::FinalSubFileName(100, 4, name));
  EXPECT_EQ(name, "/scsi0/spool/lpq/00001/0100004DQ.SPL");
  ASSERT_TRUE(dyx::FinalSubFileName(0, -1, name));
  EXPECT_EQ(name, "/scsi0/spool/lpq/00000/0000???NQ.SPL");
}

// Job 1235 has no record, and -1 and 10000 lie outside the job numbers. On failure the output
// string must stay as it was, so callers have to look at the returned bool and not at the string.
TEST_F(SpoolNames, NoNameForAnIndexAbove999OrAnUnreadableRecord) {
  PutJob(1234, DYX_STATE_QUEUED);
  const std::pair<int32_t, int32_t> cases[] = {{1234, 1000}, {1234, 99999}, {1235, 0},
                                               {-1, 0},      {10000, 0}};
  for (const auto &[job, index] : cases) {
    std::string name = "unchanged";
    EXPECT_FALSE(dyx::FinalSubFileName(job, index, name)) << job << "/" << index;
    EXPECT_FALSE(dyx::SubDirectoryName(job, index, name)) << job << "/" << index;
    EXPECT_FALSE(dyx::TemporaryName(job, index, name)) << job << "/" << index;
    EXPECT_EQ(name, "unchanged");
  }
}

// Job 5 is linked to job 57, yet its temporary path has its own number and its own letter 'N', not
// 57's 'C'. An unused record still gets a path, unlike with DYXGetSubFileName.
TEST_F(SpoolNames, TempPathIsTheJobsOwnWhateverItsStateOrRealJob) {
  PutJob(57, DYX_STATE_QUEUED, 1);
  PutJob(5, DYX_STATE_QUEUED, 3, 57);
  PutJob(9999, DYX_STATE_UNUSED, 9);
  char buffer[DYX_PATH_MAX];
  EXPECT_EQ(DYXGetTempPath(5, 2, buffer), buffer);
  EXPECT_STREQ(buffer, "/scsi0/spool/lpq/00000/0005002NQ.TMP");
  EXPECT_STREQ(DYXGetTempPath(9999, 999, buffer), "/scsi0/spool/lpq/00099/9999999UQ.TMP");
}

// What a reader is given for a job in each state, with and without the final file.
struct ResolveCase {
  int32_t state;
  bool finalExists;
  const char *name;
};

TEST_F(SpoolNames, SubFileNameFollowsTheStateOfTheData) {
  const char *spl = "/scsi0/spool/lpq/00012/1234003NQ.SPL";
  const char *tmp = "/scsi0/spool/lpq/00012/1234003NQ.TMP";
  // The final name wins while data is still arriving if that file exists; otherwise the temporary
  // name is given. From the queued state on, the final name is given without the file having to
  // exist, and an unused job gets no name even if a file was left behind.
  const ResolveCase cases[] = {
      {DYX_STATE_UNUSED, true, ""},         {DYX_STATE_UNUSED, false, ""},
      {DYX_STATE_INCOMING, true, spl},      {DYX_STATE_INCOMING, false, tmp},
      {DYX_STATE_SPOOL_RIP, false, tmp},    {DYX_STATE_SPOOL_RIP_PRINT, false, tmp},
      {DYX_STATE_SPOOLING, false, tmp},     {DYX_STATE_SPOOLING, true, spl},
      {DYX_STATE_QUEUED, false, spl},       {DYX_STATE_RIPPING, false, spl},
      {DYX_STATE_WAITING, false, spl},      {DYX_STATE_PRINTING, false, spl},
      {DYX_STATE_RIP_PRINT, false, spl},    {DYX_STATE_PREPROC, false, spl},
      {DYX_STATE_LIMBO, false, spl},        {DYX_STATE_RELINKING, false, spl},
      {DYX_STATE_QUEUED, true, spl},
  };
  for (const auto &c : cases) {
    // Record and file are set anew for each row, since both outlive the round before; fs::remove
    // does not mind a file that is already gone.
    PutJob(1234, c.state);
    if (c.finalExists) {
      Touch(spl);
    } else {
      fs::remove(Host(spl));
    }
    char buffer[DYX_PATH_MAX] = "stale";
    EXPECT_EQ(DYXGetSubFileName(1234, 3, buffer), buffer);
    EXPECT_STREQ(buffer, c.name) << "state " << c.state << (c.finalExists ? " with" : " without")
                                 << " the final file";
    EXPECT_EQ(dyx::ResolveSubFileName(1234, 3), c.name);
  }
}

// The chain is followed to its end: 6 leads to 5 and 5 to 57. Number, letter and state are then
// all taken from job 57, so the queued state of jobs 5 and 6 does not matter.
TEST_F(SpoolNames, SubFileNameIsThatOfTheRealJob) {
  PutJob(57, DYX_STATE_INCOMING, 1);
  PutJob(5, DYX_STATE_QUEUED, 3, 57);
  PutJob(6, DYX_STATE_QUEUED, 4, 5);  // two links to the real job
  char buffer[DYX_PATH_MAX];
  EXPECT_STREQ(DYXGetSubFileName(5, 0, buffer), "/scsi0/spool/lpq/00000/0057000CQ.TMP")
      << "job 57's source letter and state";
  EXPECT_STREQ(DYXGetSubFileName(6, 0, buffer), "/scsi0/spool/lpq/00000/0057000CQ.TMP");
  Touch("/scsi0/spool/lpq/00000/0057000CQ.SPL");
  EXPECT_STREQ(DYXGetSubFileName(5, 0, buffer), "/scsi0/spool/lpq/00000/0057000CQ.SPL");

  PutJob(57, DYX_STATE_UNUSED, 1);
  EXPECT_STREQ(DYXGetSubFileName(5, 0, buffer), "") << "the real job is no longer in use";
}

// The chain may end in a job without a record, leave the range of job numbers or run in a circle;
// the last must end in an empty name rather than in an endless loop.
TEST_F(SpoolNames, NoSubFileNameWhenTheChainCannotBeRead) {
  PutJob(5, DYX_STATE_QUEUED, 3, 58);  // 58 has no record
  PutJob(6, DYX_STATE_QUEUED, 3, 10000);
  PutJob(7, DYX_STATE_QUEUED, 3, 8);  // 7 -> 8 -> 7: a damaged, cyclic chain
  PutJob(8, DYX_STATE_QUEUED, 3, 7);
  PutJob(9, DYX_STATE_QUEUED);
  const std::pair<int32_t, int32_t> cases[] = {{5, 0}, {6, 0}, {7, 0}, {11, 0},
                                               {-1, 0}, {10000, 0}, {9, 1000}};
  for (const auto &[job, index] : cases) {
    char buffer[DYX_PATH_MAX] = "stale";
    EXPECT_EQ(DYXGetSubFileName(job, index, buffer), buffer) << "the buffer, not NULL";
    EXPECT_STREQ(buffer, "") << job << "/" << index;
    std::strcpy(buffer, "stale");
    EXPECT_EQ(DYXGetSubDirName(job, index, buffer), buffer);
    EXPECT_STREQ(buffer, "") << job << "/" << index;
    std::strcpy(buffer, "stale");
    // Jobs 5, 6 and 7 have readable records of their own, so they do get a temporary path. The
    // remaining cases fail on their own record or on the index.
    if (job != 5 && job != 6 && job != 7) {  // the temporary path does not follow the chain
      EXPECT_EQ(DYXGetTempPath(job, index, buffer), buffer);
      EXPECT_STREQ(buffer, "") << job << "/" << index;
    }
  }
}

// Source 5 gives the letter 'L', and the kind letter 'D' tells a directory from a sub-file. Job
// 1299 shares the group directory with 1234, so only the number and letter in the name show that
// the link was followed.
TEST_F(SpoolNames, SubDirNameOnlyWhenTheDirectoryExists) {
  PutJob(1234, DYX_STATE_QUEUED, 5);
  PutJob(1299, DYX_STATE_QUEUED, 3, 1234);
  char buffer[DYX_PATH_MAX] = "stale";
  EXPECT_EQ(DYXGetSubDirName(1234, 1, buffer), buffer);
  EXPECT_STREQ(buffer, "");
  MakeDir("/scsi0/spool/lpq/00012/1234001LD.SPL");
  EXPECT_STREQ(DYXGetSubDirName(1234, 1, buffer), "/scsi0/spool/lpq/00012/1234001LD.SPL");
  EXPECT_STREQ(DYXGetSubDirName(1299, 1, buffer), "/scsi0/spool/lpq/00012/1234001LD.SPL")
      << "the real job's directory";
  EXPECT_STREQ(DYXGetSubDirName(1234, 2, buffer), "");
  // The directory is still on disk at this point; the record's state alone makes the answer empty.
  PutJob(1234, DYX_STATE_UNUSED, 5);
  EXPECT_STREQ(DYXGetSubDirName(1234, 1, buffer), "") << "a job not in use has no directory";
}

TEST_F(SpoolNames, NullBufferIsRefusedBeforeInitialisation) {
  EXPECT_EQ(DYXGetSubFileName(1, 0, nullptr), nullptr);
  EXPECT_EQ(DYXGetTempPath(1, 0, nullptr), nullptr);
  EXPECT_EQ(DYXGetSubDirName(1, 0, nullptr), nullptr);
  // The lock is still 0, which shows that the null check comes before the library is started up.
  EXPECT_EQ(dyx::LibraryLock(), 0);
}

// A stopped library answers with NULL, whereas a job without a name gets its buffer back holding
// "". The buffer is cleared in both cases, so a caller that ignores the result does not go on with
// an old path. Record and file are put in place first, so that only the shutdown can be the cause.
TEST_F(SpoolNames, AfterShutDownBufferCallsClearTheBufferAndReturnNull) {
  PutJob(1234, DYX_STATE_INCOMING);
  Touch("/scsi0/spool/lpq/00012/1234000NQ.SPL", "data");
  DYXShutdown();
  char buffer[DYX_PATH_MAX] = "stale";
  EXPECT_EQ(DYXGetSubFileName(1234, 0, buffer), nullptr);
  EXPECT_EQ(buffer[0], '\0');
  std::strcpy(buffer, "stale");
  EXPECT_EQ(DYXGetTempPath(1234, 0, buffer), nullptr);
  EXPECT_EQ(buffer[0], '\0');
  std::strcpy(buffer, "stale");
  EXPECT_EQ(DYXGetSubDirName(1234, 0, buffer), nullptr);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(DYXOpenSubFile(1234, 0), 0);
  EXPECT_STREQ(DYXGetQueueDir(), "");
}

TEST_F(SpoolNames, OpenSubFileOpensTheExistingFileWithoutTruncating) {
  PutJob(1234, DYX_STATE_QUEUED);
  Touch("/scsi0/spool/lpq/00012/1234000NQ.SPL", "print data");
  const S_FileHandle f = DYXOpenSubFile(1234, 0);
  ASSERT_NE(f, 0);
  char text[32] = {};
  // The read asks for 31 bytes and gets the file's 10, which leaves the position at the end; the
  // '!' written next is therefore added behind the old data.
  EXPECT_EQ(S_FileRead(f, text, sizeof text - 1), 10);
  EXPECT_STREQ(text, "print data");
  EXPECT_EQ(S_FileWrite(f, "!", 1), 1) << "opened for reading and writing";
  EXPECT_EQ(S_FileClose(f), 0);
  EXPECT_EQ(Contents("/scsi0/spool/lpq/00012/1234000NQ.SPL"), "print data!");
}

TEST_F(SpoolNames, OpenSubFileCreatesTheFileItResolvesTo) {
  PutJob(1234, DYX_STATE_INCOMING);
  PutJob(1250, DYX_STATE_QUEUED);
  // The group directory is made by hand because opening a sub-file creates the file but not the
  // directory above it.
  MakeDir("/scsi0/spool/lpq/00012");
  S_FileHandle f = DYXOpenSubFile(1234, 1);
  ASSERT_NE(f, 0);
  EXPECT_EQ(S_FileWrite(f, "abc", 3), 3);
  S_FileClose(f);
  EXPECT_EQ(Contents("/scsi0/spool/lpq/00012/1234001NQ.TMP"), "abc")
      << "an arriving job's sub-file is written under its temporary name";
  f = DYXOpenSubFile(1250, 0);
  ASSERT_NE(f, 0);
  S_FileClose(f);
  EXPECT_TRUE(Exists("/scsi0/spool/lpq/00012/1250000NQ.SPL"));
}

TEST_F(SpoolNames, OpenSubFileGivesNoHandleWithoutAName) {
  PutJob(1234, DYX_STATE_INCOMING);
  PutJob(1235, DYX_STATE_UNUSED);
  PutJob(4321, DYX_STATE_QUEUED);  // its group directory 00043 does not exist
  MakeDir("/scsi0/spool/lpq/00012");
  const std::pair<int32_t, int32_t> cases[] = {{1234, 1000}, {1234, -1}, {1235, 0},
                                               {1236, 0},    {-1, 0},    {4321, 0}};
  for (const auto &[job, index] : cases) EXPECT_EQ(DYXOpenSubFile(job, index), 0) << job << "/" << index;
  // A returned 0 alone would not reveal a file created on the way, so the directory itself is
  // looked at too.
  EXPECT_TRUE(fs::is_empty(Host("/scsi0/spool/lpq/00012"))) << "no file was created";
  EXPECT_FALSE(Exists("/scsi0/spool/lpq/00043"));
}

}  // namespace
