// Message queues between tasks: copies, bounds, waiting, the queue's life with
// its thread, failed receives and cancellation, and the task launcher.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "dyx_test.h"
#include "platform/runtime_internal.h"

namespace {

using namespace std::chrono_literals;
using dyx::rt::PendingMessages;
using dyx::rt::ReceiveMessageFor;

// 1000 ticks of 10 ms are 10 s: long enough that a receive that runs out means a message was lost,
// not that the machine was slow.
constexpr int32_t kTenSeconds = 1000;  // ticks of the default 10 ms

// The result of one receive. The starting values differ from what a receive delivers, so a field
// left unset is recognisable.
struct Received {
  int32_t rc = -99, sender = 0, type = 0, code = 0, length = -1;
  std::vector<unsigned char> data;
};

// Lets a receive run with a limit, so a failing test ends instead of hanging. rc is 0 for a
// message, 1 when the time ran out and -1 for a failure or cancellation. length is the message's
// full size and can exceed capacity.
Received ReceiveWithin(int32_t ticks, int32_t capacity = 256) {
  Received r;
  r.data.assign(static_cast<size_t>(capacity), 0xEE);
  r.rc = ReceiveMessageFor(ticks, &r.sender, &r.type, &r.code, r.data.data(), capacity, &r.length);
  return r;
}

// A thread that takes its queue, tells its id, and ends when released.
class Peer {
 public:
  // Returns once the thread has stored its id. Id() can therefore be read without the lock, since
  // nothing changes it later.
  Peer() {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mu_);
      id_ = S_TaskSelf();
      cv_.notify_all();
      // The predicate also covers a release that came before the wait, whose notification would
      // otherwise be missed.
      cv_.wait(lock, [this] { return release_; });
    });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return id_ != 0; });
  }
  ~Peer() { End(); }
  int32_t Id() const { return id_; }
  // Lets the thread finish and joins it, so its queue has ended when this returns. The destructor
  // calls it again after an explicit End(); joinable() makes that second call do nothing.
  void End() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      release_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int32_t id_ = 0;
  bool release_ = false;
  std::thread thread_;
};

TEST(PlatformMessages, MessageIsCopiedWithSenderTypeAndCode) {
  const int32_t self = S_TaskSelf();
  ASSERT_GT(self, 0);
  EXPECT_EQ(S_TaskSelf(), self);
  unsigned char body[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(S_SendMessage(self, body, 5, 1024, 18), 0);
  // Changed after the send but before the receive: the receiver still has to see 1.
  body[0] = 99;  // the queue holds its own copy
  int32_t sender = 0, type = 0, code = 0;
  unsigned char buffer[16];
  std::memset(buffer, 0xEE, sizeof buffer);
  ASSERT_EQ(S_ReceiveMessage(&sender, &type, &code, buffer, sizeof buffer), 0);
  EXPECT_EQ(sender, self);
  EXPECT_EQ(type, 1024);
  EXPECT_EQ(code, 18);
  const unsigned char expected[16] = {1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                      0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0) << "nothing written past the message";
}

TEST(PlatformMessages, ReceiveCopiesAtMostCapacity) {
  const int32_t self = S_TaskSelf();
  std::vector<unsigned char> body(300);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(S_SendMessage(self, body.data(), 300, 7, 0), 0);
  // A buffer of 100 within a larger block: the bytes after it stay as they were.
  std::vector<unsigned char> block(200, 0xEE);
  int32_t length = 0;
  ASSERT_EQ(ReceiveMessageFor(0, nullptr, nullptr, nullptr, block.data(), 100, &length), 0);
  // length reports the full 300 although 100 bytes were copied, which is how a receiver learns
  // that its buffer was too small.
  EXPECT_EQ(length, 300);
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(block[i], i) << i;
  for (size_t i = 100; i < 200; ++i) EXPECT_EQ(block[i], 0xEE) << i;
  // A message with no data, and a receive without a buffer.
  ASSERT_EQ(S_SendMessage(self, nullptr, 0, 1024, 0), 0);
  int32_t type = 0;
  // This gets the second message, so the 200 bytes that did not fit were dropped and are not
  // delivered later. A null buffer is fine with capacity 0.
  EXPECT_EQ(S_ReceiveMessage(nullptr, &type, nullptr, nullptr, 0), 0);
  EXPECT_EQ(type, 1024);
}

// The number travels both as the code and in the data, so a mix-up between a message and its body
// would show as well.
TEST(PlatformMessages, MessagesArriveInOrder) {
  const int32_t self = S_TaskSelf();
  for (int32_t i = 0; i < 50; ++i) ASSERT_EQ(S_SendMessage(self, &i, 4, 1, i), 0);
  EXPECT_EQ(PendingMessages(self), 50);
  for (int32_t i = 0; i < 50; ++i) {
    Received r = ReceiveWithin(0);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, i);
    int32_t word;
    std::memcpy(&word, r.data.data(), 4);
    EXPECT_EQ(word, i);
  }
  EXPECT_EQ(ReceiveWithin(0).rc, 1);
}

