// Start-ups over damaged record files and bad settings: whatever the file and
// the system dictionary hold, the start-up ends with clean lists, destroys no
// job a setting cannot place, and says what it could not use.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "list_invariants.h"
#include "queue_fixture.h"

namespace fs = std::filesystem;

namespace {

using dyxtest::MakeRecord;

constexpr int32_t kJobs = 60;

class CoreStartupRepair : public dyxtest::QueuesTest {
 protected:
  // A valid root: queues 0, 1, 2, 3, 6 and 7 with lists in job order, a few
  // jobs taken for ripping or still arriving, sub-file 0 of every job.
  std::vector<DYXJobRecord> ValidRoot() const {
    static const int32_t kQueues[] = {1, 2, 3, 6, 7, 0, 1, 2};
    std::vector<DYXJobRecord> records;
    int32_t last[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (int32_t job = 0; job < kJobs; ++job) {
      const int32_t q = kQueues[job % 8];
      int32_t state = DYX_STATE_QUEUED;
      if (job % 11 == 5) state = DYX_STATE_RIPPING;
      if (job % 13 == 7) state = DYX_STATE_INCOMING;
      DYXJobRecord r = MakeRecord(job, state, q);
      r.SourceID = 3;
      r.FileCount = 1;
      r.JobArrivedTime = 1000 + job;
      if (state == DYX_STATE_QUEUED) {
        r.PreviousJob = last[q];
        if (last[q] != -1) records[last[q]].NextJob = job;
        last[q] = job;
      }
      records.push_back(r);
    }
    return records;
  }

  void Lay(const std::vector<DYXJobRecord> &records) {
    fs::remove_all(Host("/scsi0/spool/lpq"));
    fs::remove(Host("/scsi0/tmp/dyxfailed"));
    // By position: a damaged LocalJobNumber does not move a record.
    std::string bytes(records.size() * sizeof(DYXJobRecord), '\0');
    std::memcpy(bytes.data(), records.data(), bytes.size());
    dyxtest::WriteHostFile(RecordFile(), bytes);
    for (size_t job = 0; job < records.size(); ++job) {
      char name[96];
      std::snprintf(name, sizeof name, "/scsi0/spool/lpq/%05zu/%04zu000NQ.SPL", job / 100, job);
      dyxtest::WriteHostFile(Host(name), "%!PS\n");
    }
  }

  // A start-up in a process of its own; what it left, as faults.
  static std::string StartAndCheck() {
    return dyxtest::InChild([] {
      const int32_t rc = DYXInitialize();
      if (rc != 0) return "start-up failed with " + std::to_string(rc) + "\n";
      return dyxtest::ListFaults();
    });
  }

  static void SetWord(DYXJobRecord &r, size_t word, int32_t value) {
    std::memcpy(reinterpret_cast<char *>(&r) + word * 4, &value, 4);
  }
};

TEST_F(CoreStartupRepair, DamagedQueueNumberAndLinkOfOneRecordLeaveCleanLists) {
  std::vector<DYXJobRecord> records = ValidRoot();
  // Job 17 is in queue 2; job 50 in queue 3.
  records[17].QueueNumber = 16;
  records[17].JobAttribute = 12;
  records[17].NextJob = 50;
  Lay(records);
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(dyxtest::ListFaults(), "");
  // Job 17 names no queue of the table: it cannot be linked anywhere and goes.
  EXPECT_EQ(Read(17).JobState, DYX_STATE_UNUSED);
  EXPECT_FALSE(fs::exists(Host("/scsi0/spool/lpq/00000/0017000NQ.SPL")));
  // The other jobs of its old queue are all still listed.
  for (int32_t job = 0; job < kJobs; ++job) {
    if (job == 17 || records[job].JobState != DYX_STATE_QUEUED) continue;
    EXPECT_EQ(Read(job).JobState, DYX_STATE_QUEUED) << "job " << job;
  }
}

TEST_F(CoreStartupRepair, RandomDamageOfAValidRootAlwaysEndsInCleanLists) {
  std::mt19937 random(20261224);
  const int32_t values[] = {-1, 0, 1, 2, 3, 7, 8, 9, 12, 16, 54, 59, 60, 61, 9999, 10000,
                            INT_MAX, INT_MIN, -5};
  const int roots = 300;
  int failures = 0;
  for (int n = 0; n < roots && failures < 3; ++n) {
    std::vector<DYXJobRecord> records = ValidRoot();
    std::string damage;
    const int words = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < words; ++k) {
      const int32_t job = static_cast<int32_t>(random() % kJobs);
      // Half the time one of the fields that place a job, else any word.
      static const size_t kPlacing[] = {1084 / 4, 1104 / 4, 1116 / 4, 1124 / 4, 1128 / 4};
      const size_t word = random() % 2 ? kPlacing[random() % 5] : random() % (sizeof(DYXJobRecord) / 4);
      const int32_t value = random() % 3 ? values[random() % std::size(values)]
                                         : static_cast<int32_t>(random());
      SetWord(records[job], word, value);
      damage += " job " + std::to_string(job) + " byte " + std::to_string(word * 4) + " = " +
                std::to_string(value) + ";";
    }
    Lay(records);
    const std::string faults = StartAndCheck();
    if (!faults.empty()) {
      ++failures;
      ADD_FAILURE() << "root " << n << " damaged:" << damage << "\n" << faults;
    }
  }
}

// A limbo queue that the table does not have is no limbo queue: the jobs it
// would take stay in their own queues, and the failure log says why.
// While the start-up runs, the cache's clean entries stand for the records
// of the file's image; the image goes when the start-up ends and the entries
// keep copies: every record read afterwards is what the file then holds.
TEST_F(CoreStartupRepair, RecordsReadAfterTheStartUpAreTheFilesBytes) {
  Lay(ValidRoot());
  const std::string file = RecordFile();
  EXPECT_EQ(dyxtest::InChild([&] {
              if (DYXInitialize() != 0) return std::string("start-up failed\n");
              std::vector<DYXJobRecord> read(kJobs);
              for (int32_t job = 0; job < kJobs; ++job)
                if (DYXReadJobRecord(job, &read[job]) != 0)
                  return "no record for job " + std::to_string(job) + "\n";
              Local_DYXCloseRecFile();  // everything written back
              const std::string bytes = dyxtest::ReadHostFile(file);
              std::string faults;
              for (int32_t job = 0; job < kJobs; ++job) {
                const size_t at = static_cast<size_t>(job) * sizeof(DYXJobRecord);
                if (bytes.size() < at + sizeof(DYXJobRecord) ||
                    std::memcmp(bytes.data() + at, &read[job], sizeof(DYXJobRecord)) != 0)
                  faults += "job " + std::to_string(job) + " read other bytes than the file's\n";
              }
              return faults;
            }),
            "");
}

TEST_F(CoreStartupRepair, LimboQueueThatIsNoConfiguredQueueIsIgnored) {
  for (const char *limbo : {"8", "-5", "99", "2147483647"}) {
    SCOPED_TRACE(limbo);
    std::vector<DYXJobRecord> records = ValidRoot();
    Lay(records);
    std::string report = dyxtest::InChild([&] {
      extra_ = {{"LimboJobQueue", limbo}, {"AllToLimbo", "YES"}};
      BootDict("KW9_SYSTEM", SystemEntries());
      if (DYXInitialize() != 0) return std::string("start-up failed");
      std::string faults = dyxtest::ListFaults();
      for (const auto &r : records) {
        if (r.JobState == DYX_STATE_INCOMING) continue;
        DYXJobRecord now;
        if (DYXReadJobRecord(r.LocalJobNumber, &now) != 0 || now.JobState != DYX_STATE_QUEUED ||
            now.QueueNumber != r.QueueNumber)
          faults += "job " + std::to_string(r.LocalJobNumber) + " not back in its queue\n";
      }
      return faults;
    });
    EXPECT_EQ(report, "");
    EXPECT_NE(dyxtest::ReadHostFile(Host("/scsi0/tmp/dyxfailed")).find("LimboJobQueue"),
              std::string::npos);
  }
}

TEST_F(CoreStartupRepair, RecordFileKeyThatNamesNoFileFailsTheStartUp) {
  fs::create_directories(Host("/scsi0/spool/folder"));
  const std::string huge(16 << 20, 'x');
  const struct {
    const char *what;
    std::string path;
  } cases[] = {
      {"empty", ""},
      {"the root", "/"},
      {"a folder", "/scsi0/spool/folder"},
      {"a path that climbs out", "/../../outside.dat"},
      {"16 MB of text", "/scsi0/" + huge},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Host("/scsi0/tmp/dyxfailed"));
    const std::string report = dyxtest::InChild([&] {
      extra_ = {};
      dyxtest::Entries e = SystemEntries();
      for (auto &entry : e)
        if (entry.first == "DYXREC") entry.second = c.path;
      BootDict("KW9_SYSTEM", e);
      const int32_t started = DYXInitialize();
      return std::to_string(started) + " " + std::to_string(DYXCreateJob(1, 3));
    });
    EXPECT_EQ(report, "-3 -3");
    EXPECT_EQ(dyxtest::ReadHostFile(Host("/scsi0/tmp/dyxfailed")),
              "Failed to open the record file named by DYXREC\n");
  }
}

