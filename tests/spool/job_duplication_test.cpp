// Job duplication: the new record's fields, the marker, the side files, where
// the new job goes, print times, the real job's count of users, and failures
// that leave neither a half job nor a changed source.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "spooled_jobs_fixture.h"

namespace {

namespace fs = std::filesystem;
using spooledtest::Pattern;
using spooledtest::SpooledJobsTest;
using V = std::vector<int32_t>;

// Fixture for the duplication tests, with the library already started when a test body begins. The
// helpers look at a job from two sides: through the library's calls, and directly at the files on
// the disk, where a pointer job has no more than a marker.
class SpoolDuplication : public SpooledJobsTest {
 protected:
  dyxtest::Entries SystemEntries() const override {
    dyxtest::Entries e = SpooledJobsTest::SystemEntries();
    e.push_back({"FEATURE34", "1"});  // print times
    return e;
  }
  void SetUp() override {
    SpooledJobsTest::SetUp();
    dyxtest::Log();  // listening from the start: creations are looked up in it
    ASSERT_EQ(DYXInitialize(), 0);
  }

  // The marker sub-file on the disk under the new job's own spool name.
  std::string OwnSubFile0(int32_t job) const {
    // The folder is the job number divided by 100 and the name starts with the number itself: job
    // 1234 gives 00012/1234000NQ.SPL. Reading the host file directly shows what is stored under
    // the job's own number, while SubFileBytes on a pointer job gives the real job's data.
    char path[64];
    std::snprintf(path, sizeof path, "/scsi0/spool/lpq/%05d/%04d000NQ.SPL", job / 100, job);
    return dyxtest::ReadHostFile(Host(path));
  }
  static std::string Text(const char *field, size_t size) {
    // A field that is filled to its last byte has no terminator, so the length is bounded by the
    // field's size.
    return std::string(field, strnlen(field, size));
  }
  template <size_t N>
  static void Put(char (&field)[N], const char *text) {
    // Clearing first leaves no bytes of a longer earlier text behind the new one. A text that does
    // not fit is cut to N - 1 characters and still terminated.
    std::memset(field, 0, N);
    std::snprintf(field, N, "%s", text);
  }
  // The jobs in use, in number order.
  static V InUse() {
    V jobs;
    // Goes through every possible number, so a job left behind anywhere shows up when two of these
    // lists are compared. Numbers without a readable record count as not in use.
    for (int32_t job = 0; job < DYX_MAX_JOBS; ++job) {
      DYXJobRecord r;
      if (DYXReadJobRecord(job, &r) == 0 && r.JobState != DYX_STATE_UNUSED) jobs.push_back(job);
    }
    return jobs;
  }
  static std::string Digits(int32_t n, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, n);
    return text;
  }
  static std::string GroupDirectoryOf(int32_t job) {
    return "/scsi0/spool/lpq/" + Digits(job / 100, 5) + "/";
  }
  static std::string Marker(int32_t real) {
    char text[32];
    // The number is padded with spaces to five places: for 1234 the text has two spaces before the
    // number and is 24 + 5 = 29 characters long.
    std::snprintf(text, sizeof text, "Job duplicated from job %5d", real);
    return text;
  }
  // The last job number that a creation handed out.
  static int32_t LastCreated() {
    // Later matches overwrite earlier ones, so the newest creation wins; -1 means that the log
    // holds none. This is how a test learns the number of a job whose creation was undone, since
    // the call itself then gives back -1.
    int32_t job = -1;
    for (const dyxtest::Event &e : dyxtest::Log().Events())
      if (e.eventClass == 6 && e.action == 3) job = e.id;
    return job;
  }
};

