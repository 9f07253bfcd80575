// Message queues between tasks, task cancellation and the task launcher.
//
// Every task has one queue. A thread gets its queue at its first message call
// and gives it up when it ends: the messages still waiting for it are dropped
// and a send to its id fails from then on, so the queues of ended tasks never
// pile up. A task started under a name can be sent to before its thread has
// made a message call: the queue is then made by the first send; should the
// task end without ever taking it over, the next queue made for anyone drops it.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/runtime_internal.h"

namespace dyx::rt {
namespace {

struct Message {
  int32_t sender = 0, type = 0, code = 0;
  std::vector<unsigned char> data;
};

struct Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Message> messages;
  bool cancelPending = false;  // until the task acknowledges with S_NotifyCancel
  bool failNext = false;       // the next receive fails once
  bool ended = false;          // its thread is gone: nothing more is queued
  bool owned = false;          // its thread has taken it over (guarded by Registry::mu)
  int64_t queued = 0;          // every message ever queued
};

struct Registry {
  std::mutex mu;
  std::unordered_map<int32_t, std::shared_ptr<Queue>> queues;
};

// Never destroyed: detached tasks may still send while the process exits.
Registry &TheRegistry() {
  static Registry &r = *new Registry;
  return r;
}

void EndQueue(Queue &q) {
  std::lock_guard<std::mutex> lock(q.mu);
  q.ended = true;
  q.messages.clear();
}

// Drops the queues made for named tasks that ended without taking them over.
// Called with the registry locked, before a queue is added.
void DropOrphans(Registry &r) {
  for (auto it = r.queues.begin(); it != r.queues.end();) {
    if (!it->second->owned && TaskName(it->first).empty()) {
      EndQueue(*it->second);
      it = r.queues.erase(it);
    } else {
      ++it;
    }
  }
}

// The thread's hold on its own queue; ends the queue when the thread ends.
struct Hold {
  int32_t task = 0;
  std::shared_ptr<Queue> queue;
  ~Hold() {
    if (!queue) return;
    Registry &r = TheRegistry();
    {
      std::lock_guard<std::mutex> lock(r.mu);
      auto it = r.queues.find(task);
      if (it != r.queues.end() && it->second == queue) r.queues.erase(it);
    }
    EndQueue(*queue);
  }
};
thread_local Hold hold;

// The calling thread's queue, made or taken over at its first use. Null only
// when no memory could be had for it.
Queue *OwnQueue() {
  if (hold.queue) return hold.queue.get();
  const int32_t task = TaskSelf();
  try {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.queues.find(task);
    std::shared_ptr<Queue> q;
    if (it != r.queues.end()) {
      q = it->second;
    } else {
      DropOrphans(r);
      q = std::make_shared<Queue>();
      r.queues.emplace(task, q);
    }
    q->owned = true;
    hold.task = task;
    hold.queue = std::move(q);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  return hold.queue.get();
}

// The queue of another task: one that exists, or a new one for a named task
// that is running. Null for an unknown task.
std::shared_ptr<Queue> QueueOf(int32_t task) {
  if (task <= 0) return nullptr;
  if (hold.queue && hold.task == task) return hold.queue;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.queues.find(task);
  if (it != r.queues.end()) return it->second;
  if (TaskName(task).empty()) return nullptr;
  DropOrphans(r);
  auto q = std::make_shared<Queue>();
  r.queues.emplace(task, q);
  return q;
}

int32_t Receive(Queue &q, std::unique_lock<std::mutex> &lock, int32_t *sender, int32_t *type,
                int32_t *code, void *buffer, int32_t capacity, int32_t *length) {
  if (q.cancelPending) {
    lock.unlock();
    SI_Throw(1);  // returns when the thread has no catch frame
    return -1;
  }
  if (q.failNext) {
    q.failNext = false;
    return -1;
  }
  Message m = std::move(q.messages.front());
  q.messages.pop_front();
  lock.unlock();
  const size_t n = std::min(static_cast<size_t>(capacity), m.data.size());
  if (n > 0) std::memcpy(buffer, m.data.data(), n);
  if (sender != nullptr) *sender = m.sender;
  if (type != nullptr) *type = m.type;
  if (code != nullptr) *code = m.code;
  if (length != nullptr) *length = static_cast<int32_t>(m.data.size());
  return 0;
}

bool Ready(const Queue &q) { return q.cancelPending || q.failNext || !q.messages.empty(); }

bool BadBuffer(const void *buffer, int32_t capacity) {
  return capacity < 0 || (buffer == nullptr && capacity > 0);
}

}  // namespace

int32_t ReceiveMessageFor(int32_t ticks, int32_t *sender, int32_t *type, int32_t *code,
                          void *buffer, int32_t capacity, int32_t *length) {
  if (BadBuffer(buffer, capacity)) return -1;
  Queue *q = OwnQueue();
  if (q == nullptr) return -1;
  std::unique_lock<std::mutex> lock(q->mu);
  const auto wait = TickLength() * (ticks > 0 ? ticks : 0);
  if (!q->cv.wait_for(lock, wait, [q] { return Ready(*q); })) return 1;
  return Receive(*q, lock, sender, type, code, buffer, capacity, length);
}

namespace {

// The queue a task has now, without making one.
std::shared_ptr<Queue> ExistingQueue(int32_t task) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.queues.find(task);
  return it == r.queues.end() ? nullptr : it->second;
}

}  // namespace

