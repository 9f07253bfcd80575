// Links in the spool tree that lead out of the root: whatever the library
// does with a job (destroys it, writes or submits its sub-files, writes its
// history, exports its record) leaves the files outside as they were. A link
// that stays inside the root keeps working.
#include <filesystem>
#include <string>
#include <vector>

#include "canary.h"
#include "spool/spool_names.h"
#include "spool_fixture.h"

namespace {

namespace fs = std::filesystem;
using dyxtest::MakeLink;
using dyxtest::Resolution;

// Job 5 of group 00000, from the network (source letter N).
constexpr int32_t kJob = 5;
const std::string kGroup = "/scsi0/spool/lpq/00000";
const std::string kFinal0 = kGroup + "/0005000NQ.SPL";
const std::string kTemp0 = kGroup + "/0005000NQ.TMP";
const std::string kHistory = kGroup + "/00005";

class SpoolLinks : public spooltest::SpoolTest, public ::testing::WithParamInterface<Resolution> {
 protected:
  // Two normal queues, 1 and 2.
  dyxtest::Entries SystemEntries() const override {
    dyxtest::Entries e = SpoolTest::SystemEntries();
    e.insert(e.end(), {{"ENABLEQUEUES", "YES"},
                       {"1PSQUEUEDIR", "/scsi0/spool/queues/q1"},
                       {"2PSQUEUEDIR", "/scsi0/spool/queues/q2"}});
    return e;
  }
  void SetUp() override {
    SpoolTest::SetUp();
    dyxtest::UseResolution(GetParam());
    // An unrelated file of the root that only an outside list could name.
    Touch("/scsi0/victim", "inside");
  }
  // Where a case's link points.
  enum class Target { File, Folder, FolderClimbing };
  std::string TargetPath(Target t) const {
    switch (t) {
      case Target::File:
        return canary_.File();
      case Target::Folder:
        return canary_.Folder();
      case Target::FolderClimbing:
        return dyxtest::ClimbingTo(canary_.Folder());
    }
    return {};
  }
  void Link(Target t, const std::string &path) { MakeLink(TargetPath(t), Host(path)); }
  void ExpectNothingOutsideTouched() {
    EXPECT_TRUE(canary_.Intact());
    EXPECT_EQ(Contents("/scsi0/victim"), "inside");
  }

