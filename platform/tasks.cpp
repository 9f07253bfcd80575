// Tasks: every thread that uses the runtime is a task with an id of its own;
// spawned tasks are detached threads. Also the tick that delays count in.
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/runtime_internal.h"

namespace dyx::rt {
namespace {

std::atomic<int32_t> nextTask{1};
std::atomic<int32_t> tickMicros{10000};
thread_local int32_t selfTask = 0;

struct TaskNames {
  std::mutex mu;
  std::unordered_map<int32_t, std::string> names;  // running named tasks
};

// Never destroyed: spawned tasks end on their own, maybe during exit.
TaskNames &Names() {
  static TaskNames &n = *new TaskNames;
  return n;
}

void Forget(int32_t task) {
  TaskNames &n = Names();
  std::lock_guard<std::mutex> lock(n.mu);
  n.names.erase(task);
}

}  // namespace

int32_t TaskSelf() {
  if (selfTask == 0) selfTask = nextTask.fetch_add(1);
  return selfTask;
}

int32_t StartTask(const char *name, std::function<void()> body) {
  if (!body) return 0;
  // The id is fixed here, so the spawner knows it before the task runs.
  int32_t task = nextTask.fetch_add(1);
  try {
    {
      TaskNames &n = Names();
      std::lock_guard<std::mutex> lock(n.mu);
      n.names[task] = name != nullptr ? name : "";
    }
    std::thread([task, body = std::move(body)] {
      selfTask = task;
      try {
        body();
      } catch (...) {
        // A task that throws ends; the process goes on.
      }
      Forget(task);
    }).detach();
  } catch (...) {
    Forget(task);
    return 0;
  }
  return task;
}

int32_t FindTask(std::string_view name) {
  TaskNames &n = Names();
  std::lock_guard<std::mutex> lock(n.mu);
  for (const auto &[task, taskName] : n.names)
    if (taskName == name) return task;
  return 0;
}

std::string TaskName(int32_t task) {
  TaskNames &n = Names();
  std::lock_guard<std::mutex> lock(n.mu);
  auto it = n.names.find(task);
  return it == n.names.end() ? std::string() : it->second;
}

std::chrono::microseconds TickLength() {
  return std::chrono::microseconds(tickMicros.load());
}

}  // namespace dyx::rt

using namespace dyx::rt;

extern "C" int32_t vor_TaskingInit(void) {
  TaskSelf();
  return 0;
}

extern "C" int32_t vor_TaskSpawn(const char *name, int32_t, int32_t, int32_t, void (*entry)(void *),
                                 void *arg) try {
  // Priority, options and stack size are the controller scheduler's; host
  // threads get the system's defaults.
  if (entry == nullptr) return 0;
  return StartTask(name, [entry, arg] { entry(arg); });
} catch (...) {
  return 0;
}

extern "C" void S_TaskDelay(int32_t ticks) {
  if (ticks <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(TickLength() * ticks);
}

extern "C" void S_SetTickMicros(int32_t micros) {
  if (micros > 0) tickMicros.store(micros);
}
