// dyxq: a job monitor of the command's own, and dyxq status, which reads the
// monitor's stage lists like lpstat -o.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "tools/dyxq.h"
#include "tools/dyxq_object_text.h"

namespace dyxq {
namespace {

constexpr int32_t kResetCode = 0;      // query: the whole tracked-job state to its empty form
constexpr int32_t kAckProbeType = 0;   // dyxq's own message to itself, neither update nor query

// The monitor reads its body as little-endian words, whatever the host.
void PutWord(unsigned char *bytes, int32_t index, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int32_t i = 0; i < 4; ++i) bytes[4 * index + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::string PairText(const StagePair &p) {
  return "(" + std::to_string(p.key) + ", " + std::to_string(p.job) + ")";
}


}  // namespace

Monitor::Monitor() {
  // The monitor's state has no lock: one monitor per process.
  static bool launched = false;
  if (launched) Fail("a job monitor already runs in this process");
  launched = true;
  task_ = S_TaskLaunch("dyxtask", S_resMain_dyxtask);
  if (task_ == 0) Fail("cannot start the job monitor task");
  // Until a reset its state is all zero, which reads as key 0 with job 0.
  if (S_SendMessage(task_, nullptr, 0, DYX_MSG_QUERY, kResetCode) != 0)
    Fail("cannot send the reset to the job monitor");
  Settle();
}

// The monitor takes its messages one at a time in order: once it answers a
// query sent now, everything sent before has been handled.
void Monitor::Settle() const {
  if (!dyxviews::ReadPipelineState()) Fail("the job monitor does not answer");
}

void Monitor::Update(int32_t code, int32_t key, int32_t job) {
  unsigned char body[8];
  PutWord(body, 0, key);
  PutWord(body, 1, job);
  if (S_SendMessage(task_, body, sizeof body, DYX_MSG_UPDATE, code) != 0)
    Fail("cannot send update " + std::to_string(code) + " to the job monitor");
  Settle();
}

bool Monitor::UpdateAcknowledged(int32_t key, int32_t job) {
  const int32_t self = S_TaskSelf();
  S_FlushMessages();  // nothing stale is taken for the acknowledgement
  Update(kRipAckCode, key, job);
  // The monitor acknowledges before it takes its next message, so once Update
  // is back the acknowledgement, if it was sent, waits in this task's queue.
  // A message to ourselves behind it bounds the wait.
  if (S_SendMessage(self, nullptr, 0, kAckProbeType, 0) != 0)
    Fail("cannot wait for the job monitor's acknowledgement");
  bool acknowledged = false;
  for (;;) {
    int32_t sender = 0, type = -1, code = -1;
    unsigned char data[16];
    std::memset(data, 0xA5, sizeof data);
    if (S_ReceiveMessage(&sender, &type, &code, data, sizeof data) != 0) return false;
    if (sender == self && type == kAckProbeType) return acknowledged;
    bool empty = true;  // the acknowledgement carries no data
    for (const unsigned char byte : data) empty = empty && byte == 0xA5;
    if (sender == task_ && (type & 0xFFFF) == DYX_MSG_UPDATE && code == 0 && empty)
      acknowledged = true;
  }
}

PipelineState Monitor::State() const {
  const std::optional<PipelineState> state = dyxviews::ReadPipelineState();
  if (!state) Fail("the job monitor does not answer");
  return *state;
}

std::string StatusText(const PipelineState &state, const std::vector<int32_t> &jobs) {
  Json doc = Json::object();
  dyxviews::AddStatusMembers(doc, state, jobs);
  return StatusTextOf(doc);
}

std::string SlotsLine(const PipelineState &state) {
  std::string line = "ripping " + (state.ripping.Empty() ? "none" : PairText(state.ripping));
  line += "; waiting ";
  if (state.waiting.empty()) line += "none";
  for (size_t i = 0; i < state.waiting.size(); ++i)
    line += (i ? " " : "") + PairText(state.waiting[i]);
  line += "; printing ";
  if (state.printing.empty()) line += "none";
  for (size_t i = 0; i < state.printing.size(); ++i)
    line += (i ? ", slot " : "slot ") + std::to_string(state.printing[i].first) + " " +
            PairText(state.printing[i].second);
  return line;
}

int RunStatus(const Context &, const Args &args) {
  constexpr const char *kOwnMonitor =
      "the pipeline's state lives in the server's monitor; this dyxq process has its own, "
      "which is empty";
  Library library;
  Monitor monitor;
  for (bool first = true;; first = false) {
    if (args.Has("--watch")) BeginWatchFrame(first);
    const PipelineState state = monitor.State();
    const std::vector<int32_t> jobs = StatusJobs();
    if (args.Has("--json")) {
      Json doc = Json::object();
      doc["note"] = kOwnMonitor;
      dyxviews::AddStatusMembers(doc, state, jobs);
      std::fputs(JsonText(doc).c_str(), stdout);
    } else {
      std::printf("%s\n", kOwnMonitor);
      std::fputs(StatusText(state, jobs).c_str(), stdout);
    }
    if (!args.Has("--watch")) return 0;
    std::fflush(stdout);
    S_TaskDelay(kWatchSeconds * 100);
  }
}

}  // namespace dyxq