TEST(PlatformMessages, BadArgumentsAndUnknownTasksAreRefused) {
  const int32_t self = S_TaskSelf();
  int32_t word = 1;
  EXPECT_EQ(S_SendMessage(0, &word, 4, 1, 1), -1);
  EXPECT_EQ(S_SendMessage(-3, &word, 4, 1, 1), -1);
  EXPECT_EQ(S_SendMessage(self + 100000, &word, 4, 1, 1), -1) << "an id no thread has";
  EXPECT_EQ(S_SendMessage(self, &word, -1, 1, 1), -1);
  EXPECT_EQ(S_SendMessage(self, nullptr, 4, 1, 1), -1);
  // A refused send must leave nothing in the queue, not even an empty message.
  EXPECT_EQ(PendingMessages(self), 0);
  unsigned char buffer[4];
  // The null buffer is refused here because a capacity of 4 is claimed for it.
  EXPECT_NE(S_ReceiveMessage(nullptr, nullptr, nullptr, nullptr, 4), 0);
  EXPECT_NE(S_ReceiveMessage(nullptr, nullptr, nullptr, buffer, -1), 0);
  EXPECT_EQ(S_TaskCancel(self + 100000), -1);
  EXPECT_EQ(S_FailNextReceive(0), -1);
}

TEST(PlatformMessages, FirstMessageCallMayBeASendToItself) {
  int32_t rc = -99, code = 0;
  std::thread t([&] {
    const int32_t id = dyx::rt::TaskSelf();  // an id, but no message call yet
    const int32_t word = 1;
    // If the send fails, the early return leaves rc at -99 and the check after the join reports
    // it.
    if (S_SendMessage(id, &word, 4, 1, 5) != 0) return;
    rc = ReceiveMessageFor(0, nullptr, nullptr, &code, nullptr, 0, nullptr);
  });
  t.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(code, 5);
}

TEST(PlatformMessages, ReceiveWaitsForTheNextMessage) {
  std::atomic<int32_t> receiver{0};
  Received got;
  std::thread t([&] {
    // The id is published before the receive begins, so the message may arrive before or during
    // the wait. Both orders must deliver it.
    receiver = S_TaskSelf();
    got = ReceiveWithin(kTenSeconds);
  });
  while (receiver.load() == 0) std::this_thread::yield();
  const int32_t word = 42;
  ASSERT_EQ(S_SendMessage(receiver, &word, 4, 1025, 3), 0);
  t.join();
  ASSERT_EQ(got.rc, 0);
  EXPECT_EQ(got.sender, S_TaskSelf());
  EXPECT_EQ(got.code, 3);
  EXPECT_EQ(got.length, 4);
}

TEST(PlatformMessages, TimedReceiveGivesUp) {
  // With ticks of 1 ms the receive below gives up after 5 ms instead of 50.
  S_SetTickMicros(1000);
  EXPECT_EQ(ReceiveWithin(5).rc, 1);
  EXPECT_EQ(ReceiveWithin(0).rc, 1);
}

