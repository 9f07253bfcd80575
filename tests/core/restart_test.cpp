// A server that stops hard (SIGKILL) at various points and is started again
// on the same spool: what reached the record file must come back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "core/record_store.h"
#include "queue_fixture.h"
#include "sub_file_helpers.h"

namespace fs = std::filesystem;

namespace {

using V = std::vector<int32_t>;

struct KillPoint {
  const char *name;
  bool churn;        // keep working until killed
  int tickMicros;    // length of a tick in the child (the flush period is 100 ticks)
  int delayMs;       // how long the parent lets the child work before the kill
};

class CoreRestart : public dyxtest::QueuesTest, public ::testing::WithParamInterface<KillPoint> {
 protected:
  dyxtest::Entries SystemEntries() const override {
    dyxtest::Entries e = QueuesTest::SystemEntries();
    e.push_back({"FEATURE34", "1"});
    return e;
  }

  // The child's work: a population of queued, printing, held and arriving
  // jobs; then either a flush and a wait for the kill, or endless churn.
  [[noreturn]] static void Child(int ready, const KillPoint &point) {
    S_SetTickMicros(point.tickMicros);
    if (DYXInitialize() != 0) _exit(2);
    const int32_t later = S_Time(nullptr) + 3600;
    for (int i = 0; i < 40; ++i) {
      const int32_t q = i % 5 == 0 ? 3 : 1 + i % 2;
      const int32_t job = DYXCreateJob(q, 3);
      if (job < 0) _exit(3);
      if (i % 7 == 6) {  // still arriving: data under its temporary name only
        char path[DYX_PATH_MAX];
        DYXGetTempPath(job, 0, path);
        S_FileClose(S_FileOpen(path, S_FILE_CREATE));
        continue;
      }
      dyxtest::SpoolSubFile(job, 0);
      DYXAppendJob(job, q, 0);
      if (q == 3) {
        DYXSetJobPrintTime(job, later);
        DYXActivateJobCron(job, later);
      } else if (i % 4 == 1) {  // taken for printing
        DYXRemoveJob(job);
        DYXJobRecord r;
        DYXReadJobRecord(job, &r);
        r.JobState = DYX_STATE_PRINTING;
        DYXWriteJobRecord(job, &r);
      }
    }
    if (!point.churn) dyx::RecordStore::Instance().Flush();
    if (write(ready, "r", 1) != 1) _exit(4);
    for (uint32_t n = 0;; ++n) {
      if (!point.churn) {
        pause();
        continue;
      }
      const int32_t job = DYXCreateJob(1, 3);
      if (job < 0) continue;
      dyxtest::SpoolSubFile(job, 0);
      DYXAppendJob(job, 1 + n % 2, 0);
      DYXInsertJob(job, 2 - n % 2, n % 5);
      if (n % 3 == 0) DYXRemoveJob(DYXGetHead(1));
      if (n % 4 == 0) DYXDestroyJob(DYXGetHead(2));
      if (n % 6 == 0) DYXDestroyJob(job);
    }
  }

  struct Found {
    std::map<int32_t, std::set<int32_t>> queued, taken;  // queue -> jobs
    int printing = 0;
    std::set<int32_t> arriving, held;
  };

  // What the record file says, read the way an operator would, before the start.
  Found Inspect() {
    Found f;
    const std::string bytes = dyxtest::ReadHostFile(RecordFile());
    for (int32_t job = 0; job < 10000; ++job) {
      DYXJobRecord r;
      if (!dyxtest::RecordInFile(bytes, job, r)) break;
      char name[64];
      std::snprintf(name, sizeof name, "/scsi0/spool/lpq/%05d/%04d000NQ.SPL", job / 100, job);
      const bool data = fs::exists(Host(name));
      if (r.JobState == DYX_STATE_QUEUED && data) f.queued[r.QueueNumber].insert(job);
      // Found taken from its queue (ripping, waiting, printing): back at the head.
      const bool taken = r.JobState >= DYX_STATE_RIPPING && r.JobState <= DYX_STATE_RIP_PRINT;
      if (taken && data) f.taken[r.QueueNumber].insert(job);
      if (r.JobState == DYX_STATE_PRINTING && data) ++f.printing;
      if (r.JobState == DYX_STATE_INCOMING) f.arriving.insert(job);
      if (r.JobState == DYX_STATE_QUEUED && r.QueueNumber == 3 &&
          (r.JobAttribute & DYX_ATTR_PRINT_TIME_SET) && data)
        f.held.insert(job);
    }
    return f;
  }
};

TEST_P(CoreRestart, WhatReachedTheFileComesBack) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    Child(pipeFds[1], GetParam());
  }
  close(pipeFds[1]);
  char byte = 0;
  ASSERT_EQ(read(pipeFds[0], &byte, 1), 1) << "the child did its work";
  std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().delayMs));
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);

  const Found before = Inspect();
  ASSERT_EQ(DYXInitialize(), 0);

  for (int32_t q = 0; q < 8; ++q) {
    const V list = List(q);  // consistent in both directions
    const std::set<int32_t> listed(list.begin(), list.end());
    for (int32_t job : before.queued.count(q) ? before.queued.at(q) : std::set<int32_t>{})
      EXPECT_TRUE(listed.count(job)) << "queued job " << job << " lost from queue " << q;
    if (!before.taken.count(q)) continue;
    const auto &taken = before.taken.at(q);
    std::string shown;
    for (int32_t job : list) shown += std::to_string(job) + (taken.count(job) ? "T " : " ");
    SCOPED_TRACE("queue " + std::to_string(q) + " after the start: " + shown);
    size_t seen = 0;
    for (int32_t job : list) {
      if (taken.count(job)) {
        ++seen;
      } else {
        EXPECT_EQ(seen, taken.size()) << "jobs found taken from their queue come first";
        break;
      }
    }
    EXPECT_EQ(seen, taken.size()) << "every job found taken from its queue is back in it";
  }
  for (int32_t job : before.arriving) {
    EXPECT_EQ(Read(job).JobState, DYX_STATE_UNUSED) << "arriving job " << job;
    char path[DYX_PATH_MAX];
    std::snprintf(path, sizeof path, "/scsi0/spool/lpq/%05d/%04d000NQ.TMP", job / 100, job);
    EXPECT_FALSE(fs::exists(Host(path))) << path;
  }
  // Held jobs were armed again: past their time they move to the first normal queue.
  S_SetClockOffset(2 * 3600);
  for (int32_t job : before.held) {
    bool moved = false;
    for (int i = 0; i < 500 && !moved; ++i) {
      moved = Read(job).QueueNumber == 1;
      if (!moved) S_TaskDelay(1);
    }
    EXPECT_TRUE(moved) << "held job " << job << " was not armed again";
  }
  if (!GetParam().churn) {
    EXPECT_FALSE(before.queued.empty());
    EXPECT_GT(before.printing, 0);
    EXPECT_FALSE(before.arriving.empty());
    EXPECT_FALSE(before.held.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, CoreRestart,
    ::testing::Values(KillPoint{"AfterAFlush", false, 1000000, 0},
                      KillPoint{"BeforeTheFirstFlush", true, 1000000, 20},
                      KillPoint{"InTheMiddleOfWorkEarly", true, 300, 15},
                      KillPoint{"InTheMiddleOfWork", true, 300, 80},
                      KillPoint{"InTheMiddleOfWorkLate", true, 500, 250}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
