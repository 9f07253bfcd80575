// The monitor's message protocol byte for byte, its closing events, the
// messages it drops, and its loop through failed receives and cancellations.
#include <condition_variable>
#include <thread>

#include "monitor_fixture.h"

namespace {

using namespace std::chrono_literals;
using dyxtest::kNo;
using dyxtest::MonitorNote;
using dyxtest::MonitorNotes;
using dyxtest::Msg;
using dyxtest::P;
using dyxtest::Words;
using MonitorProtocol = dyxtest::TrackedTest;
using MonitorFailures = dyxtest::TrackedTest;
using MonitorFresh = dyxtest::MonitorTest;

std::vector<unsigned char> Record(int32_t key, int32_t fill) {
  std::vector<int32_t> words(41, fill);
  words[0] = key;
  return Words(words);
}

TEST_F(MonitorFresh, BeforeTheFirstResetEveryPairIsZero) {
  std::optional<Msg> m = Ask(3);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, 1);
  EXPECT_EQ(m->data, std::vector<unsigned char>(8, 0));
  EXPECT_EQ(Printing(), std::vector<P>(16, (P{0, 0})));
  EXPECT_EQ(Pairs(7), std::vector<P>(8, (P{0, 0})));
  EXPECT_EQ(Waiting(), std::vector<P>{}) << "lists start empty";
  // Then the reset gives the empty form.
  Reset();
  EXPECT_EQ(Ripping(), kNo);
}

TEST_F(MonitorProtocol, PairRepliesByteForByte) {
  Update(1, 0x01020304, -2);
  std::optional<Msg> m = Ask(3);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, 1);
  EXPECT_EQ(m->data, (std::vector<unsigned char>{4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF}));
  // The selected key: (key, -1).
  Update(3, 6);
  m = Ask(6);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, Words({6, -1}));
  // The printing table: 16 slots, 128 bytes.
  Update(5, 0x01020304);
  m = Ask(5);
  ASSERT_TRUE(m);
  std::vector<int32_t> slots(32, -1);
  slots[0] = 0x01020304;
  slots[1] = -2;
  EXPECT_EQ(m->data, Words(slots));
  // The job sets: 8 pairs, 64 bytes each.
  Update(11, 0, 70);
  Update(16, 0, 80);
  for (auto [code, job] : {std::pair{7, 70}, std::pair{8, 80}}) {
    m = Ask(code);
    ASSERT_TRUE(m);
    std::vector<int32_t> set(16, -1);
    set[1] = job;
    EXPECT_EQ(m->data, Words(set)) << code;
    EXPECT_EQ(m->code, 1);
  }
}

TEST_F(MonitorProtocol, WaitingListReplyIsAlways256Bytes) {
  for (int32_t k : {11, 12, 13}) {
    Update(7, k, 100 + k);  // add ripped
    Update(9, k);           // requeue
  }
  std::optional<Msg> m = Ask(4);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, 1);
  std::vector<int32_t> words(64, -1);
  for (int i = 0; i < 3; ++i) {
    words[2 * i] = 11 + i;
    words[2 * i + 1] = 111 + i;
  }
  EXPECT_EQ(m->data, Words(words));
  // With 40 entries: the first 32, no filler.
  for (int32_t k = 14; k < 51; ++k) {
    Update(7, k, 100 + k);
    Update(9, k);
  }
  m = Ask(4);
  ASSERT_TRUE(m);
  for (int i = 0; i < 32; ++i) {
    words[2 * i] = 11 + i;
    words[2 * i + 1] = 111 + i;
  }
  EXPECT_EQ(m->data, Words(words));
}

