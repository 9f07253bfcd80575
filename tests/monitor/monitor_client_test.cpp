// The runtime's stage lists and non-spool job information, asked of the
// running monitor; with no monitor, or one that does not answer, they fail
// within their bound.
#include <atomic>
#include <thread>

#include "monitor_fixture.h"

namespace {

using dyxtest::kNo;
using dyxtest::Msg;
using dyxtest::P;
using dyxtest::Words;
using MonitorClient = dyxtest::TrackedTest;

constexpr int32_t kUntouched = 0x5A5A5A5A;

std::vector<int32_t> Fresh() { return std::vector<int32_t>(128, kUntouched); }

std::vector<int32_t> Flat(const std::vector<P> &pairs) {
  std::vector<int32_t> out;
  for (const P &p : pairs) {
    out.push_back(p.key);
    out.push_back(p.job);
  }
  return out;
}

TEST_F(MonitorClient, StageListsHaveTheShapesOfTheReplies) {
  Update(13, 40, 4);
  Update(5, 40);       // printing (40, 4)
  Update(1, 20, -1);
  Update(1, 21, 9);    // (20, -1) waits, (21, 9) rips
  Update(3, 66);       // selected
  Update(11, 0, 12);   // first job set
  Sync();
  struct Case {
    int32_t kind, query, pairs;
  } cases[] = {{0, 3, 1}, {1, 4, 32}, {2, 5, 16}, {3, 6, 1}, {4, 7, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<int32_t> pairs = Fresh();
    ASSERT_EQ(getJobIsInformation(c.kind, pairs.data()), 0);
    std::vector<int32_t> expected = Flat(Pairs(c.query));
    ASSERT_EQ(expected.size(), static_cast<size_t>(2 * c.pairs));
    expected.resize(128, kUntouched);  // what the kind does not fill stays
    EXPECT_EQ(pairs, expected);
  }
  std::vector<int32_t> ripping = Fresh();
  ASSERT_EQ(getJobIsInformation(0, ripping.data()), 0);
  EXPECT_EQ(ripping[0], 21);
  EXPECT_EQ(ripping[1], 9);
  EXPECT_EQ(ripping[2], kUntouched);
}

TEST_F(MonitorClient, BadArgumentsAreRefused) {
  std::vector<int32_t> pairs = Fresh();
  EXPECT_EQ(getJobIsInformation(-1, pairs.data()), -1);
  EXPECT_EQ(getJobIsInformation(5, pairs.data()), -1);
  EXPECT_EQ(getJobIsInformation(0, nullptr), -1);
  EXPECT_EQ(pairs, Fresh());
  EXPECT_EQ(getNonSpoolJobIsInfo(3, nullptr), -1);
}

TEST_F(MonitorClient, NonSpoolInfoFoundAndNotFound) {
  std::vector<int32_t> words(41);
  for (int i = 0; i < 41; ++i) words[i] = 1000 + i;
  words[0] = 7;
  Send(1025, 2, Words(words));
  Sync();
  std::vector<unsigned char> record(200, 0xEE);
  EXPECT_EQ(getNonSpoolJobIsInfo(7, record.data()), 0);
  std::vector<unsigned char> expected = Words(words);
  expected.resize(200, 0xEE);
  EXPECT_EQ(record, expected) << "164 bytes and no more";
  record.assign(200, 0xEE);
  EXPECT_EQ(getNonSpoolJobIsInfo(8, record.data()), 1);
  std::vector<int32_t> notFound(41, 0);
  notFound[0] = 8;
  notFound[2] = -1;
  expected = Words(notFound);
  expected.resize(200, 0xEE);
  EXPECT_EQ(record, expected);
}

TEST_F(MonitorClient, RepliesDoNotComeToTheCaller) {
  Update(1, 3, -1);
  std::vector<int32_t> pairs = Fresh();
  ASSERT_EQ(getJobIsInformation(0, pairs.data()), 0);
  EXPECT_EQ(pairs[0], 3);
  EXPECT_EQ(dyx::rt::PendingMessages(self_), 0);
  // A message of the caller's own stays for the caller.
  const int32_t word = 1;
  ASSERT_EQ(S_SendMessage(self_, &word, 4, 1025, 3), 0);
  ASSERT_EQ(getJobIsInformation(0, pairs.data()), 0);
  EXPECT_EQ(dyx::rt::PendingMessages(self_), 1);
}

TEST_F(MonitorClient, ManyCallersAtOnce) {
  Update(1, 5, 6);
  Sync();
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        std::vector<int32_t> pairs = Fresh();
        unsigned char record[164];
        if (t % 2 == 0) {
          if (getJobIsInformation(0, pairs.data()) != 0 || pairs[0] != 5 || pairs[1] != 6) ++wrong;
        } else if (getNonSpoolJobIsInfo(5 + i, record) != 1 || record[0] != 5 + i) {
          ++wrong;
        }
      }
    });
  for (auto &c : callers) c.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---- without a monitor that answers ------------------------------------------

