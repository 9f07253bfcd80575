// A library with one job record to read and change, and the job events that
// its changes raise.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/record_helpers.h"

namespace dyxtest {

class AttributesTest : public RootTest {
 protected:
  static constexpr int32_t kJob = 42;
  static constexpr int32_t kQueue = 2;
  static constexpr int32_t kNoRecord = 43;  // a job number that has no record

  void SetUp() override {
    RootTest::SetUp();
    S_SetTickMicros(1000000);  // keep the flush task out of the way
    DYXJobRecord r = MakeRecord(kJob, DYX_STATE_INCOMING, kQueue);
    r.FileCount = 1;
    r.korvoMasterNumber = 17;
    ASSERT_EQ(DYXWriteJobRecord(kJob, &r), 0);
    Log().Clear();
  }

  static DYXJobRecord Read(int32_t job = kJob) {
    DYXJobRecord r;
    EXPECT_EQ(DYXReadJobRecord(job, &r), 0) << "job " << job;
    return r;
  }
  static void Write(DYXJobRecord r, int32_t job = kJob) { ASSERT_EQ(DYXWriteJobRecord(job, &r), 0); }

  // The job's record as the record file holds it (after shut-down).
  DYXJobRecord InFile(int32_t job = kJob) const {
    DYXJobRecord r;
    EXPECT_TRUE(RecordInFile(ReadHostFile(RecordFile()), job, r)) << "job " << job;
    return r;
  }

  // Changed events of the job, each checked against its note.
  static int ChangedEvents(int32_t job = kJob) {
    int events = 0, notes = 0;
    for (const auto &e : Log().Events()) {
      if (e.eventClass == 6 && e.id == job && e.action == 2) {
        EXPECT_EQ(e.value, kQueue) << "announced for the job's queue";
        ++events;
      }
    }
    for (const auto &n : Log().Notes())
      if (n.event == 67002 && n.a == 1 && n.b == 2 && n.c == job) ++notes;
    EXPECT_EQ(events, notes) << "every changed event is followed by its note";
    return events;
  }
};

}  // namespace dyxtest
