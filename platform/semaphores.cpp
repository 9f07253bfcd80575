// Semaphores: mutual exclusion that its holder may take again, and counting
// semaphores; anonymous (vor_Sem*) or shared by name (S_KvSem*). One id space
// serves both, so an id of one family is never mistaken for the other's.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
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

// The kernel's wait and wake on a word of the process's own memory.
long Futex(std::atomic<uint32_t> &word, int op, uint32_t value, const timespec *timeout) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  return ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), op | FUTEX_PRIVATE_FLAG, value,
                   timeout, nullptr, 0);
}

struct Semaphore {
  Semaphore(SemKind k, std::string n) : kind(k), name(std::move(n)) {}

  const SemKind kind;
  const std::string name;  // empty for an anonymous semaphore
  int32_t users = 1;       // named ones: gets not yet matched by a destroy; under the table's lock

  // A mutual-exclusion semaphore is one word that the kernel sleeps and wakes
  // on: 0 free, 1 held, 2 held with somebody perhaps asleep on it, 3 ended.
  // Taking a free one and giving one that nobody waits for are one atomic
  // step each; the holder and its count of takes are the holder's alone.
  static constexpr uint32_t kFree = 0, kHeld = 1, kContended = 2, kEnded = 3;
  std::atomic<uint32_t> word{kFree};
  std::atomic<uintptr_t> holder{0};  // mutex: the holding thread, 0 when free
  int32_t holds = 0;                 // mutex: how often the holder holds it

  std::mutex mu;
  std::condition_variable cv;
  int32_t count = 0;                // counting: the count (under mu)
  std::atomic<int32_t> waiting{0};  // counting: threads asleep in Take (changed under mu)
  std::atomic<bool> ended{false};   // destroyed by its last user: waiters give up

  int32_t Taken(uintptr_t me) {
    holder.store(me, std::memory_order_relaxed);
    holds = 1;
    return 0;
  }

  bool TryWord() {
    uint32_t free = kFree;
    return word.compare_exchange_strong(free, kHeld, std::memory_order_acquire);
  }

  int32_t TakeMutex(int32_t ticks) {
    const uintptr_t me = Me();
    if (holder.load(std::memory_order_relaxed) == me) {
      if (holds == INT32_MAX) return -1;
      ++holds;
      return 0;
    }
    if (TryWord()) return Taken(me);
    // The library's calls hold it for microseconds: a short spin takes it
    // over from its holder without the sleep and wake-up that cost more
    // than most calls do.
    for (int spin = 0; spin < kSpins; ++spin) {
      Relax();
      if (word.load(std::memory_order_relaxed) == kFree && TryWord()) return Taken(me);
    }
    if (ticks == 0) return -1;
    const bool forever = ticks == S_WAIT_FOREVER;
    const auto deadline = std::chrono::steady_clock::now() + (forever ? 0 : ticks) * TickLength();
    for (;;) {
      if (ended.load()) return -1;
      // Marked as waited for before the look: the give that frees it wakes one.
      const uint32_t was = word.exchange(kContended, std::memory_order_acquire);
      // An end after the mark finds it and wakes every sleeper.
      if (ended.load()) return -1;
      if (was == kFree) return Taken(me);
      timespec left{};
      if (!forever) {
        const auto rest = deadline - std::chrono::steady_clock::now();
        if (rest <= std::chrono::nanoseconds::zero()) return -1;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
        left.tv_sec = static_cast<time_t>(ns / 1000000000);
        left.tv_nsec = static_cast<long>(ns % 1000000000);
      }
      Futex(word, FUTEX_WAIT, kContended, forever ? nullptr : &left);
    }
  }

  int32_t GiveMutex() {
    if (holder.load(std::memory_order_relaxed) != Me()) return -1;
    if (--holds > 0) return 0;
    holder.store(0, std::memory_order_relaxed);
    if (word.exchange(kFree, std::memory_order_release) == kContended)
      Futex(word, FUTEX_WAKE, 1, nullptr);
    return 0;
  }

  int32_t Take(int32_t ticks) {
    if (ticks < 0 && ticks != S_WAIT_FOREVER) return -1;
    if (ended.load()) return -1;
    if (kind == SemKind::Mutex) return TakeMutex(ticks);
    std::unique_lock<std::mutex> lock(mu);
    auto ready = [&] {
      if (ended.load()) return true;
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
    if (!done || ended.load()) return -1;
    return 0;
  }

  int32_t Give() {
    if (ended.load()) return -1;
    if (kind == SemKind::Mutex) return GiveMutex();
    std::lock_guard<std::mutex> lock(mu);
    if (count == INT32_MAX) return -1;
    ++count;
    if (waiting.load() > 0) cv.notify_one();
    return 0;
  }

  // A named mutex made held by its creator.
  void HeldByCaller() {
    word.store(kHeld);
    holder.store(Me());
    holds = 1;
  }

  void End() {
    {
      std::lock_guard<std::mutex> lock(mu);
      ended.store(true);
      cv.notify_all();
    }
    // After the end is set: a taker that marked the word before it looked
    // sleeps on kContended, which this changes, and is woken.
    word.store(kEnded);
    Futex(word, FUTEX_WAKE, INT_MAX, nullptr);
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