// What a stop of the server leaves behind: files of job numbers that no
// record in use owns. The start-up removes them, and nothing else.
TEST_F(CoreStartupRepair, FilesOfNoJobInUseAreRemovedAtStartUp) {
  std::vector<DYXJobRecord> records;
  records.push_back(MakeRecord(1, DYX_STATE_QUEUED, 1));
  records.back().SourceID = 3;
  records.push_back(MakeRecord(2, DYX_STATE_UNUSED, 1));
  dyxtest::WriteRecordFile(RecordFile(), records);
  const std::vector<std::string> kept = {
      "/scsi0/spool/lpq/00000/0001000NQ.SPL", "/scsi0/spool/lpq/00000/00001",
      "/scsi0/spool/jobconf/job1.conf",       "/scsi0/norm_runtime/output/out_00000001.pdf",
      "/scsi0/spool/lpq/00000/README",        "/scsi0/spool/jobconf/job1x.conf",
      "/scsi0/spool/jobconf/job02.conf",      "/scsi0/spool/lpq/00001/0002000NQ.SPL",
  };
  const std::vector<std::string> removed = {
      "/scsi0/spool/lpq/00000/0002000NQ.SPL", "/scsi0/spool/lpq/00000/0002001NQ.TMP",
      "/scsi0/spool/lpq/00000/00002",         "/scsi0/spool/lpq/00000/0003000NQ.SPL",
      "/scsi0/spool/lpq/00099/9950000NQ.SPL", "/scsi0/spool/jobconf/job2.conf",
      "/scsi0/spool/jobconf/job3.preparse.conf", "/scsi0/spool/jobtile/job4.tile",
      "/scsi0/norm_runtime/output/out_00000002.pdf", "/scsi0/hybrid_dir/pageinfo_00000005",
  };
  for (const auto &path : kept) dyxtest::WriteHostFile(Host(path), "data");
  for (const auto &path : removed) dyxtest::WriteHostFile(Host(path), "data");
  // A sub-directory of a job not in use goes with its contents.
  dyxtest::WriteHostFile(Host("/scsi0/spool/lpq/00000/0002001ND.SPL/tile"), "data");
  ASSERT_EQ(DYXInitialize(), 0);
  for (const auto &path : kept) EXPECT_TRUE(fs::exists(Host(path))) << path;
  for (const auto &path : removed) EXPECT_FALSE(fs::exists(Host(path))) << path;
  EXPECT_FALSE(fs::exists(Host("/scsi0/spool/lpq/00000/0002001ND.SPL")));
  EXPECT_EQ(List(1), std::vector<int32_t>{1});
}