TEST_F(MonitorProtocol, RecordLookupFoundAndNotFound) {
  // A stored record leaves its bytes in the receive buffer; the not-found
  // form must not show them.
  Send(1025, 2, Record(5, 0x5A5A5A5A));
  std::optional<Msg> m = Ask(1, Words({9}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, 0);
  std::vector<int32_t> words(41, 0);
  words[0] = 9;
  words[2] = -1;
  EXPECT_EQ(m->data, Words(words));
  m = Ask(1, Words({5}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, 1);
  EXPECT_EQ(m->data, Record(5, 0x5A5A5A5A));
  // Key -1 finds only a record whose key is -1.
  m = Ask(1, Words({-1}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, 0);
}

TEST_F(MonitorProtocol, StoringTheSameKeyReplacesTheRecord) {
  Send(1025, 2, Record(5, 1));
  Send(1025, 2, Record(6, 2));
  Send(1025, 2, Record(5, 3));
  std::optional<Msg> m = Ask(1, Words({5}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, Record(5, 3));
  m = Ask(1, Words({6}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, Record(6, 2));
  // There was one record of key 5: forgetting the key removes one, and none is left.
  Update(6, 5);
  m = Ask(1, Words({5}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, 0);
  m = Ask(1, Words({6}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, 1);
}

TEST_F(MonitorProtocol, StartRipWithAcknowledgement) {
  Update(18, 4, 8);
  std::optional<Msg> ack = Next();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->sender, monitor_);
  EXPECT_EQ(ack->type, 1024);
  EXPECT_EQ(ack->code, 0);
  EXPECT_EQ(ack->length, 0);
  EXPECT_EQ(Ripping(), (P{4, 8}));
  EXPECT_EQ(Notes(), (std::vector<MonitorNote>{{1, 4, 8}}));
}

TEST_F(MonitorProtocol, ClosingEventAfterEveryUpdateWhateverItsCode) {
  const int32_t before = ClosingEvents();
  const int32_t classOne = ClassOneEvents();
  for (int32_t code : {3, 0, 19, 200, 0xFFFF}) Update(code, 5, 6);
  Update(18, 1, -1);
  ASSERT_TRUE(Next()) << "the acknowledgement";
  for (int32_t code : {3, 0, 6, 9, 100}) Send(1025, code, Words({5, 6}));
  Send(7, 3, Words({5, 6}));
  ASSERT_TRUE(Next()) << "the reply to query 3";
  ASSERT_TRUE(Next()) << "the reply to query 6";
  Sync();
  EXPECT_EQ(ClosingEvents(), before + 6);
  EXPECT_EQ(ClassOneEvents(), classOne + 6) << "queries and strange types raise none";
}

TEST_F(MonitorProtocol, UnknownTypesAndCodesChangeNothingAndGetNoReply) {
  Update(1, 7, 3);
  Notes();
  Update(0, 9, 9);
  Update(19, 9, 9);
  Update(0xFFFF, 9, 9);
  Send(1025, 9, Words({9}));
  Send(1025, 0xFFFF, Words({9}));
  Send(1023, 1, Words({9, 9}));
  Send(0, 3, Words({9}));
  Send(1026, 0, {});
  // Sync() takes the next message as its reply: any reply to the above would
  // come first and fail it.
  EXPECT_EQ(Ripping(), (P{7, 3}));
  EXPECT_EQ(Notes(), std::vector<MonitorNote>{});
  EXPECT_EQ(dyx::rt::PendingMessages(self_), 0);
}

TEST_F(MonitorProtocol, OnlyTheLow16BitsOfTypeAndCodeCount) {
  Update(0x10000 + 3, 12);  // code 3: select key
  EXPECT_EQ(Selected(), (P{12, -1}));
  Send(0x30000 + 1024, 4, Words({12}));  // an update: clear selection
  EXPECT_EQ(Selected(), kNo);
  Send(0x10000 + 1025, 0x10000 + 3);  // a query, code 3
  std::optional<Msg> m = Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, 1025);
  EXPECT_EQ(m->data, Words({-1, -1}));
}

// ---- failures -----------------------------------------------------------------

TEST_F(MonitorFailures, FailedReceiveIsSkippedAndTheTaskGoesOn) {
  Update(1, 7, 3);
  Sync();
  ASSERT_EQ(S_FailNextReceive(monitor_), 0);
  Update(3, 8);
  EXPECT_EQ(Selected(), (P{8, -1})) << "nothing was lost but the failed receive";
  EXPECT_EQ(Ripping(), (P{7, 3}));
}

// Holds the monitor inside a handler: the note of select key 4242 waits until
// released.
struct Holder {
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false;
};
Holder holder;

void HoldOnSelect(const MonitorNote &n) {
  if (n.code != 3 || n.key != 4242) return;
  std::unique_lock<std::mutex> lock(holder.mu);
  holder.held = true;
  holder.cv.notify_all();
  holder.cv.wait_for(lock, 30s, [] { return holder.release; });
}

TEST_F(MonitorFailures, CancellationDropsTheWaitingMessagesAndTheTaskGoesOn) {
  MonitorNotes::Instance().SetHook(HoldOnSelect);
  Update(3, 4242);
  {
    std::unique_lock<std::mutex> lock(holder.mu);
    ASSERT_TRUE(holder.cv.wait_for(lock, 30s, [] { return holder.held; }));
  }
  // While the monitor is busy: two updates wait, then the cancellation.
  Update(1, 1, -1);
  Update(3, 5);
  EXPECT_EQ(dyx::rt::PendingMessages(monitor_), 2);
  ASSERT_EQ(S_TaskCancel(monitor_), 0);
  {
    std::lock_guard<std::mutex> lock(holder.mu);
    holder.release = true;
  }
  holder.cv.notify_all();
  for (int i = 0; i < 3000 && dyx::rt::PendingMessages(monitor_) != 0; ++i)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(dyx::rt::PendingMessages(monitor_), 0) << "the waiting messages were dropped";
  // Had the cancellation not been acknowledged, these queries would be
  // dropped as well and go unanswered.
  EXPECT_EQ(Selected(), (P{4242, -1}));
  EXPECT_EQ(Ripping(), kNo);
  MonitorNotes::Instance().SetHook(nullptr);
  Update(1, 2, -1);
  EXPECT_EQ(Ripping(), (P{2, -1}));
}

TEST_F(MonitorFailures, CancellationOfAnIdleMonitor) {
  ASSERT_EQ(S_TaskCancel(monitor_), 0);
  // A query sent before the monitor has taken the cancellation in is dropped
  // with the flush; ask until one is answered.
  std::optional<Msg> m;
  for (int i = 0; i < 10 && !m; ++i) {
    Send(1025, 6);
    m = Next(100ms);
  }
  ASSERT_TRUE(m) << "the monitor answers again";
  Update(3, 2);
  EXPECT_EQ(Selected(), (P{2, -1}));
}

TEST_F(MonitorFailures, OnlyOneMonitorRuns) {
  Sync();  // the launched monitor is in its loop
  EXPECT_EQ(S_resMain_dyxtask(), -1) << "a second one ends at once";
  Update(3, 9);
  EXPECT_EQ(Selected(), (P{9, -1}));
}

TEST_F(MonitorFailures, RepliesGoToTheSender) {
  Update(1, 31, -1);
  Sync();
  P seen{0, 0};
  int32_t sender = 0;
  std::thread other([&] {
    S_SendMessage(monitor_, nullptr, 0, 1025, 3);
    std::optional<Msg> m = Next();
    if (m && m->data.size() == 8) {
      seen = {dyxtest::WordAt(m->data, 0), dyxtest::WordAt(m->data, 1)};
      sender = m->sender;
    }
  });
  other.join();
  EXPECT_EQ(seen, (P{31, -1}));
  EXPECT_EQ(sender, monitor_);
  EXPECT_EQ(dyx::rt::PendingMessages(self_), 0) << "nothing came to the test thread";
}

}  // namespace