int32_t PendingMessages(int32_t task) {
  const std::shared_ptr<Queue> q = ExistingQueue(task);
  if (!q) return -1;
  std::lock_guard<std::mutex> lock(q->mu);
  return static_cast<int32_t>(q->messages.size());
}

int64_t MessagesQueuedFor(int32_t task) {
  const std::shared_ptr<Queue> q = ExistingQueue(task);
  if (!q) return -1;
  std::lock_guard<std::mutex> lock(q->mu);
  return q->queued;
}

}  // namespace dyx::rt

using namespace dyx::rt;

extern "C" int32_t S_TaskSelf(void) {
  OwnQueue();
  return TaskSelf();
}

extern "C" int32_t S_TaskLaunch(const char *name, int32_t (*main)(void)) try {
  if (main == nullptr) return 0;
  // The launcher returns once the task holds its queue, so that whatever is
  // sent to the id it gives reaches the task, whatever its name.
  auto started = std::make_shared<std::promise<void>>();
  std::future<void> ready = started->get_future();
  const int32_t task = StartTask(name, [main, started] {
    OwnQueue();
    started->set_value();
    main();
  });
  if (task != 0) ready.wait();
  return task;
} catch (...) {
  return 0;
}

extern "C" int32_t S_SendMessage(int32_t task, const void *data, int32_t length, int32_t type,
                                 int32_t code) try {
  if (length < 0 || (data == nullptr && length > 0)) return -1;
  const int32_t sender = S_TaskSelf();  // the sender gets a queue for the replies
  std::shared_ptr<Queue> q = QueueOf(task);
  if (!q) return -1;
  Message m;
  m.sender = sender;
  m.type = type;
  m.code = code;
  if (length > 0) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    m.data.assign(bytes, bytes + length);
  }
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (q->ended) return -1;
    q->messages.push_back(std::move(m));
    ++q->queued;
  }
  q->cv.notify_all();
  return 0;
} catch (...) {
  return -1;
}

extern "C" int32_t S_ReceiveMessage(int32_t *sender, int32_t *type, int32_t *code, void *buffer,
                                    int32_t capacity) {
  if (BadBuffer(buffer, capacity)) return -1;
  Queue *q = OwnQueue();
  if (q == nullptr) return -1;
  std::unique_lock<std::mutex> lock(q->mu);
  q->cv.wait(lock, [q] { return Ready(*q); });
  return Receive(*q, lock, sender, type, code, buffer, capacity, nullptr);
}

extern "C" void S_FlushMessages(void) {
  Queue *q = OwnQueue();
  if (q == nullptr) return;
  std::deque<Message> dropped;
  std::lock_guard<std::mutex> lock(q->mu);
  dropped.swap(q->messages);
}

extern "C" void S_NotifyCancel(void) {
  Queue *q = OwnQueue();
  if (q == nullptr) return;
  std::lock_guard<std::mutex> lock(q->mu);
  q->cancelPending = false;
}

extern "C" int32_t S_TaskCancel(int32_t task) try {
  std::shared_ptr<Queue> q = QueueOf(task);
  if (!q) return -1;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (q->ended) return -1;
    q->cancelPending = true;
  }
  q->cv.notify_all();
  return 0;
} catch (...) {
  return -1;
}

extern "C" int32_t S_FailNextReceive(int32_t task) try {
  std::shared_ptr<Queue> q = QueueOf(task);
  if (!q) return -1;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (q->ended) return -1;
    q->failNext = true;
  }
  q->cv.notify_all();
  return 0;
} catch (...) {
  return -1;
}