class MonitorClientAlone : public dyxtest::QueuesTest {
 protected:
  void SetUp() override {
    QueuesTest::SetUp();
    S_SetTickMicros(5000);  // the bound of 100 ticks is half a second
  }
};

TEST_F(MonitorClientAlone, NoMonitorRunning) {
  std::vector<int32_t> pairs = Fresh();
  for (int32_t kind = 0; kind < 5; ++kind) EXPECT_EQ(getJobIsInformation(kind, pairs.data()), -1);
  EXPECT_EQ(pairs, Fresh());
  unsigned char record[164] = {};
  EXPECT_EQ(getNonSpoolJobIsInfo(3, record), -1);
}

// A stand-in monitor under the monitor's name that takes the queries and,
// as long as told so, answers none.
std::atomic<bool> silent{true};
std::atomic<int32_t> silentTaken{0};

int32_t SilentMonitor() {
  for (;;) {
    int32_t sender = 0, type = 0, code = 0;
    unsigned char buffer[256];
    if (S_ReceiveMessage(&sender, &type, &code, buffer, sizeof buffer) != 0) continue;
    ++silentTaken;
    if (silent) continue;
    const std::vector<unsigned char> pair = Words({1, 2});
    S_SendMessage(sender, pair.data(), 8, 1025, 1);
  }
}

TEST_F(MonitorClientAlone, UnansweredQueriesFailWithinTheirBound) {
  ASSERT_GT(S_TaskLaunch("dyxtask", SilentMonitor), 0);
  std::vector<int32_t> pairs = Fresh();
  EXPECT_EQ(getJobIsInformation(1, pairs.data()), -1);
  unsigned char record[164] = {};
  EXPECT_EQ(getNonSpoolJobIsInfo(3, record), -1);
  EXPECT_EQ(pairs, Fresh());
  for (int i = 0; i < 3000 && silentTaken.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(silentTaken.load(), 2) << "each was asked";
  // Once it answers, the calls succeed again.
  silent = false;
  ASSERT_EQ(getJobIsInformation(0, pairs.data()), 0);
  EXPECT_EQ(pairs[0], 1);
  EXPECT_EQ(pairs[1], 2);
}

// A stand-in monitor that answers the first query only after the second one
// has arrived, and sends the second caller a few messages that are not its
// answer before the answer.
int32_t LateMonitor() {
  int32_t first = 0, second = 0, type = 0, code = 0;
  unsigned char buffer[256];
  while (S_ReceiveMessage(&first, &type, &code, buffer, sizeof buffer) != 0) {
  }
  while (S_ReceiveMessage(&second, &type, &code, buffer, sizeof buffer) != 0) {
  }
  const std::vector<unsigned char> late = Words({111, 111});
  const std::vector<unsigned char> answer = Words({222, 222});
  const std::vector<unsigned char> longer = Words({333, 333, 333, 333});
  S_SendMessage(first, late.data(), 8, 1025, 1);
  S_SendMessage(second, late.data(), 8, 1024, 1);      // not a query reply
  S_SendMessage(second, longer.data(), 16, 1025, 1);   // not the length of a ripping slot
  S_SendMessage(second, answer.data(), 8, 1025, 1);
  for (;;) S_ReceiveMessage(nullptr, nullptr, nullptr, buffer, sizeof buffer);
}

TEST_F(MonitorClientAlone, LateAnswerIsNotTakenForTheNext) {
  ASSERT_GT(S_TaskLaunch("dyxtask", LateMonitor), 0);
  std::vector<int32_t> pairs = Fresh();
  EXPECT_EQ(getJobIsInformation(0, pairs.data()), -1);
  EXPECT_EQ(pairs, Fresh());
  ASSERT_EQ(getJobIsInformation(0, pairs.data()), 0);
  EXPECT_EQ(pairs[0], 222);
  EXPECT_EQ(pairs[1], 222);
}

}  // namespace