TEST_F(SpoolDuplication, PointerDuplicateOfARealJobAsTheExampleHasIt) {
  DYXJobRecord r = dyxtest::MakeRecord(1234, DYX_STATE_INCOMING, 1);
  r.SourceID = 3;
  ASSERT_EQ(DYXWriteJobRecord(1234, &r), 0);
  Spool(1234, 0, Pattern(3000));
  Spool(1234, 1, Pattern(2000, 2));
  ASSERT_EQ(DYXAppendJob(1234, 1, 0), 0);
  // A job already in queue 3 makes the new job's place visible; in an empty queue head and tail
  // would be the same.
  const int32_t before = QueuedJob(3);

  int32_t dup = -2;
  ASSERT_EQ(DYXDupInsertJob(1234, 3, 0, &dup), 0);
  EXPECT_EQ(List(3), (V{before, dup})) << "at the tail";
  const DYXJobRecord d = Read(dup);
  EXPECT_EQ(d.RealJobNumber, 1234);
  EXPECT_EQ(d.FileCount, 2);
  // 3000 + 2000 bytes of the real job. The size describes what will print, not the 29 bytes of the
  // marker.
  EXPECT_EQ(d.JobSize64, 5000);
  EXPECT_EQ(d.JobSize, 5000);
  EXPECT_EQ(d.OriginalJobNumber, 1234);
  EXPECT_EQ(d.NumJobPointers, 0);
  // The count belongs to the job whose files are used: the real job goes up to 1, while the
  // duplicate starts at 0.
  EXPECT_EQ(Read(1234).NumJobPointers, 1);
  EXPECT_EQ(OwnSubFile0(dup), "Job duplicated from job  1234");
  EXPECT_EQ(OwnSubFile0(dup).size(), 29u);
  EXPECT_EQ(SubFileBytes(dup, 0), Pattern(3000)) << "its data is the real job's";
  EXPECT_EQ(SubFileBytes(dup, 1), Pattern(2000, 2));
}

