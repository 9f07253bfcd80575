// The job monitor task: takes the print pipeline's messages one at a time,
// runs the update messages on the tracked-job state and answers the queries
// about it. Every pass has its own catch frame, so that a failed receive or a
// cancellation ends only that pass.
#include <atomic>
#include <cstring>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "monitor/monitor_mark.h"
#include "monitor/tracked_state.h"
#include "platform/runtime_internal.h"

namespace dyx::monitor {
namespace {

constexpr int32_t kUpdate = DYX_MSG_UPDATE;
constexpr int32_t kQuery = DYX_MSG_QUERY;
constexpr int32_t kBufferSize = DYX_MSG_BUFFER;
constexpr int32_t kRecordBytes = DYX_TRACKING_RECORD;
constexpr int32_t kWaitingPairs = 32;
constexpr int32_t kNoType = 255;
static_assert(kRecordBytes == kRecordWords * 4);

// The body is read as little-endian 32-bit words, whatever the host.
int32_t Word(const unsigned char *bytes, int32_t index) {
  const unsigned char *p = bytes + 4 * index;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

void PutWord(unsigned char *bytes, int32_t index, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  unsigned char *p = bytes + 4 * index;
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// A reply of pairs, key first.
class PairReply {
 public:
  void Add(const Pair &p) {
    PutWord(bytes_, 2 * count_, p.key);
    PutWord(bytes_, 2 * count_ + 1, p.job);
    ++count_;
  }
  void SendTo(int32_t task) const { S_SendMessage(task, bytes_, 8 * count_, kQuery, 1); }

 private:
  unsigned char bytes_[8 * kWaitingPairs] = {};
  int32_t count_ = 0;
};

class MonitorTask {
 public:
  void Pass();

 private:
  void Update(int32_t sender, uint32_t code);
  void Query(int32_t sender, uint32_t code);
  void AnswerRecord(int32_t sender);
  void StoreRecord();

  unsigned char buffer_[kBufferSize] = {};  // the one receive buffer, reused
};

void MonitorTask::Pass() {
  SI_CatchFrame frame{};
  SI_CatchFrame *previous = SI_SetCatchBuf(&frame, 1);
  try {
    int32_t sender = 0, type = kNoType, code = 0;
    if (S_ReceiveMessage(&sender, &type, &code, buffer_, kBufferSize) != 0) SI_Throw(2);
    const auto wide = static_cast<uint32_t>(code) & 0xFFFFu;
    switch (static_cast<uint32_t>(type) & 0xFFFFu) {
      case kUpdate: Update(sender, wide); break;
      case kQuery: Query(sender, wide); break;
      default: break;  // not ours: dropped without a reply
    }
    SI_SetCatchBuf(previous, -1);
  } catch (const rt::RuntimeException &) {
    const int32_t code = SI_GetExceptionCode();
    SI_SetCatchBuf(previous, -1);
    if (code == 1) {
      // A cancellation: acknowledged, and what was waiting is dropped.
      S_NotifyCancel();
      S_FlushMessages();
    }
  } catch (...) {
    // Out of memory inside a handler: that message's handling ends here.
    SI_SetCatchBuf(previous, -1);
  }
  SI_EndCatch();
}

void MonitorTask::Update(int32_t sender, uint32_t code) {
  TheTrackedJobs().Update(code, Word(buffer_, 0), Word(buffer_, 1));
  // The pipeline may wait for the start of a rip to be taken in.
  if (code == 18) S_SendMessage(sender, nullptr, 0, kUpdate, 0);
  eventNotify(1, -1, 2, -1);
}

void MonitorTask::Query(int32_t sender, uint32_t code) {
  TrackedJobs &state = TheTrackedJobs();
  PairReply reply;
  switch (code) {
    case 0:
      state.Reset();
      return;
    case 1:
      AnswerRecord(sender);
      return;
    case 2:
      StoreRecord();
      return;
    case 3:
      reply.Add(state.Ripping());
      break;
    case 4: {
      const auto &waiting = state.Waiting();
      for (int32_t i = 0; i < kWaitingPairs; ++i)
        reply.Add(static_cast<size_t>(i) < waiting.size() ? waiting[i] : kEmptyPair);
      break;
    }
    case 5:
      for (const Pair &p : state.Printing()) reply.Add(p);
      break;
    case 6:
      reply.Add(state.Selected());
      break;
    case 7:
      for (const Pair &p : state.FirstSet()) reply.Add(p);
      break;
    case 8:
      for (const Pair &p : state.SecondSet()) reply.Add(p);
      break;
    default:
      return;  // no such query: no reply
  }
  reply.SendTo(sender);
}

void MonitorTask::AnswerRecord(int32_t sender) {
  const int32_t key = Word(buffer_, 0);
  if (const TrackingRecord *found = TheTrackedJobs().FindRecord(key)) {
    for (int32_t i = 0; i < kRecordWords; ++i) PutWord(buffer_, i, (*found)[i]);
    S_SendMessage(sender, buffer_, kRecordBytes, kQuery, 1);
    return;
  }
  // The not-found form: the key asked for, and -1 where a found record's
  // second word would be.
  std::memset(buffer_, 0, kRecordBytes);
  PutWord(buffer_, 0, key);
  PutWord(buffer_, 2, -1);
  S_SendMessage(sender, buffer_, kRecordBytes, kQuery, 0);
}

void MonitorTask::StoreRecord() {
  TrackingRecord record;
  for (int32_t i = 0; i < kRecordWords; ++i) record[i] = Word(buffer_, i);
  TheTrackedJobs().StoreRecord(record);
}

// Static storage with nothing to destroy: the task may run on while the
// process exits.
MonitorTask theTask;
std::atomic<int32_t> theTaskId{0};  // the task running it, once it runs

}  // namespace

SentMark MarkSent() {
  const int32_t own = theTaskId.load(std::memory_order_acquire);
  if (own == 0 || rt::FindTask("dyxtask") != own) return {};
  const int64_t queued = rt::MessagesQueuedFor(own);
  return queued < 0 ? SentMark{} : SentMark{own, queued};
}

}  // namespace dyx::monitor

extern "C" DYX_EXPORT int32_t S_resMain_dyxtask(void) {
  // The state has no lock, so only one monitor may ever run in the process;
  // a second launch ends at once.
  static std::atomic<bool> running{false};
  if (running.exchange(true)) return -1;
  dyx::monitor::theTaskId.store(S_TaskSelf(), std::memory_order_release);
  for (;;) dyx::monitor::theTask.Pass();
  return 0;
}
