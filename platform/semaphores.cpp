// Semaphores: mutual exclusion that its holder may take again, and counting
// semaphores; anonymous (vor_Sem*) or shared by name (S_KvSem*). One id space
// serves both, so an id of one family is never mistaken for the other's.
#include <pthread.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/runtime_internal.h"

namespace dyx::rt {
namespace {

enum class SemKind { Mutex, Counting };

// How often a taker looks again at a held mutex before it sleeps: some tens
// of microseconds in all.
constexpr int kSpins = 200;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The calling thread, as the holder of a mutual-exclusion semaphore: every
// task is a thread of its own, and the thread's own id costs no look-up of
// the task through thread-local storage.
uintptr_t Me() {
  return static_cast<uintptr_t>(pthread_self());
}

struct Semaphore {
  Semaphore(SemKind k, std::string n) : kind(k), name(std::move(n)) {}

  const SemKind kind;
  const std::string name;  // empty for an anonymous semaphore
  int32_t users = 1;       // named ones: gets not yet matched by a destroy; under the table's lock

  // A mutual-exclusion semaphore is taken and given without a lock while
  // nobody waits: the holder is set by one compare-and-swap, and the count of
  // takes is the holder's alone. Waiters sleep on the condition variable and
  // are counted, so that a give wakes somebody only when somebody waits.
  std::atomic<uintptr_t> holder{0};  // mutex: the holding thread, 0 when free
  int32_t holds = 0;                 // mutex: how often the holder holds it

  std::mutex mu;
  std::condition_variable cv;
  int32_t count = 0;                // counting: the count (under mu)
  std::atomic<int32_t> waiting{0};  // threads asleep in Take (changed under mu)
  std::atomic<bool> ended{false};   // destroyed by its last user: waiters give up

  // Takes a free mutex for the caller; false when somebody else holds it.
  bool Claim(uintptr_t me) {
    uintptr_t free = 0;
    if (!holder.compare_exchange_strong(free, me)) return false;
    holds = 1;
    return true;
  }

  int32_t Take(int32_t ticks) {
    if (ticks < 0 && ticks != S_WAIT_FOREVER) return -1;
    if (ended.load()) return -1;
    const uintptr_t me = Me();
    if (kind == SemKind::Mutex) {
      if (holder.load(std::memory_order_relaxed) == me) {
        if (holds == INT32_MAX) return -1;
        ++holds;
        return 0;
      }
      if (Claim(me)) return 0;
      // The library's calls hold it for microseconds: a short spin takes it
      // over from its holder without the sleep and wake-up that cost more
      // than most calls do.
      for (int spin = 0; spin < kSpins; ++spin) {
        Relax();
        if (holder.load(std::memory_order_relaxed) == 0 && Claim(me)) return 0;
      }
    }
    std::unique_lock<std::mutex> lock(mu);
    auto ready = [&] {
      if (ended.load()) return true;
      if (kind == SemKind::Mutex) return Claim(me);
      if (count == 0) return false;
      --count;
      return true;
    };
    // Counted before the state is looked at again: a give that comes after
    // the look sees the waiter and wakes it.
    waiting.fetch_add(1);
    bool done;
    if (ticks == S_WAIT_FOREVER) {
      cv.wait(lock, ready);
      done = true;
    } else {
      done = cv.wait_for(lock, TickLength() * ticks, ready);
    }
    waiting.fetch_sub(1);
    if (!done) return -1;
    if (ended.load()) {
      if (kind == SemKind::Mutex && holder.load() == me) {
        holds = 0;
        holder.store(0);
      }
      return -1;
    }
    return 0;
  }

  int32_t Give() {
    if (ended.load()) return -1;
    if (kind == SemKind::Mutex) {
      if (holder.load(std::memory_order_relaxed) != Me()) return -1;
      if (--holds > 0) return 0;
      holder.store(0);
      if (waiting.load() == 0) return 0;
      std::lock_guard<std::mutex> lock(mu);
      cv.notify_one();
      return 0;
    }
    std::lock_guard<std::mutex> lock(mu);
    if (count == INT32_MAX) return -1;
    ++count;
    if (waiting.load() > 0) cv.notify_one();
    return 0;
  }

  // A named mutex made held by its creator.
  void HeldByCaller() {
    holder.store(Me());
    holds = 1;
  }