  dyxtest::Canary canary_;
};

INSTANTIATE_TEST_SUITE_P(Resolutions, SpoolLinks,
                         ::testing::Values(Resolution::Kernel, Resolution::Walk),
                         dyxtest::ResolutionName);

TEST_P(SpoolLinks, DestroyingAJobRemovesNothingThroughALink) {
  // The names job 5's removal looks for, in the canary folder.
  for (const char *name : {"0005000NQ.SPL", "0005001NQ.TMP", "0005000ND.SPL/inner", "00005",
                           "job5.conf", "job5.preparse.conf", "vdpimpose/pageinfo_dir_5/inner",
                           "marbeck/imageinfo_5.tmp", "out_00000005.pdf"})
    canary_.Put(std::string("folder/") + name, "outside");
  // An outside reference list: were it read, it would take a file of the root.
  canary_.Put("folder/job5.ext_rfrns", "/scsi0/victim");
  struct Case {
    const char *what;
    const char *link;
    Target target;
    const char *references;  // the job's own reference list; nullptr: none
  } const cases[] = {
      {"a reference line through a linked folder", "/scsi0/data/linked", Target::Folder,
       "/scsi0/data/linked/0005000NQ.SPL\r\n/scsi0/data/linked/0005000ND.SPL/"},
      {"a reference line climbing through a linked folder", "/scsi0/data/linked",
       Target::FolderClimbing, "/scsi0/data/linked/00005\r\n/scsi0/data/linked/vdpimpose/"},
      {"reference lines naming the links themselves", "/scsi0/data/linked", Target::Folder,
       "/scsi0/data/linked/\r\n/scsi0/data/linkedfile"},
      {"a linked group directory", "/scsi0/spool/lpq/00000", Target::Folder, nullptr},
      {"a climbing linked group directory", "/scsi0/spool/lpq/00000", Target::FolderClimbing,
       nullptr},
      {"a linked jobconf folder", "/scsi0/spool/jobconf", Target::Folder, nullptr},
      {"a linked output folder", "/scsi0/norm_runtime/output", Target::Folder, nullptr},
      {"a linked side file", "/scsi0/spool/jobconf/job5.conf", Target::File, nullptr},
      {"a linked history file", "/scsi0/spool/lpq/00000/00005", Target::File, nullptr},
      {"a linked sub-file", "/scsi0/spool/lpq/00000/0005000NQ.SPL", Target::File, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PutJob(kJob, DYX_STATE_WAITING);
    Link(c.target, c.link);
    Link(Target::File, "/scsi0/data/linkedfile");
    if (c.references != nullptr) Touch("/scsi0/spool/jobconf/job5.ext_rfrns", c.references);
    EXPECT_EQ(DYXDestroyJob(kJob), 0);
    EXPECT_EQ(Record(kJob).JobState, DYX_STATE_UNUSED);
    ExpectNothingOutsideTouched();
    fs::remove_all(Host(c.link));
  }
}

// A job's own spool entry that links out goes with the job (the link, not
// what it names).
TEST_P(SpoolLinks, DestroyingAJobTakesItsLinkedSubFileAlong) {
  PutJob(kJob, DYX_STATE_WAITING);
  Link(Target::File, kFinal0);
  Link(Target::Folder, kGroup + "/0005000ND.SPL");
  EXPECT_EQ(DYXDestroyJob(kJob), 0);
  EXPECT_FALSE(Exists(kFinal0));
  EXPECT_FALSE(Exists(kGroup + "/0005000ND.SPL"));
  ExpectNothingOutsideTouched();
}

TEST_P(SpoolLinks, LinkedSubFilesAndTemporaryNamesAreNeverWrittenThrough) {
  enum class Write { OpenSubFile, Create, Append };
  struct Case {
    const char *what;
    int32_t state;            // arriving jobs' readers get the temporary name
    const std::string &name;  // made a link
    Target target;
    Write write;
  } const cases[] = {
      {"sub-file opened by the job", DYX_STATE_QUEUED, kFinal0, Target::File, Write::OpenSubFile},
      {"sub-file appended to", DYX_STATE_QUEUED, kFinal0, Target::File, Write::Append},
      {"temporary name opened by the job", DYX_STATE_INCOMING, kTemp0, Target::File,
       Write::OpenSubFile},
      {"temporary name written", DYX_STATE_INCOMING, kTemp0, Target::File, Write::Create},
      {"temporary name of a linked group", DYX_STATE_INCOMING, kTemp0, Target::Folder,
       Write::Create},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    canary_.Put("folder/0005000NQ.TMP", "outside");
    canary_.Put("folder/0005000NQ.SPL", "outside");
    PutJob(kJob, c.state);
    MakeDir(kGroup);
    Link(c.target, c.target == Target::File ? c.name : kGroup);
    S_FileHandle f = 0;
    switch (c.write) {
      case Write::OpenSubFile:
        f = DYXOpenSubFile(kJob, 0);
        break;
      case Write::Create:
        f = S_FileOpen(c.name.c_str(), S_FILE_CREATE);
        break;
      case Write::Append:
        f = S_FileOpen(c.name.c_str(), S_FILE_APPEND);
        break;
    }
    EXPECT_EQ(f, 0) << "nothing to write to inside the root";
    if (f != 0) {
      S_FileWrite(f, "spooled", 7);
      S_FileClose(f);
    }
    ExpectNothingOutsideTouched();
    fs::remove_all(Host(kGroup));
  }
}

TEST_P(SpoolLinks, SubmissionNeverMovesAnOutsideFileIntoTheSpool) {
  PutJob(kJob, DYX_STATE_INCOMING);
  MakeDir(kGroup);
  char temp[DYX_PATH_MAX];
  ASSERT_EQ(std::string(DYXGetTempPath(kJob, 0, temp)), kTemp0);
  Link(Target::File, kTemp0);
  EXPECT_EQ(DYXSubmitSubFile(temp, kJob, 0), DYX_E_DIR);
  EXPECT_FALSE(Exists(kFinal0));
  EXPECT_EQ(Record(kJob).FileCount, 0);

  // An unpacked folder that links out, submitted as a sub-directory.
  DYXJobRecord r = Record(kJob);
  r.FileCount = 1;
  PutRecord(r);
  const std::string unpacked = kGroup + "/unpacked";
  Link(Target::Folder, unpacked);
  EXPECT_EQ(DYXSubmitSubDir(unpacked.c_str(), kJob, 0, 100), DYX_E_DIR);
  EXPECT_FALSE(Exists(kGroup + "/0005000ND.SPL"));
  EXPECT_EQ(Record(kJob).JobSize64, 0);
  ExpectNothingOutsideTouched();
}

// A temporary name that is a link to a file elsewhere inside the root: the
// size counted is the file's, and the name moves as the link, the file
// staying where it is.
TEST_P(SpoolLinks, TemporaryNameLinkedInsideTheRootIsSizedThroughItAndMovedAsTheLink) {
  PutJob(kJob, DYX_STATE_INCOMING);
  MakeDir(kGroup);
  Touch("/scsi0/tmp/data.ps", "%!PS-Adobe");
  MakeLink("/scsi0/tmp/data.ps", Host(kTemp0));  // absolute: from the root on
  char temp[DYX_PATH_MAX];
  ASSERT_EQ(std::string(DYXGetTempPath(kJob, 0, temp)), kTemp0);
  ASSERT_EQ(DYXSubmitSubFile(temp, kJob, 0), 0);
  EXPECT_EQ(Record(kJob).FileCount, 1);
  EXPECT_EQ(Record(kJob).JobSize64, 10) << "the file's size, not the link's";
  EXPECT_TRUE(fs::is_symlink(Host(kFinal0)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host(kTemp0))));
  EXPECT_EQ(Contents("/scsi0/tmp/data.ps"), "%!PS-Adobe");
  ExpectNothingOutsideTouched();
}

TEST_P(SpoolLinks, HistoryLinkedOutIsNeverWritten) {
  PutJob(kJob, DYX_STATE_INCOMING);  // in queue 1
  MakeDir(kGroup);
  Link(Target::File, kHistory);
  ASSERT_EQ(DYXAppendJob(kJob, 2, 0), 0);  // a move from queue 1: a history line
  EXPECT_EQ(Record(kJob).QueueNumber, 2);
  ExpectNothingOutsideTouched();
}

TEST_P(SpoolLinks, RecordExportThroughALinkWritesNothingOutside) {
  canary_.Put("folder/export.xml", "outside");
  const DYXJobRecord record = PutJob(kJob, DYX_STATE_QUEUED);
  struct Case {
    const char *path;
    const char *link;
    Target target;
  } const cases[] = {
      {"/scsi0/tmp/export.xml", "/scsi0/tmp/export.xml", Target::File},
      {"/scsi0/tmp/out/export.xml", "/scsi0/tmp/out", Target::Folder},
      {"/scsi0/tmp/out/export.xml", "/scsi0/tmp/out", Target::FolderClimbing},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    Link(c.target, c.link);
    EXPECT_EQ(DYXRecordToFile(c.path, &record), -1);
    ExpectNothingOutsideTouched();
  }
}

// The spool folder on another disk of the same root, reached by an absolute
// link as an installation would set it up: a job's whole road works.
TEST_P(SpoolLinks, SpoolFolderLinkedInsideTheRootKeepsTheRoadWorking) {
  MakeDir("/scsi0/bigdisk/lpq");
  MakeLink("/scsi0/bigdisk/lpq", Host("/scsi0/spool/lpq"));
  const int32_t job = DYXCreateJob(1, 3);
  ASSERT_GE(job, 0);
  char temp[DYX_PATH_MAX];
  ASSERT_STRNE(DYXGetTempPath(job, 0, temp), "");
  const S_FileHandle f = S_FileOpen(temp, S_FILE_CREATE);
  ASSERT_NE(f, 0);
  EXPECT_EQ(S_FileWrite(f, "%!PS", 4), 4);
  EXPECT_EQ(S_FileClose(f), 0);
  ASSERT_EQ(DYXSubmitSubFile(temp, job, 0), 0);
  ASSERT_EQ(DYXAppendJob(job, 1, 0), 0);
  char name[DYX_PATH_MAX];
  ASSERT_STRNE(DYXGetSubFileName(job, 0, name), "");
  const std::string onDisk = "/scsi0/bigdisk/lpq" + std::string(name).substr(16);
  EXPECT_EQ(Contents(onDisk), "%!PS");
  EXPECT_NE(Contents("/scsi0/bigdisk" + dyx::HistoryFile(job).substr(12)), "");

  EXPECT_EQ(DYXDestroyJob(job), 0);
  EXPECT_FALSE(Exists(onDisk));
  EXPECT_FALSE(Exists("/scsi0/bigdisk" + dyx::HistoryFile(job).substr(12)));
  EXPECT_TRUE(fs::is_symlink(Host("/scsi0/spool/lpq"))) << "the link itself stays";
  ExpectNothingOutsideTouched();
}

}  // namespace
