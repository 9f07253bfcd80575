/*
 * Checks how a job's state may change, first one call at a time and then under contention. Each
 * test starts the queues, plants a job in a chosen state by writing its record, calls
 * ChangeJobState and reads the record back. The threaded test runs that call against setters that
 * update other fields of the same record.
 */
#include "attributes/job_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "queue_fixture.h"

namespace {

class AttributesJobState : public dyxtest::QueuesTest {
 protected:
  // Writes the state straight into the record, so a job can start in any state without passing the
  // rule under test.
  int32_t JobIn(int32_t state) {
    const int32_t job = DYXCreateJob(1, 3);
    DYXJobRecord r = Read(job);
    r.JobState = state;
    EXPECT_EQ(DYXWriteJobRecord(job, &r), 0);
    return job;
  }
};

TEST_F(AttributesJobState, MovesOnlyBetweenActiveStates) {
  ASSERT_EQ(DYXInitialize(), 0);
  const struct {
    int32_t from, to, after;
  } cases[] = {
      {DYX_STATE_RIPPING, DYX_STATE_PRINTING, DYX_STATE_PRINTING},
      {DYX_STATE_INCOMING, DYX_STATE_SPOOLING, DYX_STATE_SPOOLING},
      {DYX_STATE_WAITING, DYX_STATE_RIP_PRINT, DYX_STATE_RIP_PRINT},
      {DYX_STATE_SPOOL_RIP, DYX_STATE_SPOOL_RIP_PRINT, DYX_STATE_SPOOL_RIP_PRINT},
      {DYX_STATE_QUEUED, DYX_STATE_PRINTING, DYX_STATE_QUEUED},
      {DYX_STATE_RIPPING, DYX_STATE_PREPROC, DYX_STATE_RIPPING},
      {DYX_STATE_RIPPING, DYX_STATE_LIMBO, DYX_STATE_RIPPING},
      {DYX_STATE_RIPPING, DYX_STATE_QUEUED, DYX_STATE_RIPPING},
      {DYX_STATE_RELINKING, DYX_STATE_RIPPING, DYX_STATE_RELINKING},
  };
  // A refused move still returns 0, so only the state read back tells the outcomes apart: RIPPING
  // to PRINTING sticks, QUEUED to PRINTING stays QUEUED.
  for (const auto &c : cases) {
    const int32_t job = JobIn(c.from);
    // Drops whatever the setup logged, so the single event counted below comes from
    // ChangeJobState.
    dyxtest::Log().Clear();
    EXPECT_EQ(dyx::ChangeJobState(job, c.to), 0);
    EXPECT_EQ(Read(job).JobState, c.after) << c.from << " -> " << c.to;
    const auto events = dyxtest::Log().Events();
    ASSERT_EQ(events.size(), 1u) << "announced once, changed or not";
    EXPECT_EQ(events[0], (dyxtest::Event{6, job, 2, 1}));
  }
  const int32_t unused = JobIn(DYX_STATE_UNUSED);
  EXPECT_EQ(dyx::ChangeJobState(unused, DYX_STATE_RIPPING), 0);
  EXPECT_EQ(Read(unused).JobState, DYX_STATE_UNUSED);
  EXPECT_EQ(dyx::ChangeJobState(-1, DYX_STATE_RIPPING), -1);
  EXPECT_EQ(dyx::ChangeJobState(7777, DYX_STATE_RIPPING), -2);
}

// The monitor moves a job's state on its own task while framed exports on
// other tasks change other fields of the same record: neither may lose the
// other's change.
TEST_F(AttributesJobState, ConcurrentChangesLoseNothing) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t job = JobIn(DYX_STATE_RIPPING);
  constexpr int kRounds = 3000;
  std::atomic<bool> stop{false};
  std::atomic<int> lostStates{0}, lostFields{0};

  std::thread monitor([&] {
    for (int i = 0; i < kRounds; ++i) {
      const int32_t state = i % 2 ? DYX_STATE_PRINTING : DYX_STATE_RIPPING;
      dyx::ChangeJobState(job, state);
      DYXJobRecord r;
      DYXReadJobRecord(job, &r);
      if (r.JobState != state) ++lostStates;  // only this task changes the state
    }
    stop = true;
  });
  std::vector<std::thread> setters;
  for (int t = 0; t < 3; ++t) {
    // t is copied because the loop changes it while the threads run; the rest outlives them
    // through the joins below.
    setters.emplace_back([&, t] {
      // A new value each round makes a stale record written back by another thread show up as a
      // mismatch.
      for (int32_t n = 1; !stop; ++n) {
        int32_t back = 0;
        switch (t) {
          case 0:
            DYXSetJobScript(job, n);
            back = DYXGetJobScript(job);
            break;
          case 1:
            DYXSetNumRecords(job, n);
            back = DYXGetNumRecords(job);
            break;
          default:
            DYXSetRecordPageCountMax(job, n);
            back = DYXGetRecordPageCountMax(job);
        }
        if (back != n) ++lostFields;  // only this task changes its field
      }
    });
  }
  // The monitor ends first and sets stop, which lets the setters finish.
  monitor.join();
  for (auto &s : setters) s.join();
  EXPECT_EQ(lostStates, 0);
  EXPECT_EQ(lostFields, 0);
  // The last round is i = 2999, odd, so it asked for PRINTING.
  EXPECT_EQ(Read(job).JobState, DYX_STATE_PRINTING);
}

}  // namespace