// A store whose jobs fill fifty group directories (enough for the start-up
// to list them on helper tasks where there are cores for them): in each,
// the job with its data stays queued, the job without it goes, the files of
// a job not in use go, a file of no job's form stays.
TEST_F(CoreStartupRepair, JobsAndFilesOfManyGroupDirectoriesAreJudgedAlike) {
  constexpr int32_t kGroups = 50;
  std::vector<DYXJobRecord> records;
  std::vector<int32_t> kept;
  int32_t last = -1;
  for (int32_t g = 0; g < kGroups; ++g) {
    for (const int32_t job : {g * 100 + 1, g * 100 + 2}) {
      DYXJobRecord r = MakeRecord(job, DYX_STATE_QUEUED, 1);
      r.SourceID = 3;
      r.JobArrivedTime = 1000 + job;
      r.PreviousJob = last;
      if (last != -1) records.back().NextJob = job;
      last = job;
      records.push_back(r);
    }
  }
  dyxtest::WriteRecordFile(RecordFile(), records);
  auto path = [](int32_t job, const char *name) {
    char text[96];
    std::snprintf(text, sizeof text, "/scsi0/spool/lpq/%05d/%s", job / 100, name);
    return std::string(text);
  };
  auto spoolFile = [&](int32_t job) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d000NQ.SPL", job % 10000);
    return path(job, name);
  };
  for (int32_t g = 0; g < kGroups; ++g) {
    dyxtest::WriteHostFile(Host(spoolFile(g * 100 + 1)), "%!PS\n");  // job 2 has no data
    dyxtest::WriteHostFile(Host(spoolFile(g * 100 + 3)), "%!PS\n");  // job 3 is not in use
    dyxtest::WriteHostFile(Host(path(g * 100, "README")), "notes");
    kept.push_back(g * 100 + 1);
  }
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(List(1), kept);
  for (int32_t g = 0; g < kGroups; ++g) {
    EXPECT_TRUE(fs::exists(Host(spoolFile(g * 100 + 1)))) << g;
    EXPECT_FALSE(fs::exists(Host(spoolFile(g * 100 + 3)))) << g;
    EXPECT_TRUE(fs::exists(Host(path(g * 100, "README")))) << g;
    DYXJobRecord r;
    ASSERT_EQ(DYXReadJobRecord(g * 100 + 2, &r), 0);
    EXPECT_EQ(r.JobState, DYX_STATE_UNUSED) << g;
  }
}

}  // namespace
