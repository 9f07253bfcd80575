// A library with all eight queues configured, and checks that walk a queue's
// list in both directions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/queue_table.h"
#include "record_helpers.h"

namespace dyxtest {

class QueuesTest : public RootTest {
 protected:
  // 0 direct, 1 and 2 normal, 3 hold, 4 printed (limit 6), 5 invisible, 6 error, 7 archive.
  Entries SystemEntries() const override {
    Entries e = RootTest::SystemEntries();
    const Entries more = {
        {"ENABLEDIRECT", "YES"},   {"ENABLEQUEUES", "yes"},  {"ENABLEHOLD", "YES"},
        {"ENABLEPRINTED", "YES"},  {"MAXPRINTED", "6"},      {"ENABLEARCHIVE", "YES"},
        {"PSQUEUEDIR", "/scsi0/spool/queues/q0"},
        {"1PSQUEUEDIR", "/scsi0/spool/queues/q1"}, {"2PSQUEUEDIR", "/scsi0/spool/queues/q2"},
        {"3PSQUEUEDIR", "/scsi0/spool/queues/q3"}, {"3QUEUETYPE", "hold"},
        {"4PSQUEUEDIR", "/scsi0/spool/queues/q4"}, {"4QUEUETYPE", "printed"},
        {"5PSQUEUEDIR", "/scsi0/spool/queues/q5"}, {"5QUEUETYPE", "invisible"},
        {"6PSQUEUEDIR", "/scsi0/spool/queues/q6"}, {"6QUEUETYPE", "error"},
        {"7PSQUEUEDIR", "/scsi0/spool/queues/q7"}, {"7QUEUETYPE", "archive"},
    };
    e.insert(e.end(), more.begin(), more.end());
    for (const auto &x : extra_) e.push_back(x);
    return e;
  }

  void SetUp() override {
    RootTest::SetUp();
    S_SetTickMicros(1000000);  // keep the flush task out of the way
  }

  // A new job, spooled as far as being queued at the tail of q.
  int32_t QueuedJob(int32_t q) {
    const int32_t job = DYXCreateJob(q, 3);
    EXPECT_GE(job, 0);
    EXPECT_EQ(DYXAppendJob(job, q, 0), 0);
    return job;
  }

  static DYXJobRecord Read(int32_t job) {
    DYXJobRecord r;
    EXPECT_EQ(DYXReadJobRecord(job, &r), 0) << "job " << job;
    return r;
  }

  // The list of q from head to tail, checked against the same list walked from
  // the tail back, the queue table, every job's state and queue, and positions.
  static std::vector<int32_t> List(int32_t q) {
    std::vector<int32_t> forward, backward;
    for (int32_t j = DYXGetHead(q); j != -1 && forward.size() <= 10000; j = DYXGetNextJob(j))
      forward.push_back(j);
    for (int32_t j = dyx::QueueTable::Instance().Tail(q); j != -1 && backward.size() <= 10000;
         j = Read(j).PreviousJob)
      backward.push_back(j);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward) << "queue " << q << ": links disagree";
    for (size_t i = 0; i < forward.size(); ++i) {
      const DYXJobRecord r = Read(forward[i]);
      EXPECT_EQ(r.JobState, DYX_STATE_QUEUED) << "job " << forward[i];
      EXPECT_EQ(r.QueueNumber, q) << "job " << forward[i];
      EXPECT_EQ(DYXGetJobPosInQueue(forward[i]), static_cast<int32_t>(i) - 1) << "job " << forward[i];
    }
    if (forward.empty()) {
      EXPECT_EQ(dyx::QueueTable::Instance().Tail(q), -1);
    }
    return forward;
  }

  Entries extra_;
};

}  // namespace dyxtest
