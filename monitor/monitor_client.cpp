// The runtime's stage lists and non-spool job information, served by asking
// the running job monitor ("dyxtask") with its own query messages.
//
// The replies come back to a client task of their own (a thread with its own
// task id, whose queue nothing else reads), which asks for one caller at a
// time. Its queue is flushed before each request, and only a type 1025 reply
// from the monitor with the length the request expects is taken as the
// answer. A request that stays unanswered for 100 ticks fails, and the client
// task that sent it is retired: the next request comes from a new client task
// with a new id, so an answer that the monitor sends late is addressed to a
// task that no longer listens and can never be taken for a later answer.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "platform/runtime_internal.h"

namespace dyx::monitor {
namespace {

constexpr int32_t kAnswerTicks = 100;  // about a second
constexpr int32_t kRecordBytes = DYX_TRACKING_RECORD;
constexpr int32_t kMaxReply = 256;     // the waiting list's 32 pairs

struct Request {
  int32_t code = 0;
  int32_t expectedLength = 0;
  int32_t bodyLength = 0;
  std::array<unsigned char, kRecordBytes> body{};
};

enum class Outcome { kAnswered, kNoMonitor, kUnanswered };

struct Answer {
  Outcome outcome = Outcome::kNoMonitor;
  int32_t status = 0;
  std::array<unsigned char, kMaxReply> data{};
};

// One client task and what its caller hands it.
struct ClientTask {
  std::mutex mu;
  std::condition_variable cv;
  bool haveRequest = false, haveAnswer = false, retire = false;
  Request request;
  Answer answer;
};

// Runs on the client task.
Answer Ask(const Request &request) {
  Answer answer;
  S_FlushMessages();
  const int32_t monitor = rt::FindTask("dyxtask");
  if (monitor == 0) return answer;
  if (S_SendMessage(monitor, request.body.data(), request.bodyLength, DYX_MSG_QUERY,
                    request.code) != 0)
    return answer;
  answer.outcome = Outcome::kUnanswered;
  const auto tick = rt::TickLength();
  const auto deadline = std::chrono::steady_clock::now() + tick * kAnswerTicks;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) return answer;
    const auto ticks = static_cast<int32_t>((left + tick - std::chrono::nanoseconds(1)) / tick);
    int32_t sender = 0, type = 0, status = 0, length = 0;
    unsigned char reply[kMaxReply];
    const int32_t rc = rt::ReceiveMessageFor(ticks, &sender, &type, &status, reply, kMaxReply,
                                             &length);
    if (rc != 0) return answer;  // no answer in time, or the receive failed
    if (sender != monitor || (type & 0xFFFF) != DYX_MSG_QUERY || length != request.expectedLength)
      continue;  // not the answer to this request
    std::memcpy(answer.data.data(), reply, static_cast<size_t>(length));
    answer.status = status;
    answer.outcome = Outcome::kAnswered;
    return answer;
  }
}

void Serve(const std::shared_ptr<ClientTask> &client) {
  S_TaskSelf();  // the queue for the replies
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> lock(client->mu);
      client->cv.wait(lock, [&] { return client->haveRequest || client->retire; });
      if (client->retire) return;
      request = client->request;
      client->haveRequest = false;
    }
    Answer answer = Ask(request);
    {
      std::lock_guard<std::mutex> lock(client->mu);
      client->answer = answer;
      client->haveAnswer = true;
    }
    client->cv.notify_all();
  }
}

struct Client {
  std::mutex callers;  // one request at a time
  std::shared_ptr<ClientTask> task;
};

// Never destroyed: the client task may still run while the process exits.
Client &TheClient() {
  static Client &c = *new Client;
  return c;
}

void Retire(Client &c) {
  {
    std::lock_guard<std::mutex> lock(c.task->mu);
    c.task->retire = true;
  }
  c.task->cv.notify_all();
  c.task.reset();
}

// The monitor's answer to one request; false when there was none.
bool Call(const Request &request, Answer &answer) {
  Client &c = TheClient();
  std::lock_guard<std::mutex> callers(c.callers);
  if (!c.task) {
    auto task = std::make_shared<ClientTask>();
    if (rt::StartTask("dyxclient", [task] { Serve(task); }) == 0) return false;
    c.task = std::move(task);
  }
  ClientTask &t = *c.task;
  std::unique_lock<std::mutex> lock(t.mu);
  t.request = request;
  t.haveRequest = true;
  t.haveAnswer = false;
  t.cv.notify_all();
  // The client gives up by itself after 100 ticks; the wait here is bounded
  // as well, so that a stuck client cannot hold the caller.
  const bool done =
      t.cv.wait_for(lock, rt::TickLength() * kAnswerTicks + std::chrono::seconds(5),
                    [&] { return t.haveAnswer; });
  if (done) answer = t.answer;
  lock.unlock();
  if (!done || answer.outcome == Outcome::kUnanswered) Retire(c);
  return done && answer.outcome == Outcome::kAnswered;
}

struct Stage {
  int32_t code;
  int32_t pairs;
};
constexpr Stage kStages[] = {{3, 1}, {4, 32}, {5, 16}, {6, 1}, {7, 8}};

}  // namespace
}  // namespace dyx::monitor

using namespace dyx::monitor;

extern "C" int32_t getJobIsInformation(int32_t kind, int32_t *pairs) try {
  if (pairs == nullptr || kind < 0 || kind >= static_cast<int32_t>(std::size(kStages))) return -1;
  Request request;
  request.code = kStages[kind].code;
  request.expectedLength = 8 * kStages[kind].pairs;
  Answer answer;
  if (!Call(request, answer)) return -1;
  // Little-endian words, as the monitor sends them.
  for (int32_t i = 0; i < 2 * kStages[kind].pairs; ++i) {
    const unsigned char *p = answer.data.data() + 4 * i;
    pairs[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) |
                                    static_cast<uint32_t>(p[1]) << 8 |
                                    static_cast<uint32_t>(p[2]) << 16 |
                                    static_cast<uint32_t>(p[3]) << 24);
  }
  return 0;
} catch (...) {
  return -1;
}

extern "C" int32_t getNonSpoolJobIsInfo(int32_t key, void *record) try {
  if (record == nullptr) return -1;
  Request request;
  request.code = 1;
  request.expectedLength = kRecordBytes;
  request.bodyLength = kRecordBytes;
  const auto k = static_cast<uint32_t>(key);
  for (int32_t i = 0; i < 4; ++i) request.body[i] = static_cast<unsigned char>(k >> (8 * i));
  Answer answer;
  if (!Call(request, answer)) return -1;
  std::memcpy(record, answer.data.data(), kRecordBytes);
  return answer.status == 1 ? 0 : 1;
} catch (...) {
  return -1;
}
