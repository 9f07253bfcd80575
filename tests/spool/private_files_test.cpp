// Print data, owners and titles are the server's own: whatever the process's
// umask, a job's files, its side files, the record file and its journal, and
// the folders made for them are neither readable nor writable by others.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/record_store.h"
#include "queue_fixture.h"

namespace {

class SpoolPrivateFiles : public dyxtest::QueuesTest {
 protected:
  void SetUp() override {
    QueuesTest::SetUp();
    old_ = umask(022);  // the usual one, which would leave files readable by all
  }
  void TearDown() override {
    umask(old_);
    QueuesTest::TearDown();
  }

  // "" when the host file behind the controller path is the owner's alone,
  // else what is wrong with it.
  std::string Fault(const std::string &path) const {
    struct stat st;
    if (lstat(Host(path).c_str(), &st) != 0) return path + " is missing";
    if ((st.st_mode & 077) == 0) return "";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return path + " has mode " + mode;
  }

  static void WriteFile(const char *path, const char *bytes) {
    const S_FileHandle f = S_FileOpen(path, S_FILE_CREATE);
    ASSERT_NE(f, 0) << path;
    S_FileWrite(f, bytes, static_cast<int32_t>(std::strlen(bytes)));
    S_FileClose(f);
  }

  mode_t old_ = 0;
};

TEST_F(SpoolPrivateFiles, EveryFileAndFolderMadeForAJobIsTheOwnersAlone) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t job = DYXCreateJob(1, 3);
  ASSERT_GE(job, 0);
  char temp[DYX_PATH_MAX], name0[DYX_PATH_MAX], copy[DYX_PATH_MAX];
  DYXGetTempPath(job, 0, temp);
  WriteFile(temp, "%!PS-Adobe-3.0\n");
  ASSERT_EQ(DYXSubmitSubFile(temp, job, 0), 0);
  S_DirectoryCreate("/scsi0/spool/jobconf");
  WriteFile("/scsi0/tmp/extra.dat", "extra\n");
  ASSERT_EQ(DYXAddReferenceLine(job, "/scsi0/tmp/extra.dat"), 0);
  ASSERT_EQ(DYXAppendJob(job, 1, 0), 0);
  DYXGetSubFileName(job, 0, name0);
  // A copy of the job: its sub-file copied from the first job's.
  int32_t twin = -1;
  ASSERT_EQ(DYXDupInsertJobWithFile(job, 1, 0, &twin, name0, nullptr), 0);
  DYXGetSubFileName(twin, 0, copy);
  // A side file as another component writes it, through the runtime.
  char side[DYX_PATH_MAX];
  std::snprintf(side, sizeof side, "/scsi0/spool/jobconf/job%d.conf", job);
  WriteFile(side, "side\n");
  dictWrite("JOBSAVE", "Title", "secret");
  ASSERT_EQ(dictSave("JOBSAVE", "/scsi0/spool/jobconf/saved.dict"), 0);
  dyx::RecordStore::Instance().Flush();  // the record file and its journal

  char history[64], group[32];
  std::snprintf(group, sizeof group, "/scsi0/spool/lpq/%05d", job / 100);
  std::snprintf(history, sizeof history, "%s/%05d", group, job);
  const std::vector<std::string> paths = {
      name0, copy, history, side,
      "/scsi0/spool/jobconf/job" + std::to_string(job) + ".ext_rfrns",
      "/scsi0/spool/jobconf/saved.dict", "/scsi0/spool/dyxrec.dat",
      "/scsi0/spool/dyxrec.dat.journal", group, "/scsi0/spool/lpq", "/scsi0/spool/jobconf",
  };
  for (const std::string &path : paths) EXPECT_EQ(Fault(path), "");
}

// A record file and a journal that an earlier version left readable by all
// are the owner's alone once the store has opened them.
TEST_F(SpoolPrivateFiles, ARecordFileLeftReadableByAllIsMadeTheOwnersAlone) {
  for (const char *path : {"/scsi0/spool/dyxrec.dat", "/scsi0/spool/dyxrec.dat.journal"}) {
    dyxtest::WriteHostFile(Host(path), "");
    ASSERT_EQ(chmod(Host(path).c_str(), 0644), 0);
  }
  ASSERT_EQ(DYXInitialize(), 0);
  ASSERT_GE(DYXCreateJob(1, 3), 0);
  dyx::RecordStore::Instance().Flush();
  EXPECT_EQ(Fault("/scsi0/spool/dyxrec.dat"), "");
  EXPECT_EQ(Fault("/scsi0/spool/dyxrec.dat.journal"), "");
}

}  // namespace