// Messages of different senders may mix in any order, but those of one sender must arrive as 0, 1,
// 2 and so on.
TEST(PlatformMessages, ManySendersKeepTheirOwnOrder) {
  const int32_t self = S_TaskSelf();
  constexpr int kSenders = 4, kEach = 200;
  std::vector<std::thread> senders;
  // Sized up front so that each thread writes its own element and the vector never moves.
  std::vector<int32_t> ids(kSenders);
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      ids[s] = S_TaskSelf();
      for (int32_t i = 0; i < kEach; ++i) S_SendMessage(self, &i, 4, 1, s);
    });
  // All 800 messages are queued after the joins, so the receives below need no waiting time. They
  // also outlive the threads that sent them.
  for (auto &t : senders) t.join();
  std::map<int32_t, int32_t> next;  // sender -> next number expected
  for (int i = 0; i < kSenders * kEach; ++i) {
    Received r = ReceiveWithin(0);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.sender, ids[r.code]);
    int32_t word;
    std::memcpy(&word, r.data.data(), 4);
    // A sender's entry starts at 0 on first use and then counts up with each of its messages.
    EXPECT_EQ(word, next[r.sender]++);
  }
  EXPECT_EQ(ReceiveWithin(0).rc, 1);
}

TEST(PlatformMessages, QueueEndsWithItsThread) {
  Peer peer;
  const int32_t id = peer.Id();
  int32_t word = 5;
  ASSERT_EQ(S_SendMessage(id, &word, 4, 1, 1), 0);
  ASSERT_EQ(S_SendMessage(id, &word, 4, 1, 2), 0);
  EXPECT_EQ(PendingMessages(id), 2);
  peer.End();
  // What waited is dropped with the queue, and the id is unknown from now on.
  EXPECT_EQ(PendingMessages(id), -1);
  EXPECT_EQ(S_SendMessage(id, &word, 4, 1, 3), -1);
  EXPECT_EQ(S_TaskCancel(id), -1);
  EXPECT_EQ(S_FailNextReceive(id), -1);
  // Many short-lived tasks leave no queue behind.
  std::vector<int32_t> ended;
  for (int i = 0; i < 20; ++i) {
    Peer p;
    ended.push_back(p.Id());
    // The message is left unread on purpose, so each queue ends with something still in it.
    S_SendMessage(p.Id(), &word, 4, 1, 1);
  }
  for (int32_t e : ended) EXPECT_EQ(PendingMessages(e), -1) << e;
}

// Shared by a test and the task it spawns, with all fields guarded by mu. The test opens the gate
// and then waits for done, because the Gate lives on its stack and the task still uses it until
// then.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  Received got;
  bool done = false;
};

void ReceiveAfterGate(void *arg) {
  auto *g = static_cast<Gate *>(arg);
  {
    std::unique_lock<std::mutex> lock(g->mu);
    // The limit lets the task end by itself if the test never opens the gate.
    g->cv.wait_for(lock, 30s, [g] { return g->open; });
  }
  Received r = ReceiveWithin(kTenSeconds);
  std::lock_guard<std::mutex> lock(g->mu);
  g->got = r;
  g->done = true;
  // Notified with mu still held: the test can't see done and leave the scope of the Gate before
  // this call is over.
  g->cv.notify_all();
}

// Makes no message call at all, so a queue for this task can come only from somebody else's send.
void EndAfterGate(void *arg) {
  auto *g = static_cast<Gate *>(arg);
  std::unique_lock<std::mutex> lock(g->mu);
  g->cv.wait_for(lock, 30s, [g] { return g->open; });
  g->done = true;
  g->cv.notify_all();
}

TEST(PlatformMessages, NamedTaskReceivesWhatWasSentBeforeItsFirstMessageCall) {
  Gate g;
  const int32_t id = vor_TaskSpawn("tPeer", 100, 0, 0, ReceiveAfterGate, &g);
  ASSERT_GT(id, 0);
  const int32_t word = 77;
  // The gate is still closed, so the task has made no message call yet. The send has to create the
  // queue that the task later reads from.
  ASSERT_EQ(S_SendMessage(id, &word, 4, 1024, 9), 0);
  {
    std::unique_lock<std::mutex> lock(g.mu);
    g.open = true;
    g.cv.notify_all();
    ASSERT_TRUE(g.cv.wait_for(lock, 30s, [&] { return g.done; }));
  }
  EXPECT_EQ(g.got.rc, 0);
  EXPECT_EQ(g.got.code, 9);
  EXPECT_EQ(g.got.sender, S_TaskSelf());
}