// Works with a chain of three: a real job, a pointer job to it as the source, and duplicates of
// that source. Real job and source get different values in the same fields, so each value found in
// a duplicate tells which of the two it was taken from.
TEST_F(SpoolDuplication, NewRecordTakesEachFieldFromTheSourceOrTheRealJob) {
  const int32_t real = SpooledJob(1, {"zero", "one!"});
  DYXJobRecord rr = Read(real);
  Put(rr.JobDescriptor, "real document");
  Put(rr.secureName, "real secure");
  Put(rr.JobError, "real error");
  Put(rr.AuthorizedUser, "real user");
  Put(rr.outputDevName, "real device");
  Put(rr.JobTicket, "real ticket");
  Put(rr.UserDescriptor, "real name");
  rr.JobScript = 11;
  rr.NumRecords = 5;
  // Of these bits just 0x0400 is expected in the duplicates; DYX_ATTR_RIPPED and 0x80 must not be
  // handed on.
  rr.JobAttribute = 0x0400u | DYX_ATTR_RIPPED | 0x80u;
  ASSERT_EQ(DYXWriteJobRecord(real, &rr), 0);

  int32_t source = -1;
  ASSERT_EQ(DYXDupInsertJob(real, 2, 0, &source), 0);
  // The record is read, changed and written back whole, so the source stays a pointer job to the
  // real one.
  DYXJobRecord sr = Read(source);
  Put(sr.JobDescriptor, "source document");
  Put(sr.secureName, "source secure");
  Put(sr.JobError, "source error");
  Put(sr.AuthorizedUser, "source user");
  Put(sr.outputDevName, "source device");
  Put(sr.JobTicket, "source ticket");
  Put(sr.UserDescriptor, "source name");
  sr.JobScript = 22;
  sr.ZelkoConfig = 7;
  sr.NumRecords = 9;
  // 0x2000 is set on the source alone. A duplicate with 0x2400 therefore took its attributes from
  // the source, and one with 0x0400 took them from the real job.
  sr.JobAttribute |= 0x2000u;
  ASSERT_EQ(DYXWriteJobRecord(source, &sr), 0);
  dyxtest::WriteHostFile(Host("/scsi0/tmp/given0"), "given file zero");
  dyxtest::WriteHostFile(Host("/scsi0/tmp/given1"), "given one");

  struct Expect {
    const char *name;
    bool withFiles, byPointer;
    int32_t realJob, fileCount;
    int64_t size;
    const char *document, *error, *user;
    uint32_t attributes;
  };
  // The size is 8 where the real job's "zero" and "one!" are used, and 24 where the given files
  // are, with 15 and 9 bytes. A realJob of -1 marks a job that has files of its own. The two
  // functions also differ in the error text, which is cleared by the second, and in whose user the
  // new job gets.
  const Expect cases[] = {
      {"DYXDupInsertJob", false, true, real, 2, 8, "source document", "source error", "source user",
       0x2400u},
      {"DYXDupInsertJobWithFile, no file", false, false, real, 2, 8, "source document", "",
       "real user", 0x0400u},
      {"DYXDupInsertJobWithFile, two files", true, false, -1, 2, 24, "source document", "",
       "real user", 0x0400u},
  };
  // The source is itself a user, so the count starts at 1. The duplicates are not destroyed
  // between the cases, so it goes to 2, then 3, and stays at 3 for the job with its own files.
  int32_t users = Read(real).NumJobPointers;
  for (const Expect &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t dup = -2;
    // The second file is passed even when the first name is empty. The empty first name alone
    // makes a pointer job, and the second file is then ignored: sub-file 1 is still "one!".
    const int32_t rc = c.byPointer ? DYXDupInsertJob(source, 6, 0, &dup)
                                   : DYXDupInsertJobWithFile(source, 6, 0, &dup,
                                                             c.withFiles ? "/scsi0/tmp/given0" : "",
                                                             "/scsi0/tmp/given1");
    ASSERT_EQ(rc, 0);
    const DYXJobRecord d = Read(dup);
    EXPECT_EQ(d.LocalJobNumber, dup);
    EXPECT_EQ(d.QueueNumber, 6);
    EXPECT_EQ(d.JobState, DYX_STATE_QUEUED);
    EXPECT_EQ(d.RealJobNumber, c.realJob);
    EXPECT_EQ(d.NumJobPointers, 0);
    EXPECT_EQ(d.FileCount, c.fileCount);
    EXPECT_EQ(d.JobSize64, c.size);
    EXPECT_EQ(d.JobSize, c.size);
    EXPECT_EQ(d.OriginalJobNumber, source);
    EXPECT_EQ(d.cronId, -1);
    EXPECT_EQ(d.JobScript, 22);
    EXPECT_EQ(d.ZelkoConfig, 7);
    EXPECT_EQ(Text(d.JobDescriptor, sizeof d.JobDescriptor), c.document);
    EXPECT_EQ(Text(d.secureName, sizeof d.secureName), "source secure");
    EXPECT_EQ(Text(d.outputDevName, sizeof d.outputDevName), "source device");
    EXPECT_EQ(Text(d.JobTicket, sizeof d.JobTicket), "source ticket");
    EXPECT_EQ(Text(d.JobError, sizeof d.JobError), c.error);
    EXPECT_EQ(Text(d.AuthorizedUser, sizeof d.AuthorizedUser), c.user);
    EXPECT_EQ(Text(d.UserDescriptor, sizeof d.UserDescriptor), "real name") << "the real job's";
    EXPECT_EQ(d.NumRecords, 5) << "the real job's";
    EXPECT_EQ(d.JobAttribute, c.attributes);
    if (c.realJob != -1) ++users;
    EXPECT_EQ(Read(real).NumJobPointers, users);
    if (c.withFiles) {
      EXPECT_EQ(SubFileBytes(dup, 0), "given file zero");
      EXPECT_EQ(SubFileBytes(dup, 1), "given one");
    } else {
      // The marker names the real job although the duplicate was made from the source.
      EXPECT_EQ(OwnSubFile0(dup), Marker(real));
      EXPECT_EQ(SubFileBytes(dup, 1), "one!");
    }
  }
  EXPECT_TRUE(fs::exists(Host("/scsi0/tmp/given0"))) << "the given files are copied, not taken";
}

TEST_F(SpoolDuplication, CopyWithNewFilesHasEverySubFileByteForByte) {
  const std::string zero = Pattern(200000, 3), one = Pattern(70001, 4);
  dyxtest::WriteHostFile(Host("/scsi0/tmp/zero"), zero);
  dyxtest::WriteHostFile(Host("/scsi0/tmp/one"), one);
  // Three sub-files against the two given ones, so a file count or a size taken over from the
  // source would be noticed.
  const int32_t source = SpooledJob(1, {"a", "b", "c"});
  int32_t dup = -1;
  ASSERT_EQ(DYXDupInsertJobWithFile(source, 2, 0, &dup, "/scsi0/tmp/zero", "/scsi0/tmp/one"), 0);
  EXPECT_EQ(SubFileBytes(dup, 0), zero);
  EXPECT_EQ(SubFileBytes(dup, 1), one);
  const DYXJobRecord d = Read(dup);
  EXPECT_EQ(d.FileCount, 2) << "its own files, not the source's three";
  // 200000 + 70001 bytes, the sum of the given files.
  EXPECT_EQ(d.JobSize64, 270001);
  // A copy with its own files does not use the source's, so the source's count stays at 0.
  EXPECT_EQ(Read(source).NumJobPointers, 0);

  int32_t single = -1;
  ASSERT_EQ(DYXDupInsertJobWithFile(source, 2, 0, &single, "/scsi0/tmp/one", nullptr), 0);
  EXPECT_EQ(SubFileBytes(single, 0), one);
  EXPECT_EQ(Read(single).FileCount, 1);
  // A null second name means a job of one file; sub-file 1 of the source must not slip in.
  EXPECT_FALSE(Exists(SubFileName(single, 1)));

  // The copy is the new job's own: destroying the source leaves it whole.
  ASSERT_EQ(DYXDestroyJob(source), 0);
  EXPECT_EQ(SubFileBytes(dup, 0), zero);
  EXPECT_EQ(SubFileBytes(dup, 1), one);
}

