// The tracked-job state as update messages move jobs through it, seen only
// through the monitor's query replies and notes.
#include "monitor_fixture.h"

namespace {

using dyxtest::kNo;
using dyxtest::MonitorNote;
using dyxtest::MonitorNotes;
using dyxtest::P;
using MonitorTrackedState = dyxtest::TrackedTest;

enum Code {
  kStartRip = 1, kEndRip, kSelect, kClearSelection, kStartPrint, kForget, kAddRipped,
  kRemoveRipped, kRequeue, kRemoveWaiting, kAddFirst, kRemoveFirst, kAddPending, kState9,
  kState10, kAddSecond, kRemoveSecond, kStartRipAck
};

std::vector<P> Slots(std::initializer_list<P> used) {
  std::vector<P> slots(used);
  slots.resize(16, kNo);
  return slots;
}

TEST_F(MonitorTrackedState, StartRipWhileAnotherRipsMovesItToWaiting) {
  Update(kStartRip, 7, 3);
  Update(kStartRip, 10, 5);
  EXPECT_EQ(Ripping(), (P{10, 5}));
  EXPECT_EQ(Waiting(), (std::vector<P>{{7, 3}}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{1, 7, 3}, {9, 7, 3}, {1, 10, 5}}));
  // (7, 3) went to the ripped list as well: out of the waiting list, a
  // requeue brings it back from there.
  Update(kRemoveWaiting, 7);
  Update(kRequeue, 7);
  EXPECT_EQ(Waiting(), (std::vector<P>{{7, 3}}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{10, 7, 3}, {9, 7, 3}}));
  EXPECT_EQ(MonitorNotes::Instance().Malformed(), 0);
}

TEST_F(MonitorTrackedState, StartPrintWhileRippingThenEndRip) {
  Update(kStartRip, 7, 3);
  Update(kStartPrint, 7);
  EXPECT_EQ(Printing(), Slots({{7, 3}}));
  EXPECT_EQ(Ripping(), (P{7, 3})) << "the job keeps the ripping slot";
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{1, 7, 3}, {5, 7, 3}}));
  Update(kEndRip, 7);
  EXPECT_EQ(Ripping(), kNo);
  EXPECT_EQ(Waiting(), std::vector<P>{}) << "it prints already";
  EXPECT_EQ(Printing(), Slots({{7, 3}}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{5, 7, 3}}));
  // The end of the rip put it into the ripped list.
  Update(kForget, 7);
  Update(kRequeue, 7);
  EXPECT_EQ(Waiting(), (std::vector<P>{{7, 3}}));
}

TEST_F(MonitorTrackedState, EndRip) {
  // A key that is neither ripping, waiting nor printing empties the slot, silently.
  Update(kStartRip, 7, 3);
  Update(kEndRip, 99);
  EXPECT_EQ(Ripping(), kNo);
  EXPECT_EQ(Waiting(), std::vector<P>{});
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{1, 7, 3}}));
  // A key that waits, or one that prints, changes nothing.
  Update(kStartRip, 8, 4);
  Update(kStartRip, 9, 5);  // (8, 4) waits
  Update(kAddPending, 20, 6);
  Update(kStartPrint, 20);  // 20 prints
  Notes();
  Update(kEndRip, 8);
  Update(kEndRip, 20);
  EXPECT_EQ(Ripping(), (P{9, 5}));
  EXPECT_EQ(Waiting(), (std::vector<P>{{8, 4}}));
  EXPECT_EQ(Notes(), std::vector<MonitorNote>{});
  // Its own key ends the rip into the waiting list.
  Update(kEndRip, 9);
  EXPECT_EQ(Ripping(), kNo);
  EXPECT_EQ(Waiting(), (std::vector<P>{{8, 4}, {9, 5}}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{9, 9, 5}}));
}

TEST_F(MonitorTrackedState, RemoveWaiting) {
  for (int32_t k : {4, 5, 6}) Update(kAddRipped, k, 10 + k);
  for (int32_t k : {4, 5, 6}) Update(kRequeue, k);
  Notes();
  Update(kRemoveWaiting, 5);
  Update(kRemoveWaiting, 77);  // not there: nothing, no note
  EXPECT_EQ(Waiting(), (std::vector<P>{{4, 14}, {6, 16}}));
  // Key -1 takes the first entry; the note carries that entry's own key.
  Update(kRemoveWaiting, -1);
  EXPECT_EQ(Waiting(), (std::vector<P>{{6, 16}}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{10, 5, 15}, {10, 4, 14}}));
}

TEST_F(MonitorTrackedState, StartPrintFromThePendingList) {
  Update(kAddPending, 20, 9);
  Update(kAddPending, 20, 11);  // already pending: nothing
  Update(kStartPrint, 20);
  EXPECT_EQ(Printing(), Slots({{20, 9}}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{13, 20, 9}, {5, 20, -1}}))
      << "the note names no job for a pending one";
  // The pending entry is gone: the key can be announced again, and a second
  // start print no longer finds its job.
  Update(kAddPending, 20, 11);
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{13, 20, 11}}));
  Update(kForget, 20);
  Update(kStartPrint, 21);
  EXPECT_EQ(Printing(), Slots({{21, -1}}));
}