  void End() {
    std::lock_guard<std::mutex> lock(mu);
    ended.store(true);
    cv.notify_all();
  }
};

struct SemTable {
  std::mutex mu;
  // Entries are shared so that a task waiting on a semaphore keeps it alive
  // while another task destroys it.
  std::unordered_map<int32_t, std::shared_ptr<Semaphore>> byId;
  std::unordered_map<std::string, int32_t> byName;
  int32_t next = 1;

  int32_t Add(std::shared_ptr<Semaphore> s) {
    if (byId.size() >= static_cast<size_t>(INT32_MAX - 1)) return -1;
    while (byId.count(next) != 0) next = next == INT32_MAX ? 1 : next + 1;
    int32_t id = next;
    next = next == INT32_MAX ? 1 : next + 1;
    byId.emplace(id, std::move(s));
    return id;
  }
};

// Never destroyed: detached tasks may still wait on semaphores while the
// process exits.
SemTable &Table() {
  static SemTable &t = *new SemTable;
  return t;
}

std::shared_ptr<Semaphore> Find(int32_t id) {
  if (id <= 0) return nullptr;
  SemTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.byId.find(id);
  return it == t.byId.end() ? nullptr : it->second;
}

}  // namespace

// A mutual-exclusion semaphore made by vor_SemMCreate lives for the process
// (there is no call that deletes one), so its object can be held directly.
struct HeldMutex {
  std::shared_ptr<Semaphore> s;
};

HeldMutex *HoldMutex(int32_t id) {
  std::shared_ptr<Semaphore> s = Find(id);
  if (!s || s->kind != SemKind::Mutex || !s->name.empty()) return nullptr;
  return new HeldMutex{std::move(s)};
}
int32_t TakeHeld(HeldMutex *m, int32_t ticks) {
  return m ? m->s->Take(ticks) : -1;
}
int32_t GiveHeld(HeldMutex *m) {
  return m ? m->s->Give() : -1;
}

}  // namespace dyx::rt

using namespace dyx::rt;

extern "C" int32_t vor_SemMCreate(void) try {
  auto s = std::make_shared<Semaphore>(SemKind::Mutex, std::string());
  SemTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  int32_t id = t.Add(std::move(s));
  return id > 0 ? id : 0;
} catch (...) {
  return 0;
}

extern "C" int32_t vor_SemTake(int32_t sem, int32_t timeoutTicks) {
  std::shared_ptr<Semaphore> s = Find(sem);
  return s ? s->Take(timeoutTicks) : -1;
}

extern "C" int32_t vor_SemGive(int32_t sem) {
  std::shared_ptr<Semaphore> s = Find(sem);
  return s ? s->Give() : -1;
}

extern "C" int32_t S_KvSemGet(const char *name, int32_t kind, int32_t initial) try {
  if (name == nullptr || *name == '\0') return -1;
  if (kind != 0 && kind != 2 && kind != 3) return -1;
  SemTable &t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto named = t.byName.find(name);
  if (named != t.byName.end()) {
    // One name, one semaphore, whatever kind the later callers ask for.
    Semaphore &s = *t.byId.at(named->second);
    if (s.users == INT32_MAX) return -1;
    ++s.users;
    return named->second;
  }
  if (kind == 0) return -1;
  std::shared_ptr<Semaphore> s;
  if (kind == 2) {
    if (initial < 0) return -1;
    s = std::make_shared<Semaphore>(SemKind::Counting, name);
    s->count = initial;
  } else {
    s = std::make_shared<Semaphore>(SemKind::Mutex, name);
    if (initial == 1) s->HeldByCaller();
  }
  int32_t id = t.Add(s);
  if (id < 0) return -1;
  try {
    t.byName.emplace(name, id);
  } catch (...) {
    t.byId.erase(id);
    throw;
  }
  return id;
} catch (...) {
  return -1;
}

extern "C" int32_t S_KvSemTake(int32_t sem, int32_t timeoutTicks) {
  std::shared_ptr<Semaphore> s = Find(sem);
  if (!s || s->name.empty()) return -1;
  return s->Take(timeoutTicks);
}

extern "C" int32_t S_KvSemGive(int32_t sem) {
  std::shared_ptr<Semaphore> s = Find(sem);
  if (!s || s->name.empty()) return -1;
  return s->Give();
}

extern "C" int32_t S_KvSemDestroy(int32_t sem) {
  std::shared_ptr<Semaphore> s;
  {
    SemTable &t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.byId.find(sem);
    if (it == t.byId.end() || it->second->name.empty()) return -1;
    if (--it->second->users > 0) return 0;
    s = std::move(it->second);
    t.byId.erase(it);
    t.byName.erase(s->name);
  }
  s->End();
  return 0;
}