TEST_F(SpoolDuplication, DuplicateOfAPointerJobPointsAtItsRealJob) {
  const int32_t real = SpooledJob(1, {"data"});
  int32_t first = -1, second = -1;
  ASSERT_EQ(DYXDupInsertJob(real, 2, 0, &first), 0);
  ASSERT_EQ(DYXDupInsertJob(first, 2, 0, &second), 0);
  // Pointers are never chained here: the second duplicate points past the first at the job that
  // has the data, and that job counts both. The first is remembered in OriginalJobNumber alone and
  // has no users, so its end does not concern the second.
  EXPECT_EQ(Read(second).RealJobNumber, real);
  EXPECT_EQ(Read(second).OriginalJobNumber, first);
  EXPECT_EQ(Read(real).NumJobPointers, 2);
  EXPECT_EQ(Read(first).NumJobPointers, 0);
  EXPECT_EQ(OwnSubFile0(second), Marker(real));
}

TEST_F(SpoolDuplication, SideFilesAreCopiedAsEachOperationSays) {
  const int32_t source = SpooledJob(1, {"data"});
  // Every side file the source can have, one of them a folder.
  struct Side {
    const char *pattern;
    bool byPointer, withFile;
  };
  const Side sides[] = {
      {"/scsi0/spool/jobconf/job%d.conf", true, true},
      {"/scsi0/spool/jobconf/job%d.preparse.conf", true, true},
      {"/scsi0/spool/jobtile/job%d.tile", true, false},
      {"/scsi0/spool/jobconf/job%d.ticket", true, false},
      {"/scsi0/hybrid_dir/pageinfo_%08d", true, false},
      {"/scsi0/spool/jobconf/job%d.ps", true, true},
      {"/scsi0/spool/jobconf/job%d.ext_rfrns", false, false},
      {"/scsi0/spool/jobconf/vdpimpose/pageinfo_dir_%d/page1", true, false},
  };
  auto path = [](const char *pattern, int32_t job) {
    char p[128];
    std::snprintf(p, sizeof p, pattern, job);
    return std::string(p);
  };
  dyxtest::WriteHostFile(Host("/scsi0/tmp/listed"), "listed");
  for (const Side &s : sides) {
    const std::string bytes = std::string("side ") + s.pattern;
    // The list of references goes to neither duplicate. The files it names are removed together
    // with the job that has the list, so a duplicate with a copy of it would take the source's
    // files away when destroyed.
    if (std::strstr(s.pattern, "ext_rfrns") != nullptr) {
      ASSERT_EQ(DYXAddReferenceLine(source, "/scsi0/tmp/listed"), 0);
    } else {
      dyxtest::WriteHostFile(Host(path(s.pattern, source)), bytes);
    }
  }
  DYXJobRecord sr = Read(source);
  sr.ZelkoConfig = 1;  // it has a job configuration
  ASSERT_EQ(DYXWriteJobRecord(source, &sr), 0);

  int32_t byPointer = -1, withFile = -1;
  ASSERT_EQ(DYXDupInsertJob(source, 2, 0, &byPointer), 0);
  ASSERT_EQ(DYXDupInsertJobWithFile(source, 2, 0, &withFile, "/scsi0/tmp/listed", ""), 0);
  for (const Side &s : sides) {
    SCOPED_TRACE(s.pattern);
    const std::string original = dyxtest::ReadHostFile(Host(path(s.pattern, source)));
    for (auto [job, copied] :
         {std::pair{byPointer, s.byPointer}, std::pair{withFile, s.withFile}}) {
      EXPECT_EQ(Exists(path(s.pattern, job)), copied) << "job " << job;
      // Where a copy is expected its bytes must match as well; an empty file under the right name
      // would not do.
      if (copied) {
        EXPECT_EQ(dyxtest::ReadHostFile(Host(path(s.pattern, job))), original);
      }
    }
  }
  // Destroying a duplicate removes its own side files only.
  ASSERT_EQ(DYXDestroyJob(byPointer), 0);
  EXPECT_TRUE(Exists(path(sides[0].pattern, source)));
  // This file is named in the source's list of references and must outlive the duplicate.
  EXPECT_TRUE(Exists("/scsi0/tmp/listed"));
}

