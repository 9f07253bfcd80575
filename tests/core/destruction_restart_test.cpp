// A server killed right after a destruction removed the job's files, before
// the Unused record reached the disk: the next start finishes the
// destruction in every queue, the archive queue included, and keeps an
// archive job whose data was never there as it is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/record_store.h"
#include "queue_fixture.h"
#include "sub_file_helpers.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kArchive = 7;  // the fixture's archive queue

struct Case {
  const char *name;
  int32_t queue;
  enum Kind { Queued, Taken, Limbo } kind;
  bool data;     // the job's sub-files were spooled
  bool destroy;  // the kill comes right after its destruction (else right after its mark only)
  bool marked;   // the destruction leaves a mark (a start would keep the job without its data)
  int32_t stateAfter;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class CoreDestructionRestart : public dyxtest::QueuesTest,
                               public ::testing::WithParamInterface<Case> {
 protected:
  static std::string Group(int32_t job) {
    char path[32];
    std::snprintf(path, sizeof path, "/scsi0/spool/lpq/%05d/", job / 100);
    return path;
  }
  static std::string SubFile(int32_t job, int32_t index) {
    char path[64];
    std::snprintf(path, sizeof path, "%s%04d%03dNQ.SPL", Group(job).c_str(), job, index);
    return path;
  }
  static std::string History(int32_t job) {
    char path[64];
    std::snprintf(path, sizeof path, "%s%05d", Group(job).c_str(), job);
    return path;
  }
  static std::string Mark(int32_t job) { return History(job) + ".DEL"; }

  // The child's work: a job as the case has it, on the disk; then its
  // destruction, left in the cache. The job's number, or a negative step.
  static int32_t PrepareAndDestroy(const Case &c) {
    if (DYXInitialize() != 0) return -1;
    const int32_t job = DYXCreateJob(c.queue, 3);
    if (job < 0) return -2;
    if (c.data) {
      dyxtest::SpoolSubFile(job, 0);
      dyxtest::SpoolSubFile(job, 1);
    }
    if (DYXAppendJob(job, c.queue, 0) != 0) return -3;
    if (c.kind != Case::Queued && DYXRemoveJob(job) != 0) return -4;
    if (c.kind == Case::Limbo) {
      DYXJobRecord r;
      DYXReadJobRecord(job, &r);
      r.JobState = DYX_STATE_LIMBO;
      DYXWriteJobRecord(job, &r);
    }
    dyx::RecordStore::Instance().Flush();  // the job as it was, on the disk
    if (c.destroy && DYXDestroyJob(job) != 0) return -5;
    // A destruction stopped after its first step: the history file became
    // its mark, nothing else went.
    if (!c.destroy && c.marked && S_FileRename(Mark(job).c_str(), History(job).c_str()) != 0)
      return -6;
    return job;
  }
};

TEST_P(CoreDestructionRestart, ADestructionCutShortIsFinishedAtTheNextStart) {
  const Case c = GetParam();
  dyxtest::Child child = dyxtest::StartChild([&](int report) {
    dyxtest::SendReport(report, std::to_string(PrepareAndDestroy(c)));
    pause();  // killed here: the destroyed record never reaches the disk
  });
  ASSERT_GT(child.pid, 0);
  const std::optional<std::string> report = dyxtest::ReadReport(child, 60000);
  dyxtest::EndChild(child);
  ASSERT_TRUE(report.has_value()) << "the child gave no report";
  const int32_t job = std::stoi(*report);
  ASSERT_GE(job, 0) << "the child failed at step " << -job;

  DYXJobRecord onDisk;
  ASSERT_TRUE(dyxtest::RecordInFile(dyxtest::ReadHostFile(RecordFile()), job, onDisk));
  ASSERT_NE(onDisk.JobState, DYX_STATE_UNUSED) << "the kill came before the record's flush";
  EXPECT_EQ(fs::exists(Host(Mark(job))), c.marked);

  ASSERT_EQ(DYXInitialize(), 0);
  const DYXJobRecord after = Read(job);
  EXPECT_EQ(after.JobState, c.stateAfter);
  const bool kept = c.stateAfter != DYX_STATE_UNUSED;
  EXPECT_EQ(fs::exists(Host(History(job))), kept);
  EXPECT_EQ(fs::exists(Host(SubFile(job, 0))), kept && c.data);
  EXPECT_EQ(fs::exists(Host(SubFile(job, 1))), kept && c.data);
  EXPECT_FALSE(fs::exists(Host(Mark(job)))) << "no mark is left after the start";
  if (kept) {
    EXPECT_EQ(after.QueueNumber, c.queue);
    const std::vector<int32_t> list = List(c.queue);
    EXPECT_NE(std::find(list.begin(), list.end(), job), list.end()) << "kept in its queue";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, CoreDestructionRestart,
    ::testing::Values(
        Case{"QueuedInTheArchive", kArchive, Case::Queued, true, true, true, DYX_STATE_UNUSED},
        Case{"TakenFromTheArchive", kArchive, Case::Taken, true, true, true, DYX_STATE_UNUSED},
        Case{"InLimbo", 1, Case::Limbo, true, true, true, DYX_STATE_UNUSED},
        // A start destroys such a job without its data anyway: no mark.
        Case{"QueuedInANormalQueue", 1, Case::Queued, true, true, false, DYX_STATE_UNUSED},
        // Stopped before its data went: the job is kept whole, its history back.
        Case{"MarkedOnlyInTheArchive", kArchive, Case::Queued, true, false, true,
             DYX_STATE_QUEUED},
        // Never destroyed: the archive keeps a job whose data was never there.
        Case{"ArchivedWithoutData", kArchive, Case::Queued, false, false, false,
             DYX_STATE_QUEUED}),
    [](const auto &info) { return std::string(info.param.name); });

// A mark stays until the number's Unused record is on the disk; a creation
// that hands the number out again takes it away.
TEST_F(CoreDestructionRestart, AMarkGoesWhenItsNumberIsHandedOutAgain) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t job = DYXCreateJob(kArchive, 3);
  ASSERT_EQ(job, 0);
  dyxtest::SpoolSubFile(job, 0);
  ASSERT_EQ(DYXAppendJob(job, kArchive, 0), 0);
  ASSERT_EQ(DYXDestroyJob(job), 0);
  ASSERT_TRUE(fs::exists(Host(Mark(job))));
  // Numbers go out in rotation: the next 9998 creations take 1 to 9998.
  for (int32_t n = 1; n < 9999; ++n) ASSERT_EQ(DYXCreateJob(1, 3), n);
  EXPECT_TRUE(fs::exists(Host(Mark(job))));
  ASSERT_EQ(DYXCreateJob(1, 3), job);
  EXPECT_FALSE(fs::exists(Host(Mark(job))));
  DYXJobRecord onDisk;
  ASSERT_TRUE(dyxtest::RecordInFile(dyxtest::ReadHostFile(RecordFile()), job, onDisk));
  EXPECT_EQ(onDisk.JobState, DYX_STATE_UNUSED) << "the mark went only after the record";
}

}  // namespace