TEST(PlatformMessages, QueueOfANamedTaskThatNeverReadIsDroppedAfterItEnds) {
  Gate g;
  const int32_t id = vor_TaskSpawn("tSilent", 100, 0, 0, EndAfterGate, &g);
  ASSERT_GT(id, 0);
  const int32_t word = 1;
  ASSERT_EQ(S_SendMessage(id, &word, 4, 1, 1), 0);
  EXPECT_EQ(PendingMessages(id), 1);
  {
    std::unique_lock<std::mutex> lock(g.mu);
    g.open = true;
    g.cv.notify_all();
    ASSERT_TRUE(g.cv.wait_for(lock, 30s, [&] { return g.done; }));
  }
  // done is set shortly before the task function returns, so its name can still be registered for
  // a moment. The loop polls for about 3 s at most.
  for (int i = 0; i < 3000 && dyx::rt::FindTask("tSilent") != 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(dyx::rt::FindTask("tSilent"), 0);
  // The next queue made for any task clears it away.
  Peer other;
  // The queue outlived its task until Peer took one of its own; now the id is unknown and sends to
  // it are refused.
  EXPECT_EQ(PendingMessages(id), -1);
  EXPECT_EQ(S_SendMessage(id, &word, 4, 1, 1), -1);
}

TEST(PlatformMessages, FlushDropsWhatWaits) {
  const int32_t self = S_TaskSelf();
  const int32_t word = 3;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(S_SendMessage(self, &word, 4, 1, i), 0);
  // Flushing empties the queue of the calling task but keeps the queue itself, as the later send
  // and receive show.
  S_FlushMessages();
  EXPECT_EQ(PendingMessages(self), 0);
  EXPECT_EQ(ReceiveWithin(0).rc, 1);
  ASSERT_EQ(S_SendMessage(self, &word, 4, 1, 9), 0);
  EXPECT_EQ(ReceiveWithin(0).code, 9);
}

// A requested failure goes ahead of a waiting message. It is used up by one receive, and the next
// one gets the message with code 4.
TEST(PlatformMessages, FailedReceiveHappensOnceAndKeepsTheMessage) {
  const int32_t self = S_TaskSelf();
  const int32_t word = 3;
  ASSERT_EQ(S_SendMessage(self, &word, 4, 1, 4), 0);
  ASSERT_EQ(S_FailNextReceive(self), 0);
  int32_t code = 0;
  unsigned char buffer[8];
  EXPECT_NE(S_ReceiveMessage(nullptr, nullptr, &code, buffer, sizeof buffer), 0);
  EXPECT_EQ(S_ReceiveMessage(nullptr, nullptr, &code, buffer, sizeof buffer), 0);
  EXPECT_EQ(code, 4);
}

TEST(PlatformMessages, FailureWakesAWaitingReceiver) {
  std::atomic<int32_t> receiver{0};
  Received got;
  std::thread t([&] {
    receiver = S_TaskSelf();
    got = ReceiveWithin(kTenSeconds);
  });
  while (receiver.load() == 0) std::this_thread::yield();
  ASSERT_EQ(S_FailNextReceive(receiver), 0);
  t.join();
  // -1 shows that the receiver was woken by the failure; running out of time would have given 1.
  EXPECT_EQ(got.rc, -1);
}

// With no catch frame set, a cancellation comes back as an error result instead of an exception.
// It stays in force over repeated receives until S_NotifyCancel, and the queued message is still
// there afterwards.
TEST(PlatformMessages, CancellationWithoutAFrameFailsEachReceiveUntilAcknowledged) {
  const int32_t self = S_TaskSelf();
  const int32_t word = 3;
  ASSERT_EQ(S_SendMessage(self, &word, 4, 1, 8), 0);
  ASSERT_EQ(S_TaskCancel(self), 0);
  unsigned char buffer[8];
  EXPECT_NE(S_ReceiveMessage(nullptr, nullptr, nullptr, buffer, sizeof buffer), 0);
  EXPECT_EQ(ReceiveWithin(0).rc, -1);
  EXPECT_EQ(SI_GetExceptionCode(), 1) << "the code is recorded";
  EXPECT_EQ(PendingMessages(self), 1) << "a cancellation drops nothing by itself";
  S_NotifyCancel();
  Received r = ReceiveWithin(0);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.code, 8);
}