TEST_F(SpoolDuplication, NewJobGoesWhereThePositionSays) {
  const int32_t source = SpooledJob(1, {"data"});
  const int32_t a = QueuedJob(2), b = QueuedJob(2), c = QueuedJob(2);
  struct {
    int32_t position;
    V before;  // the list of queue 2 without the new job, then where it lands
    size_t at;
  } cases[] = {{0, {a, b, c}, 3}, {1, {a, b, c}, 1}, {2, {a, b, c}, 2}, {9999, {a, b, c}, 3}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.position);
    int32_t dup = -1;
    ASSERT_EQ(DYXDupInsertJob(source, 2, k.position, &dup), 0);
    V expected = k.before;
    expected.insert(expected.begin() + static_cast<long>(k.at), dup);
    EXPECT_EQ(List(2), expected);
    // The duplicate is removed so that the next case starts from a, b and c again.
    ASSERT_EQ(DYXDestroyJob(dup), 0);
  }
  int32_t alone = -1;
  ASSERT_EQ(DYXDupInsertJobWithFile(source, 6, 5, &alone, nullptr, nullptr), 0);
  EXPECT_EQ(List(6), V{alone}) << "a position in an empty queue";
}

TEST_F(SpoolDuplication, RefusalsChangeNothing) {
  const int32_t source = SpooledJob(1, {"data"});
  // Two pointer jobs whose real job cannot be used: 150 points at a number without a record, and
  // 151 at a record that is there but unused. The first must give -1 and the second -2.
  DYXJobRecord broken = dyxtest::MakeRecord(150, DYX_STATE_RIPPING, 1);
  broken.RealJobNumber = 9000;  // no record there
  ASSERT_EQ(DYXWriteJobRecord(150, &broken), 0);
  DYXJobRecord gone = dyxtest::MakeRecord(151, DYX_STATE_RIPPING, 1);
  gone.RealJobNumber = 152;
  ASSERT_EQ(DYXWriteJobRecord(151, &gone), 0);
  DYXJobRecord unused = dyxtest::MakeRecord(152, DYX_STATE_UNUSED, 1);
  ASSERT_EQ(DYXWriteJobRecord(152, &unused), 0);
  // Taken after the records above were written, so 150 and 151 are in the list and 152, being
  // unused, is not.
  const V jobs = InUse();
  const DYXJobRecord before = Read(source);
  struct {
    int32_t source, queue, position, result;
  } cases[] = {
      {source, 2, -1, -1}, {source, 2, 10000, -1}, {source, 8, 0, -12}, {source, -1, 0, -12},
      {152, 2, 0, -2},     {-5, 2, 0, -1},         {150, 2, 0, -1},     {151, 2, 0, -2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " " << c.queue << " " << c.position);
    // 77 is a leftover from the caller's point of view. A refusal has to overwrite it with -1, so
    // that a caller who misses the result code does not go on with a stale job number.
    int32_t dup = 77;
    EXPECT_EQ(DYXDupInsertJob(c.source, c.queue, c.position, &dup), c.result);
    EXPECT_EQ(dup, -1);
    dup = 77;
    EXPECT_EQ(DYXDupInsertJobWithFile(c.source, c.queue, c.position, &dup, "", ""), c.result);
    EXPECT_EQ(dup, -1);
  }
  EXPECT_EQ(DYXDupInsertJob(source, 2, 0, nullptr), -1);
  EXPECT_EQ(DYXDupInsertJobWithFile(source, 2, 0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(InUse(), jobs);
  // The comparison covers the whole record, so a count that was raised and not lowered again would
  // show.
  EXPECT_TRUE(dyx::SameBytes(Read(source), before));

  DYXShutdown();
  int32_t dup = 77;
  EXPECT_EQ(DYXDupInsertJob(source, 2, 0, &dup), -1);
  EXPECT_EQ(dup, -1);
  EXPECT_EQ(DYXDupInsertJobWithFile(source, 2, 0, &dup, nullptr, nullptr), -1);
}

// A step that fails once the new job exists takes the job away with every
// file made for it, and gives the source back its count.
TEST_F(SpoolDuplication, FailurePartWayLeavesNoHalfJobAndTheSourceAsItWas) {
  const int32_t source = SpooledJob(1, {"source data"});
  int32_t pointer = -1;
  // The source already has one user before the failures begin. Undoing a failed duplicate must
  // bring the count back to 1; resetting it to 0 would be wrong.
  ASSERT_EQ(DYXDupInsertJob(source, 2, 0, &pointer), 0);
  // This side file can be copied without trouble, so a failure elsewhere could leave its copy
  // behind under the new job's number. The loop checks that none is left.
  dyxtest::WriteHostFile(Host("/scsi0/spool/jobconf/job" + std::to_string(source) + ".conf"),
                         "cfg");
  dyxtest::WriteHostFile(Host("/scsi0/tmp/zero"), "zero");

  struct Failing {
    const char *name;
    // The lambdas in the table capture nothing and so convert to plain function pointers; the
    // source and the result come in as arguments.
    int32_t (*dup)(int32_t source, int32_t *job);
    bool fifoSideFile;  // a side file of the source that cannot be copied
  };
  const Failing cases[] = {
      {"a given file that is missing",
       [](int32_t s, int32_t *j) {
         return DYXDupInsertJobWithFile(s, 2, 0, j, "/scsi0/tmp/missing", "");
       },
       false},
      {"a second given file that is missing",
       [](int32_t s, int32_t *j) {
         // The first file is good, so the failure comes from the second one alone.
         return DYXDupInsertJobWithFile(s, 2, 0, j, "/scsi0/tmp/zero", "/scsi0/tmp/missing");
       },
       false},
      {"a given file that is a folder",
       [](int32_t s, int32_t *j) { return DYXDupInsertJobWithFile(s, 2, 0, j, "/scsi0/tmp", ""); },
       false},
      {"a side file that cannot be copied, by pointer",
       [](int32_t s, int32_t *j) { return DYXDupInsertJob(s, 2, 1, j); }, true},
      {"a side file that cannot be copied, with no file",
       [](int32_t s, int32_t *j) { return DYXDupInsertJobWithFile(s, 2, 1, j, nullptr, nullptr); },
       true},
  };
  // A named pipe has the name of a side file but is no regular file. A plain blocking open for
  // reading would wait for a writer, so the copying has to turn it down and not hang.
  const std::string fifo =
      Host("/scsi0/spool/jobconf/job" + std::to_string(source) + ".preparse.conf");
  for (const Failing &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fifoSideFile) {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    const V jobs = InUse();
    const DYXJobRecord before = Read(source);
    const V queue2 = List(2);
    int32_t dup = 77;
    EXPECT_EQ(c.dup(source, &dup), DYX_E_DIR);
    EXPECT_EQ(dup, -1);
    // The call gave back -1, so the number of the job that was made and taken away again comes
    // from the log. Without it there would be no telling which files to look for.
    const int32_t made = LastCreated();
    ASSERT_GE(made, 0);
    EXPECT_EQ(InUse(), jobs);
    EXPECT_EQ(List(2), queue2);
    EXPECT_TRUE(dyx::SameBytes(Read(source), before)) << "the source's count and fields";
    const std::string group = Host(GroupDirectoryOf(made));
    for (const auto &entry : fs::directory_iterator(group)) {
      // For job 1234 this rules out names that begin with 1234, the history file 01234, and a
      // DUP.FIL left in the group folder.
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name.substr(0, 4), Digits(made, 4)) << name;
      EXPECT_NE(name, Digits(made, 5)) << "its history";
      EXPECT_NE(name, "DUP.FIL");
    }
    EXPECT_FALSE(Exists("/scsi0/spool/jobconf/job" + std::to_string(made) + ".conf"));
    // The pipe has to go before the next case, which makes it again; mkfifo fails when the name
    // exists.
    if (c.fifoSideFile) fs::remove(fifo);
  }
  EXPECT_EQ(Read(source).NumJobPointers, 1) << "only the pointer job made first";
}

TEST_F(SpoolDuplication, PrintTimeIsArmedAheadAndClearedWhenPast) {
  const int32_t now = S_Time(nullptr);
  struct {
    const char *name;
    int32_t printTime;
    bool ahead;
  } cases[] = {{"ahead", now + 3600, true}, {"past", now - 60, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t real = SpooledJob(3, {"held"});
    // Setting the time and arming the alert are separate steps. With this call alone the job has a
    // print time but its alert number is still -1.
    ASSERT_EQ(DYXSetJobPrintTime(real, c.printTime), 0);
    // A time that has passed is not armed here: its alert would move the job at once.
    if (c.ahead) {
      ASSERT_EQ(DYXActivateJobCron(real, c.printTime), 0);
    }
    int32_t realAlert = -1;
    ASSERT_EQ(DYXGetJobCronId(real, &realAlert), 0);
    EXPECT_EQ(realAlert != -1, c.ahead);

    int32_t dup = -1, copy = -1;
    ASSERT_EQ(DYXDupInsertJob(real, 3, 0, &dup), 0);
    // For a time that has passed, the pointer duplicate gets time 0, no attribute bit and no
    // alert, so it does not wait for a moment that is already gone.
    EXPECT_EQ(DYXGetJobPrintTime(dup), c.ahead ? c.printTime : 0);
    EXPECT_EQ((static_cast<uint32_t>(DYXGetJobAttribute(dup)) & DYX_ATTR_PRINT_TIME_SET) != 0,
              c.ahead);
    int32_t alert = -1;
    ASSERT_EQ(DYXGetJobCronId(dup, &alert), 0);
    EXPECT_EQ(alert != -1, c.ahead);
    if (c.ahead) {
      EXPECT_NE(alert, realAlert) << "an alert of its own";
    }

    // No print-time step with files, and no alert of the real job's either:
    // arming or cancelling the copy's must never touch the real job's.
    ASSERT_EQ(DYXDupInsertJobWithFile(real, 3, 0, &copy, nullptr, nullptr), 0);
    // Here the time is taken over as it is, even one that has passed, because this operation has
    // no step that checks it. The alert number is -1 in both cases.
    EXPECT_EQ(DYXGetJobPrintTime(copy), c.printTime);
    ASSERT_EQ(DYXGetJobCronId(copy, &alert), 0);
    EXPECT_EQ(alert, -1);
    int32_t stillReal = -1;
    ASSERT_EQ(DYXGetJobCronId(real, &stillReal), 0);
    EXPECT_EQ(stillReal, realAlert);
  }
}

TEST_F(SpoolDuplication, RealJobWaitsInTheInvisibleQueueUntilItsLastUserIsDestroyed) {
  const int32_t real = SpooledJob(1, {Pattern(4000), "second"});
  // The name is fetched while the job is in use, so the path can still be checked after the job is
  // gone.
  const std::string sub0 = SubFileName(real, 0);
  int32_t p1 = -1, p2 = -1;
  ASSERT_EQ(DYXDupInsertJob(real, 2, 0, &p1), 0);
  // An empty first name and a null second one make a pointer job, so this call raises the count
  // just as the one above does.
  ASSERT_EQ(DYXDupInsertJobWithFile(real, 2, 0, &p2, "", nullptr), 0);
  EXPECT_EQ(Read(real).NumJobPointers, 2);

  // Destroying a job that still has users succeeds, but the job moves to queue 5 with its files
  // kept.
  ASSERT_EQ(DYXDestroyJob(real), 0);
  EXPECT_EQ(List(5), V{real});
  EXPECT_EQ(List(1), V{});
  EXPECT_EQ(SubFileBytes(p1, 0), Pattern(4000)) << "the users still print";
  ASSERT_EQ(DYXDestroyJob(p1), 0);
  EXPECT_EQ(Read(real).NumJobPointers, 1);
  EXPECT_TRUE(Exists(sub0));
  EXPECT_EQ(SubFileBytes(p2, 1), "second");
  // Nobody destroys the real job a second time. The end of its last user brings the count to 0,
  // and that takes the record, the queue entry and the files with it.
  ASSERT_EQ(DYXDestroyJob(p2), 0);
  EXPECT_EQ(Read(real).JobState, DYX_STATE_UNUSED);
  EXPECT_EQ(List(5), V{});
  EXPECT_FALSE(Exists(sub0));
}

}  // namespace