TEST_F(MonitorTrackedState, StartPrintSourcesInTheirOrder) {
  // From the waiting list: the entry leaves it.
  Update(kStartRip, 1, 11);
  Update(kEndRip, 1);
  Update(kAddPending, 1, 99);
  Update(kStartPrint, 1);
  EXPECT_EQ(Waiting(), std::vector<P>{});
  // From the ripped list, when it no longer waits: the entry stays there.
  Update(kStartRip, 2, 12);
  Update(kEndRip, 2);
  Update(kRemoveWaiting, 2);
  Update(kStartPrint, 2);
  Update(kStartPrint, 2);
  // An unknown key prints with no job.
  Update(kStartPrint, 3);
  EXPECT_EQ(Printing(), Slots({{1, 11}, {2, 12}, {2, 12}, {3, -1}}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{1, 1, 11}, {9, 1, 11}, {13, 1, 99}, {5, 1, 11},
                                                {1, 2, 12}, {9, 2, 12}, {10, 2, 12}, {5, 2, 12},
                                                {5, 2, 12}, {5, 3, -1}}));
  // The pending entry of key 1 was taken out although the waiting list served it.
  Update(kAddPending, 1, 98);
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{13, 1, 98}}));
}

TEST_F(MonitorTrackedState, FullPrintingTableGivesUpSlotZero) {
  std::vector<P> expected;
  for (int32_t k = 100; k < 116; ++k) {
    Update(kStartPrint, k);
    expected.push_back({k, -1});
  }
  EXPECT_EQ(Printing(), expected);
  Update(kAddPending, 200, 8);
  Update(kStartPrint, 200);
  expected[0] = {200, 8};
  EXPECT_EQ(Printing(), expected);
  // A freed slot is taken before slot 0 again.
  Update(kForget, 105);
  Update(kStartPrint, 300);
  expected[5] = {300, -1};
  EXPECT_EQ(Printing(), expected);
}

TEST_F(MonitorTrackedState, ForgetKeyKeepsTheRippedEntryThenRequeue) {
  Update(kStartRip, 7, 3);
  Update(kEndRip, 7);
  Update(kStartPrint, 7);
  Send(1025, 2, dyxtest::Words({7, 1, 2}));  // a tracking record of key 7
  Notes();
  Update(kForget, 7);
  EXPECT_EQ(Printing(), Slots({}));
  EXPECT_EQ(Waiting(), std::vector<P>{});
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{6, 7, 3}}));
  std::optional<dyxtest::Msg> record = Ask(1, dyxtest::Words({7}));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->code, 0) << "the record went with the key";
  Update(kRequeue, 7);
  EXPECT_EQ(Waiting(), (std::vector<P>{{7, 3}}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{9, 7, 3}}));
}

TEST_F(MonitorTrackedState, ForgetKeyEverywhere) {
  // Two printing slots, the ripping slot and the pending list hold key 5; the
  // note carries the ripping slot's job, which is looked at last.
  Update(kAddPending, 5, 50);
  Update(kStartPrint, 5);          // slot 0 (5, 50)
  Update(kAddRipped, 5, 51);
  Update(kStartPrint, 5);          // slot 1 (5, 51)
  Update(kStartRip, 5, 52);
  Update(kAddPending, 5, 53);
  Update(kStartRip, 6, 60);        // (5, 52) ends its rip: it prints already
  Update(kStartRip, 5, 54);
  Notes();
  Update(kForget, 5);
  EXPECT_EQ(Printing(), Slots({}));
  EXPECT_EQ(Ripping(), kNo);
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{6, 5, 54}}));
  // The pending entry went too (it can be announced again), the ripped
  // entries stayed.
  Update(kAddPending, 5, 70);
  Update(kStartPrint, 5);
  EXPECT_EQ(Printing(), Slots({{5, 51}}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{13, 5, 70}, {5, 5, 51}}));
  // A key nobody knows: note 6 with no job.
  Update(kForget, 77);
  std::vector<MonitorNote> notes = Notes();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back(), (MonitorNote{6, 77, -1}));
}

TEST_F(MonitorTrackedState, RequeueRules) {
  // Not known anywhere: nothing.
  Update(kRequeue, 1);
  // Only in the ripping slot: its job.
  Update(kStartRip, 2, 20);
  Update(kRequeue, 2);
  // Already waiting: nothing more.
  Update(kRequeue, 2);
  // Ripped but printing: nothing.
  Update(kAddRipped, 3, 30);
  Update(kStartPrint, 3);
  Update(kRequeue, 3);
  EXPECT_EQ(Waiting(), (std::vector<P>{{2, 20}}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{1, 2, 20}, {9, 2, 20}, {7, 3, 30}, {5, 3, 30}}));
}

