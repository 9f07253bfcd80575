// A job monitor started as the server starts it, and a test thread that talks
// to it only with messages: every wait for a reply is bounded, so a broken
// monitor fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/runtime_internal.h"
#include "queue_fixture.h"

namespace dyxtest {

struct P {
  int32_t key, job;
  bool operator==(const P &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const P &p) {
  return os << "(" << p.key << ", " << p.job << ")";
}
inline const P kNo{-1, -1};

// A monitor note (67003) as a listener saw it.
struct MonitorNote {
  int32_t code, key, job;
  bool operator==(const MonitorNote &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const MonitorNote &n) {
  return os << "note " << n.code << " (" << n.key << ", " << n.job << ")";
}

struct Msg {
  int32_t sender = 0, type = 0, code = 0, length = 0;
  std::vector<unsigned char> data;
};

inline std::vector<unsigned char> Words(const std::vector<int32_t> &words) {
  std::vector<unsigned char> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    const auto v = static_cast<uint32_t>(words[i]);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(v >> (8 * b));
  }
  return bytes;
}

inline int32_t WordAt(const std::vector<unsigned char> &bytes, size_t index) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(bytes[4 * index + b]) << (8 * b);
  return static_cast<int32_t>(v);
}

// Every monitor note of the process, with the job read from its 4-byte copy;
// the form of each note (a = 1, length 4, 0, 0) is checked as it arrives.
class MonitorNotes {
 public:
  static MonitorNotes &Instance() {
    static MonitorNotes *n = new MonitorNotes;  // listeners outlive the test body
    return *n;
  }
  std::vector<MonitorNote> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<MonitorNote> out;
    out.swap(notes_);
    return out;
  }
  int32_t Malformed() {
    std::lock_guard<std::mutex> lock(mu_);
    return malformed_;
  }
  // A hook that runs on the monitor's thread for every note, outside the lock.
  void SetHook(void (*hook)(const MonitorNote &)) {
    std::lock_guard<std::mutex> lock(mu_);
    hook_ = hook;
  }

 private:
  MonitorNotes() { S_AddNoteListener(&MonitorNotes::OnNote, this); }
  static void OnNote(void *ctx, int32_t event, int32_t a, int32_t b, int32_t c, const void *data,
                     int32_t length, int32_t f, int32_t g) {
    if (event != 67003) return;
    auto *self = static_cast<MonitorNotes *>(ctx);
    int32_t job = -12345;
    if (data != nullptr && length == 4) std::memcpy(&job, data, 4);
    void (*hook)(const MonitorNote &) = nullptr;
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      if (a != 1 || length != 4 || data == nullptr || f != 0 || g != 0) ++self->malformed_;
      self->notes_.push_back({b, c, job});
      hook = self->hook_;
    }
    if (hook != nullptr) hook({b, c, job});
  }
  std::mutex mu_;
  std::vector<MonitorNote> notes_;
  int32_t malformed_ = 0;
  void (*hook_)(const MonitorNote &) = nullptr;
};

class MonitorTest : public QueuesTest {
 protected:
  void SetUp() override {
    QueuesTest::SetUp();
    MonitorNotes::Instance();
    Log();
    monitor_ = S_TaskLaunch("dyxtask", S_resMain_dyxtask);
    ASSERT_GT(monitor_, 0);
    self_ = S_TaskSelf();
  }

  void Send(int32_t type, int32_t code, const std::vector<unsigned char> &body = {}) {
    ASSERT_EQ(S_SendMessage(monitor_, body.empty() ? nullptr : body.data(),
                            static_cast<int32_t>(body.size()), type, code),
              0);
  }
  void Update(int32_t code, int32_t key, int32_t job = -1) { Send(1024, code, Words({key, job})); }

  // The next message for the test thread, waiting at most about ten seconds.
  static std::optional<Msg> Next(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto tick = dyx::rt::TickLength();
    const auto ticks = std::max<int64_t>(1, (bound + tick - std::chrono::microseconds(1)) / tick);
    Msg m;
    m.data.assign(4096, 0);
    if (dyx::rt::ReceiveMessageFor(static_cast<int32_t>(ticks), &m.sender, &m.type, &m.code,
                                   m.data.data(), 4096, &m.length) != 0)
      return std::nullopt;
    m.data.resize(static_cast<size_t>(std::min(m.length, 4096)));
    return m;
  }

  // Sends a query and returns its reply, which must be the next message.
  std::optional<Msg> Ask(int32_t code, const std::vector<unsigned char> &body = {}) {
    Send(1025, code, body);
    std::optional<Msg> m = Next();
    EXPECT_TRUE(m.has_value()) << "no reply to query " << code;
    if (m) {
      EXPECT_EQ(m->sender, monitor_);
      EXPECT_EQ(m->type, 1025);
    }
    return m;
  }

  // The pairs of a query's reply.
  std::vector<P> Pairs(int32_t code) {
    std::vector<P> out;
    std::optional<Msg> m = Ask(code);
    if (!m) return out;
    EXPECT_EQ(m->code, 1) << "status of query " << code;
    for (size_t i = 0; i + 1 < m->data.size() / 4; i += 2)
      out.push_back({WordAt(m->data, i), WordAt(m->data, i + 1)});
    return out;
  }
  P Ripping() {
    std::vector<P> p = Pairs(3);
    return p.size() == 1 ? p[0] : P{-99, -99};
  }
  P Selected() {
    std::vector<P> p = Pairs(6);
    return p.size() == 1 ? p[0] : P{-99, -99};
  }
  // The waiting list's entries up to the first filler pair.
  std::vector<P> Waiting() {
    std::vector<P> p = Pairs(4);
    EXPECT_EQ(p.size(), 32u);
    std::vector<P> out;
    for (const P &x : p) {
      if (x == kNo) break;
      out.push_back(x);
    }
    return out;
  }
  std::vector<P> Printing() { return Pairs(5); }
  std::vector<int32_t> SetJobs(int32_t code) {
    std::vector<int32_t> jobs;
    for (const P &p : Pairs(code)) {
      EXPECT_EQ(p.key, -1) << "a job set's key words stay -1";
      jobs.push_back(p.job);
    }
    return jobs;
  }

  // One round trip: everything sent before has been handled. No message may
  // arrive before its reply.
  void Sync() { Pairs(6); }

  // Proper empty state, and no notes left from before.
  void Reset() {
    Send(1025, 0);
    Sync();
    MonitorNotes::Instance().Take();
  }

  std::vector<MonitorNote> Notes() {
    Sync();
    return MonitorNotes::Instance().Take();
  }

  // How many closing events (class 1, -1, 2, -1) have been raised so far.
  static int32_t ClosingEvents() {
    int32_t n = 0;
    for (const Event &e : Log().Events())
      if (e == Event{1, -1, 2, -1}) ++n;
    return n;
  }
  static int32_t ClassOneEvents() {
    int32_t n = 0;
    for (const Event &e : Log().Events())
      if (e.eventClass == 1) ++n;
    return n;
  }

  int32_t monitor_ = 0;
  int32_t self_ = 0;
};

// Starts from the proper empty form (query code 0).
class TrackedTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    if (HasFatalFailure()) return;
    Reset();
  }
};

}  // namespace dyxtest
