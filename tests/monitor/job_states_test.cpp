// The job states that the monitor requests, as they show in the job records.
#include "monitor_fixture.h"

namespace {

using JobStates = dyxtest::TrackedTest;

class MonitorJobStates : public JobStates {
 protected:
  int32_t NewJob() {
    const int32_t job = DYXCreateJob(1, 3);
    EXPECT_GE(job, 0);
    EXPECT_EQ(State(job), DYX_STATE_INCOMING);
    return job;
  }
  int32_t State(int32_t job) {
    Sync();  // every request made so far has been applied
    return Read(job).JobState;
  }
};

TEST_F(MonitorJobStates, RipThenPrintWhileRippingThenEndRip) {
  const int32_t a = NewJob();
  Update(1, 7, a);
  EXPECT_EQ(State(a), DYX_STATE_RIPPING);
  Update(5, 7);
  EXPECT_EQ(State(a), DYX_STATE_RIP_PRINT);
  Update(2, 7);
  EXPECT_EQ(State(a), DYX_STATE_PRINTING);
}

TEST_F(MonitorJobStates, NextRipSendsTheJobToWaitThenItPrints) {
  const int32_t a = NewJob(), b = NewJob();
  Update(1, 7, a);
  Update(1, 8, b);
  EXPECT_EQ(State(a), DYX_STATE_WAITING);
  EXPECT_EQ(State(b), DYX_STATE_RIPPING);
  Update(5, 7);
  EXPECT_EQ(State(a), DYX_STATE_PRINTING);
  // Requeue brings the job back from the ripped list.
  Update(6, 7);
  Update(9, 7);
  EXPECT_EQ(State(a), DYX_STATE_WAITING);
  // Out of the waiting list; a start print finds it in the ripped list.
  Update(10, 7);
  Update(5, 7);
  EXPECT_EQ(State(a), DYX_STATE_PRINTING);
}

TEST_F(MonitorJobStates, PendingJobPrintsAndSecondJobSetSpools) {
  const int32_t a = NewJob(), b = NewJob();
  Update(13, 30, a);
  Update(5, 30);
  EXPECT_EQ(State(a), DYX_STATE_PRINTING);
  Update(16, 0, b);
  EXPECT_EQ(State(b), DYX_STATE_SPOOLING);
}

TEST_F(MonitorJobStates, RequestsFollowTheJobStateRules) {
  // Preproc and Limbo are outside the states the monitor moves a job between:
  // the job keeps its state. The first job set requests nothing.
  const int32_t a = NewJob();
  Update(1, 7, a);
  Update(14, 7, a);
  Update(15, 7, a);
  Update(11, 0, a);
  EXPECT_EQ(State(a), DYX_STATE_RIPPING);
  // Forget key requests no state either.
  Update(6, 7);
  EXPECT_EQ(State(a), DYX_STATE_RIPPING);
  // A full second job set stores nothing and requests nothing.
  const int32_t b = NewJob();
  for (int32_t j = 9000; j < 9008; ++j) Update(16, 0, j);
  Update(16, 0, b);
  EXPECT_EQ(State(b), DYX_STATE_INCOMING);
}

}  // namespace
