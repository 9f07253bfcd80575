// The pipeline reports to the monitor from several tasks while others query
// it and others move and change jobs through the exports: no state change the
// monitor makes and no field change an export makes may be lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "monitor_fixture.h"

namespace {

using V = std::vector<int32_t>;

class MonitorStress : public dyxtest::MonitorTest {};

TEST_F(MonitorStress, NothingIsLost) {
  ASSERT_EQ(DYXInitialize(), 0);
  Reset();
  constexpr int kPipelines = 2, kJobsEach = 3, kCycles = 300;

  // The pipeline's jobs: taken from their queue for ripping, as the pipeline does.
  std::vector<V> pipelineJobs(kPipelines);
  for (auto &jobs : pipelineJobs)
    for (int i = 0; i < kJobsEach; ++i) {
      const int32_t job = QueuedJob(1);
      ASSERT_EQ(DYXRemoveJob(job), 0);
      jobs.push_back(job);
    }
  const int32_t monitor = monitor_;

  std::atomic<bool> reporting{true};
  std::atomic<int> badReplies{0}, lostFields{0}, misplaced{0};
  std::vector<std::thread> threads;

  // Pipeline tasks: rip, print while ripping, end rip (Printing), then a
  // round trip, after which the job must show Printing (nothing else moves
  // its state), then forget; over and over.
  std::atomic<int> lostStates{0};
  for (int p = 0; p < kPipelines; ++p) {
    threads.emplace_back([&, p] {
      for (int c = 0; c < kCycles; ++c)
        for (int i = 0; i < kJobsEach; ++i) {
          const int32_t key = 1000 * (p + 1) + i, job = pipelineJobs[p][i];
          const auto body = dyxtest::Words({key, job});
          for (int32_t code : {1, 5, 2})
            S_SendMessage(monitor, body.data(), 8, DYX_MSG_UPDATE, code);
          S_SendMessage(monitor, nullptr, 0, DYX_MSG_QUERY, 6);
          int32_t sender = 0, type = 0, code = 0, length = 0;
          char reply[16];
          if (dyx::rt::ReceiveMessageFor(1000, &sender, &type, &code, reply, sizeof reply,
                                         &length) != 0) {
            ++lostStates;  // no answer at all
            continue;
          }
          DYXJobRecord r;
          DYXReadJobRecord(job, &r);
          if (r.JobState != DYX_STATE_PRINTING) ++lostStates;
          S_SendMessage(monitor, body.data(), 8, DYX_MSG_UPDATE, 6);
        }
      for (int i = 0; i < kJobsEach; ++i) {
        const int32_t key = 1000 * (p + 1) + i, job = pipelineJobs[p][i];
        for (int32_t code : {1, 5, 2}) {  // rip, print while ripping, end rip: Printing
          const auto body = dyxtest::Words({key, job});
          S_SendMessage(monitor, body.data(), 8, DYX_MSG_UPDATE, code);
        }
      }
    });
  }
  // Status tasks: the stage lists hold only the pipeline's keys.
  for (int q = 0; q < 2; ++q) {
    threads.emplace_back([&] {
      int32_t pairs[128];
      while (reporting) {
        for (int32_t kind : {0, 1, 2}) {
          if (getJobIsInformation(kind, pairs) != 0) {
            ++badReplies;
            continue;
          }
          const int n = kind == 0 ? 1 : kind == 1 ? 32 : 16;
          for (int k = 0; k < n; ++k) {
            const int32_t key = pairs[2 * k];
            if (key != -1 && (key < 1000 || key >= 1000 * (kPipelines + 1))) ++badReplies;
          }
        }
      }
    });
  }
  // Framed changes of other fields of the pipeline's jobs.
  for (int f = 0; f < 3; ++f) {
    threads.emplace_back([&, f] {
      for (int32_t n = 1; reporting; ++n)
        for (const auto &jobs : pipelineJobs)
          for (int32_t job : jobs) {
            int32_t back = 0;
            if (f == 0) {
              DYXSetJobScript(job, n);
              back = DYXGetJobScript(job);
            } else if (f == 1) {
              DYXSetNumRecords(job, n);
              back = DYXGetNumRecords(job);
            } else {
              char text[32], got[32];
              std::snprintf(text, sizeof text, "pass %d", n);
              DYXSetUserDescriptor(job, text);
              DYXGetUserDescriptor(job, got);
              back = std::strcmp(text, got) == 0 ? n : -1;
            }
            if (back != n) ++lostFields;  // only this task changes its field
          }
    });
  }
  // Movers: their own jobs, from queue to queue and out and back.
  for (int m = 0; m < 2; ++m) {
    threads.emplace_back([&, m] {
      V mine;
      for (int i = 0; i < 4; ++i) mine.push_back(QueuedJob(1 + m));
      for (int n = 0; reporting; ++n) {
        const int32_t job = mine[n % mine.size()], q = 1 + (n + m) % 2;
        if (n % 3 == 0) {
          DYXRemoveJob(job);
          DYXAppendJob(job, q, 0);
        } else {
          DYXInsertJob(job, q, n % 4);
        }
        DYXJobRecord r;
        DYXReadJobRecord(job, &r);
        if (r.JobState != DYX_STATE_QUEUED || r.QueueNumber != q) ++misplaced;
      }
    });
  }

  for (int p = 0; p < kPipelines; ++p) threads[p].join();
  Sync();  // every report sent before has been handled
  reporting = false;
  for (size_t t = kPipelines; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(lostStates, 0);
  EXPECT_EQ(badReplies, 0);
  EXPECT_EQ(lostFields, 0);
  EXPECT_EQ(misplaced, 0);
  for (const auto &jobs : pipelineJobs)
    for (int32_t job : jobs) EXPECT_EQ(Read(job).JobState, DYX_STATE_PRINTING) << "job " << job;
  List(1);  // both lists still consistent in both directions
  List(2);
}

}  // namespace