// With a catch frame set, the same cancellation leaves the receive as a RuntimeException with code
// 1, which is recorded in the frame as well.
TEST(PlatformMessages, CancellationIsRaisedAsExceptionOneUnderAFrame) {
  const int32_t self = S_TaskSelf();
  ASSERT_EQ(S_TaskCancel(self), 0);
  SI_CatchFrame frame{};
  SI_CatchFrame *previous = SI_SetCatchBuf(&frame, 1);
  int32_t caught = 0;
  try {
    unsigned char buffer[8];
    S_ReceiveMessage(nullptr, nullptr, nullptr, buffer, sizeof buffer);
    ADD_FAILURE() << "the receive returned";
  } catch (const dyx::rt::RuntimeException &e) {
    caught = e.code;
  }
  // The frame is a local variable, so the previous one must be put back before this function
  // returns.
  SI_SetCatchBuf(previous, -1);
  SI_EndCatch();
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(frame.code, 1);
  EXPECT_EQ(SI_GetExceptionCode(), 1);
  // Until this is called, further receives on this thread would fail too. The 1 below means an
  // empty queue and no cancellation left.
  S_NotifyCancel();
  EXPECT_EQ(ReceiveWithin(0).rc, 1);
}

TEST(PlatformMessages, CancellationWakesAWaitingReceiver) {
  std::atomic<int32_t> receiver{0};
  Received got;
  std::thread t([&] {
    receiver = S_TaskSelf();
    got = ReceiveWithin(kTenSeconds);
  });
  while (receiver.load() == 0) std::this_thread::yield();
  ASSERT_EQ(S_TaskCancel(receiver), 0);
  t.join();
  EXPECT_EQ(got.rc, -1);
}

std::atomic<int32_t> launchedSeen{0};

// Answers one message with its first four bytes and the code raised by one, then ends. If the
// receive fails it returns 1 without answering, and the test sees its own receive run out.
int32_t EchoOnce() {
  launchedSeen = S_TaskSelf();
  int32_t sender = 0, code = 0;
  unsigned char buffer[16];
  if (S_ReceiveMessage(&sender, nullptr, &code, buffer, sizeof buffer) != 0) return 1;
  S_SendMessage(sender, buffer, 4, 1025, code + 1);
  return 0;
}

TEST(PlatformMessages, LaunchedTaskIsFoundByNameAndReachableAtOnce) {
  const int32_t id = S_TaskLaunch("tEcho", EchoOnce);
  ASSERT_GT(id, 0);
  // The name is known as soon as the launch returns, without waiting for the task to run.
  EXPECT_EQ(dyx::rt::FindTask("tEcho"), id);
  const int32_t word = 1234;
  ASSERT_EQ(S_SendMessage(id, &word, 4, 1025, 6), 0);
  Received r = ReceiveWithin(kTenSeconds);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.sender, id);
  EXPECT_EQ(r.code, 7);
  int32_t back;
  std::memcpy(&back, r.data.data(), 4);
  EXPECT_EQ(back, 1234);
  EXPECT_EQ(launchedSeen.load(), id) << "main() runs as the task it was launched as";
  // The task sends its answer before it ends, so the name may stay for a moment after the reply
  // has arrived.
  for (int i = 0; i < 3000 && dyx::rt::FindTask("tEcho") != 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(dyx::rt::FindTask("tEcho"), 0);
  EXPECT_EQ(S_TaskLaunch("tNothing", nullptr), 0);
}

TEST(PlatformMessages, UnnamedLaunchIsReachableToo) {
  const int32_t id = S_TaskLaunch(nullptr, EchoOnce);
  ASSERT_GT(id, 0);
  const int32_t word = 1;
  ASSERT_EQ(S_SendMessage(id, &word, 4, 1025, 1), 0);
  // EchoOnce adds one to the code 1 that was sent. A receive that ran out of time would leave 0
  // here.
  EXPECT_EQ(ReceiveWithin(kTenSeconds).code, 2);
}

}  // namespace
