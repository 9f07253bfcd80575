/*
 * Moves jobs between the queues' linked lists through the public calls and compares whole lists
 * and single records after the moves. A test starts the system, fills queues with QueuedJob, which
 * puts jobs at the tail, then removes, inserts, appends or destroys them. Refused calls are
 * checked for leaving the lists as they were. Later tests cover stale record copies, damaged
 * links, the history file and the printed queue, whose trimming can depend on a registered page
 * store function.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "queue_fixture.h"

namespace {

using V = std::vector<int32_t>;

class CoreQueueLists : public dyxtest::QueuesTest {};

// Takes out the middle job, then the head, then the only one left, because each changes different
// links: two neighbours, the queue's head, and a list that becomes empty.
TEST_F(CoreQueueLists, AppendRemoveKeepBothDirections) {
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(List(1), V{});
  EXPECT_EQ(DYXGetHead(1), -1);
  const int32_t a = QueuedJob(1), b = QueuedJob(1), c = QueuedJob(1);
  EXPECT_EQ(List(1), (V{a, b, c}));

  EXPECT_EQ(DYXRemoveJob(b), 0);
  EXPECT_EQ(List(1), (V{a, c}));
  // A removed job must not keep links into the list it left, or a later walk from it would run
  // into that list.
  DYXJobRecord r = Read(b);
  EXPECT_EQ(r.JobState, DYX_STATE_RIPPING);
  EXPECT_EQ(r.NextJob, -1);
  EXPECT_EQ(r.PreviousJob, -1);

  EXPECT_EQ(DYXRemoveJob(a), 0);  // the head
  EXPECT_EQ(List(1), (V{c}));
  EXPECT_EQ(DYXRemoveJob(c), 0);  // the only job
  EXPECT_EQ(List(1), V{});
  EXPECT_EQ(DYXGetHead(1), -1);

  EXPECT_EQ(DYXRemoveJob(c), -5) << "not Queued any more";
  EXPECT_EQ(DYXRemoveJob(4321), -2) << "no record";
  // A negative number has its own code, apart from the -2 of a number that has no record.
  EXPECT_EQ(DYXRemoveJob(-1), -1);
}

// The ripped attribute decides the state after a removal: with it the job goes to Waiting, without
// it to Ripping.
TEST_F(CoreQueueLists, RemovingARippedJobLeavesItWaiting) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t j = QueuedJob(2);
  DYXJobRecord r = Read(j);
  r.JobAttribute |= DYX_ATTR_RIPPED;
  ASSERT_EQ(DYXWriteJobRecord(j, &r), 0);
  EXPECT_EQ(DYXRemoveJob(j), 0);
  EXPECT_EQ(Read(j).JobState, DYX_STATE_WAITING);
}

TEST_F(CoreQueueLists, RemoveRefusesAnIncomingJobAndChangesNothing) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t j = DYXCreateJob(1, 3);
  const DYXJobRecord before = Read(j);
  EXPECT_EQ(DYXRemoveJob(j), -5);
  // Compares the whole record, so a changed link or state in the refused job would show.
  EXPECT_TRUE(dyx::SameBytes(Read(j), before));
}

// The position is the number of jobs that end up ahead of the new one, and a position past the end
// appends: 9999 in a list of three lands at index 3. The job comes from queue 2, so leaving the
// old list is checked as well.
TEST_F(CoreQueueLists, InsertPositions) {
  ASSERT_EQ(DYXInitialize(), 0);
  const struct {
    int32_t position;
    int32_t expectedIndex;  // where the new job lands in A, B, C
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {9999, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.position);
    const int32_t a = QueuedJob(1), b = QueuedJob(1), cc = QueuedJob(1);
    const int32_t j = QueuedJob(2);
    ASSERT_EQ(DYXInsertJob(j, 1, c.position), 0);
    V expected{a, b, cc};
    expected.insert(expected.begin() + c.expectedIndex, j);
    EXPECT_EQ(List(1), expected);
    EXPECT_EQ(List(2), V{});
    // Empties queue 1 for the next round; leftover jobs would shift the expected indexes.
    for (int32_t job : expected) ASSERT_EQ(DYXDestroyJob(job), 0);
    EXPECT_EQ(List(1), V{});
  }
}

// Positions are counted with the moved job already taken out. Moving j to 2 in j, a, b leaves a, b
// and puts j behind both; counting j itself would have given a, j, b.
TEST_F(CoreQueueLists, InsertWithinTheSameList) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t j = QueuedJob(1), a = QueuedJob(1), b = QueuedJob(1);
  ASSERT_EQ(DYXInsertJob(j, 1, 2), 0);
  EXPECT_EQ(List(1), (V{a, b, j}));
  ASSERT_EQ(DYXInsertJob(j, 1, 0), 0);
  EXPECT_EQ(List(1), (V{j, a, b}));
  ASSERT_EQ(DYXInsertJob(b, 1, 1), 0);
  EXPECT_EQ(List(1), (V{j, b, a}));
  ASSERT_EQ(DYXInsertJob(j, 1, 9999), 0);
  EXPECT_EQ(List(1), (V{b, a, j}));
}

// The codes tell the causes apart: -1 for a position outside 0 to 9999, -2 for a job that cannot
// be moved, -12 for a queue that cannot take it.
TEST_F(CoreQueueLists, InsertErrors) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t a = QueuedJob(1), b = QueuedJob(1);
  const int32_t incoming = DYXCreateJob(1, 3);
  EXPECT_EQ(DYXInsertJob(a, 1, -1), -1);
  EXPECT_EQ(DYXInsertJob(a, 1, 10000), -1);
  EXPECT_EQ(DYXInsertJob(incoming, 1, 1), -2) << "only a Queued job is moved";
  EXPECT_EQ(DYXInsertJob(incoming, 1, 0), -2) << "the head link wants Queued or Relinking";
  EXPECT_EQ(DYXInsertJob(a, 9, 1), -12);
  EXPECT_EQ(DYXInsertJob(a, -3, 0), -12);
  EXPECT_EQ(DYXInsertJob(7777, 1, 1), -2) << "no record";
  EXPECT_EQ(List(1), (V{a, b}));
}

TEST_F(CoreQueueLists, AppendMovesAcrossQueuesAndTakesAnyState) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t a = QueuedJob(1), b = QueuedJob(1), c = QueuedJob(2);
  ASSERT_EQ(DYXAppendJob(a, 2, 12345), 0);  // the third argument has no effect
  EXPECT_EQ(List(1), (V{b}));
  EXPECT_EQ(List(2), (V{c, a}));
  ASSERT_EQ(DYXRemoveJob(b), 0);
  ASSERT_EQ(DYXAppendJob(b, 2, 0), 0) << "a Ripping job is queued again";
  EXPECT_EQ(List(2), (V{c, a, b}));
  EXPECT_EQ(DYXAppendJob(c, 9, 0), -12);
  EXPECT_EQ(DYXAppendJob(c, 5 + 100, 0), -12);
  EXPECT_EQ(DYXAppendJob(4000, 1, 0), -2);
  // The refused appends of c must not have unlinked it: it is still at the head of queue 2.
  EXPECT_EQ(List(2), (V{c, a, b}));
}

// The record of a destroyed job can still be read, but its number is free. Append, which accepts a
// Ripping job, must refuse this one, or a free number would stand in a list.
TEST_F(CoreQueueLists, DestroyedJobIsNotQueuedAgain) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t a = QueuedJob(1), b = QueuedJob(1);
  ASSERT_EQ(DYXDestroyJob(a), 0);
  const DYXJobRecord before = Read(a);
  EXPECT_EQ(DYXAppendJob(a, 1, 0), -2);
  EXPECT_EQ(DYXAppendJob(a, 2, 0), -2);
  EXPECT_EQ(DYXInsertJob(a, 1, 1), -2);
  EXPECT_TRUE(dyx::SameBytes(Read(a), before));
  EXPECT_EQ(List(1), (V{b}));
  EXPECT_EQ(List(2), (V{}));
}

// A caller that reads a record, and writes it back after other callers have
// moved the job, keeps their moves: only what it changed itself is new.
TEST_F(CoreQueueLists, StaleCopyWrittenBackKeepsTheMovesMadeSince) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t a = QueuedJob(1), b = QueuedJob(1), c = QueuedJob(1), x = QueuedJob(2);
  // The late writer reads on its own task, waits while this task moves the
  // job, then writes its copy back with one field changed.
  auto lateWriter = [](int32_t job, auto change, auto meanwhile) {
    // The two promises fix the order as read, move, write, so the stale copy is certain and does
    // not depend on timing.
    std::promise<void> read, moved;
    std::thread writer([&] {
      DYXJobRecord copy;
      EXPECT_EQ(DYXReadJobRecord(job, &copy), 0);
      read.set_value();
      moved.get_future().wait();
      change(copy);
      EXPECT_EQ(DYXWriteJobRecord(job, &copy), 0);
    });
    read.get_future().wait();
    // An ASSERT that fails in here leaves only the lambda, so moved is still set and the writer
    // can be joined.
    meanwhile();
    moved.set_value();
    writer.join();
  };
  lateWriter(
      b, [](DYXJobRecord &r) { std::snprintf(r.JobDescriptor, sizeof r.JobDescriptor, "renamed"); },
      [&] {
        ASSERT_EQ(DYXAppendJob(b, 2, 0), 0);
        ASSERT_EQ(DYXRemoveJob(a), 0);
      });
  // The copy of b still held its place between a and c in queue 1. Its new name is kept, but its
  // old links are not, so b stays behind x in queue 2.
  EXPECT_EQ(List(1), (V{c}));
  EXPECT_EQ(List(2), (V{x, b}));
  EXPECT_STREQ(Read(b).JobDescriptor, "renamed");

  // A field the late writer changed itself is its own intent and wins.
  lateWriter(
      c, [](DYXJobRecord &r) { r.JobState = DYX_STATE_PRINTING; },
      [&] { ASSERT_EQ(DYXRemoveJob(c), 0); });
  EXPECT_EQ(Read(c).JobState, DYX_STATE_PRINTING);
  EXPECT_EQ(Read(c).NextJob, -1) << "the removal's links stay";
  EXPECT_EQ(List(1), (V{}));
}

// A neighbour that does not link back (a damaged record) is left alone: the
// damaged job's links must not tear another list apart.
TEST_F(CoreQueueLists, RemovalRelinksOnlyNeighboursThatLinkBack) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t a = QueuedJob(1), b = QueuedJob(1), x = QueuedJob(2), y = QueuedJob(2);
  DYXJobRecord r = Read(b);
  r.NextJob = y;  // damage: b names a job of queue 2 as its next
  ASSERT_EQ(DYXWriteJobRecord(b, &r), 0);
  // y names x as its previous job, not b, so it must stay untouched; a does name b as its next and
  // is relinked.
  ASSERT_EQ(DYXRemoveJob(b), 0);
  EXPECT_EQ(List(1), (V{a}));
  EXPECT_EQ(List(2), (V{x, y}));
}

TEST_F(CoreQueueLists, MovesAreWrittenToTheJobHistory) {
  ASSERT_EQ(DYXInitialize(), 0);
  S_SetClockOffset(0);
  const int32_t j = DYXCreateJob(2, 3);
  ASSERT_EQ(DYXAppendJob(j, 2, 0), 0);  // same queue: no line
  ASSERT_EQ(DYXAppendJob(j, 1, 0), 0);
  ASSERT_EQ(DYXInsertJob(j, 6, 0), 0);
  // The file name is the job number padded to five digits, so job 7 reads 00007. A number of more
  // than five digits would make the padding length wrap round.
  const std::string history =
      dyxtest::ReadHostFile(Host("/scsi0/spool/lpq/00000/" + std::string(5 - std::to_string(j).size(), '0') +
                                 std::to_string(j)));
  std::vector<std::string> lines;
  // Keeps the text before the first space of each line, the queue or the move, and drops what
  // follows. Text after the last newline is not counted.
  for (size_t at = 0, nl; (nl = history.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(history.substr(at, history.find(' ', at) - at));
  EXPECT_EQ(lines, (std::vector<std::string>{"2", "2->1", "1->6"})) << history;
}

// Counting starts behind the head: the second job is at 0 and the third at 1. The head gives -1,
// as do an incoming job and a number without a record, so -1 alone does not tell them apart.
TEST_F(CoreQueueLists, PositionsComeFromTheIndex) {
  ASSERT_EQ(DYXInitialize(), 0);
  const int32_t a = QueuedJob(1), b = QueuedJob(1), c = QueuedJob(1);
  EXPECT_EQ(DYXGetJobPosInQueue(a), -1);
  EXPECT_EQ(DYXGetJobPosInQueue(b), 0);
  EXPECT_EQ(DYXGetJobPosInQueue(c), 1);
  const int32_t incoming = DYXCreateJob(1, 3);
  EXPECT_EQ(DYXGetJobPosInQueue(incoming), -1);
  EXPECT_EQ(DYXGetJobPosInQueue(9000), -1);
  EXPECT_EQ(DYXGetNextJob(a), b);
  EXPECT_EQ(DYXGetNextJob(c), -1);
  EXPECT_EQ(DYXGetNextJob(9000), -1);
}

// A page store double: keeps every ripped job whose number is in `kept`.
std::vector<int32_t> gAsked;
std::vector<int32_t> gKept;
// Answers 0 to keep the job and 1 to release it. It is registered as a bare function pointer and
// can carry no state, hence the globals.
int32_t PageStoreDelete(int32_t job) {
  gAsked.push_back(job);
  for (int32_t k : gKept)
    if (k == job) return 0;
  return 1;
}

// The limit is six: six jobs fit, and the seventh append destroys the oldest.
TEST_F(CoreQueueLists, PrintedQueueKeepsItsLimit) {
  ASSERT_EQ(DYXInitialize(), 0);
  V jobs;
  for (int i = 0; i < 6; ++i) jobs.push_back(QueuedJob(4));
  EXPECT_EQ(List(4), jobs);
  const int32_t seventh = QueuedJob(4);
  EXPECT_EQ(Read(jobs[0]).JobState, DYX_STATE_UNUSED) << "the head job is destroyed";
  EXPECT_EQ(List(4), (V{jobs[1], jobs[2], jobs[3], jobs[4], jobs[5], seventh}));
}

TEST_F(CoreQueueLists, PrintedQueueAsksThePageStoreAboutRippedJobs) {
  ASSERT_EQ(DYXInitialize(), 0);
  V jobs;
  for (int i = 0; i < 6; ++i) jobs.push_back(QueuedJob(4));
  DYXJobRecord r = Read(jobs[0]);
  r.JobAttribute |= DYX_ATTR_RIPPED;
  ASSERT_EQ(DYXWriteJobRecord(jobs[0], &r), 0);

  // Without a page store the ripped head is kept.
  const int32_t seventh = QueuedJob(4);
  EXPECT_EQ(List(4).size(), 7u);

  ASSERT_EQ(S_RegisterProc("pgmDeleteJob", reinterpret_cast<void *>(&PageStoreDelete)), 0);
  gKept = {jobs[0]};
  const int32_t eighth = QueuedJob(4);
  // With eight jobs the list is two over the limit, yet the plain jobs behind the kept head are
  // not destroyed in its place.
  EXPECT_EQ(gAsked, (V{jobs[0], jobs[0]})) << "asked again in the next pass";
  EXPECT_EQ(List(4), (V{jobs[0], jobs[1], jobs[2], jobs[3], jobs[4], jobs[5], seventh, eighth}))
      << "the page store kept the ripped job: the list stays longer than the limit";

  gKept.clear();
  // Cleared so that only the questions of the ninth append are counted.
  gAsked.clear();
  const int32_t ninth = QueuedJob(4);
  // Only the ripped job is asked about. Nine jobs less jobs[0], jobs[1] and jobs[2] leave six, and
  // the last two go without a question.
  EXPECT_EQ(gAsked, (V{jobs[0]}));
  EXPECT_EQ(List(4), (V{jobs[3], jobs[4], jobs[5], seventh, eighth, ninth}))
      << "the released ripped job goes, then plain head jobs down to the limit";
}

}  // namespace