TEST_F(MonitorTrackedState, RippedList) {
  Update(kAddRipped, 30, 6);
  Update(kAddRipped, 30, 7);  // present: nothing
  Update(kRequeue, 30);
  EXPECT_EQ(Waiting(), (std::vector<P>{{30, 6}}));
  Update(kRemoveWaiting, 30);
  Update(kRemoveRipped, 30, 99);
  Update(kRemoveRipped, 30, 98);  // gone already: the note still goes out
  Update(kRequeue, 30);
  EXPECT_EQ(Waiting(), std::vector<P>{});
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{
                         {7, 30, 6}, {9, 30, 6}, {10, 30, 6}, {8, 30, 99}, {8, 30, 98}}));
}

TEST_F(MonitorTrackedState, Selection) {
  Update(kSelect, 5, 77);
  EXPECT_EQ(Selected(), (P{5, -1}));
  Update(kClearSelection, 9, 77);
  EXPECT_EQ(Selected(), kNo);
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{3, 5, -1}, {4, 9, -1}}));
}

TEST_F(MonitorTrackedState, JobSetsStayPacked) {
  struct Case {
    int32_t add, remove, query;
  } sets[] = {{kAddFirst, kRemoveFirst, 7}, {kAddSecond, kRemoveSecond, 8}};
  for (const Case &c : sets) {
    SCOPED_TRACE(c.query);
    for (int32_t j = 1; j <= 9; ++j) Update(c.add, 0, j);  // the ninth is not stored
    EXPECT_EQ(SetJobs(c.query), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (int32_t j = 4; j <= 8; ++j) Update(c.remove, 0, j);
    Update(c.remove, 0, 2);   // the second of three
    Update(c.remove, 0, 42);  // absent: nothing
    EXPECT_EQ(SetJobs(c.query), (std::vector<int32_t>{1, 3, -1, -1, -1, -1, -1, -1}));
    Update(c.add, 0, 3);  // present already: added again
    EXPECT_EQ(SetJobs(c.query), (std::vector<int32_t>{1, 3, 3, -1, -1, -1, -1, -1}));
  }
  // The first set sends no notes; the second one a note per message.
  std::vector<MonitorNote> notes = Notes();
  std::vector<MonitorNote> expected;
  for (int32_t j = 1; j <= 9; ++j) expected.push_back({16, -1, j});
  for (int32_t j : {4, 5, 6, 7, 8, 2, 42}) expected.push_back({17, -1, j});
  expected.push_back({16, -1, 3});
  EXPECT_EQ(notes, expected);
}

TEST_F(MonitorTrackedState, StateNineAndTenNotes) {
  Update(kState9, 4, -1);
  Update(kState10, 5, 6);
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{14, 4, -1}, {15, 5, 6}}));
}

TEST_F(MonitorTrackedState, WaitingListHasNoFixedLimit) {
  for (int32_t k = 0; k <= 40; ++k) Update(kStartRip, k, -1);  // 0..39 end up waiting
  std::vector<P> expected;
  for (int32_t k = 0; k < 32; ++k) expected.push_back({k, -1});
  EXPECT_EQ(Pairs(4), expected) << "the first 32 entries, no filler";
  for (int32_t k = 0; k < 35; ++k) Update(kRemoveWaiting, -1);
  expected = {{35, -1}, {36, -1}, {37, -1}, {38, -1}, {39, -1}};
  expected.resize(32, kNo);
  EXPECT_EQ(Pairs(4), expected) << "the entries past 32 were kept";
}

TEST_F(MonitorTrackedState, ResetEmptiesEverything) {
  Update(kStartRip, 1, 2);
  Update(kStartRip, 3, 4);
  Update(kStartPrint, 1);
  Update(kSelect, 8);
  Update(kAddFirst, 0, 5);
  Update(kAddSecond, 0, 6);
  Update(kAddPending, 9, 10);
  Send(1025, 2, dyxtest::Words({9}));
  Reset();
  EXPECT_EQ(Ripping(), kNo);
  EXPECT_EQ(Waiting(), std::vector<P>{});
  EXPECT_EQ(Printing(), Slots({}));
  EXPECT_EQ(Selected(), kNo);
  EXPECT_EQ(Pairs(7), std::vector<P>(8, kNo));
  EXPECT_EQ(Pairs(8), std::vector<P>(8, kNo));
  std::optional<dyxtest::Msg> record = Ask(1, dyxtest::Words({9}));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->code, 0);
  // Ripped and pending lists are empty: requeue and start print find nothing.
  Update(kRequeue, 1);
  Update(kStartPrint, 9);
  EXPECT_EQ(Waiting(), std::vector<P>{});
  EXPECT_EQ(Printing(), Slots({{9, -1}}));
}

}  // namespace
