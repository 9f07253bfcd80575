// The table of the eight queues. It lives only in memory: the lists are
// threaded through the job records and rebuilt from them at start-up.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/job_record.h"

namespace dyx {

enum QueueType : int32_t {
  kQueueOff = DYX_QTYPE_OFF,
  kQueueNormal = DYX_QTYPE_NORMAL,
  kQueueHold = DYX_QTYPE_HOLD,
  kQueueError = DYX_QTYPE_ERROR,
  kQueueDirect = DYX_QTYPE_DIRECT,
  kQueuePrinted = DYX_QTYPE_PRINTED,
  kQueueInvisible = DYX_QTYPE_INVISIBLE,
  kQueueRipped = DYX_QTYPE_RIPPED,
  kQueueArchive = DYX_QTYPE_ARCHIVE,
  kQueueKorvo = DYX_QTYPE_KORVO,
};

struct QueueDescriptor {
  int32_t sortOrder = 0;      // 1 "print time", 2 "priority"; kept, not consulted
  int32_t holdAttribute = 0;  // 1 "HoldQueue"; kept, not consulted
  char atalkName[32] = {};
  char lpdName[32] = {};
  char directory[260] = {};
  int32_t head = kNoJob;
  int32_t tail = kNoJob;
  int32_t type = kQueueOff;
};

inline bool QueueInRange(int32_t q) { return q >= 0 && q < kNumQueues; }

class QueueTable {
 public:
  static QueueTable &Instance();

  // Descriptors are changed under the library lock. After changing a type or
  // directory, call Refresh so that tasks outside the lock see the change.
  QueueDescriptor &Queue(int32_t q) { return queues_[q]; }
  void Refresh(int32_t q);
  void Reset();

  bool Valid(int32_t q) const {
    return QueueInRange(q) && valid_[q].load(std::memory_order_acquire);
  }
  int32_t Type(int32_t q) const { return QueueInRange(q) ? queues_[q].type : kQueueOff; }
  // Sets the queue's time stamp to now when the queue is valid. Safe from any task.
  void Touch(int32_t q);
  int32_t TimeStamp(int32_t q) const { return Valid(q) ? stamps_[q].load() : -1; }

  // Head and tail: -1 for a number outside 0..7; setting touches the queue.
  int32_t Head(int32_t q) const { return QueueInRange(q) ? queues_[q].head : kNoJob; }
  int32_t Tail(int32_t q) const { return QueueInRange(q) ? queues_[q].tail : kNoJob; }
  void SetHead(int32_t q, int32_t job);
  void SetTail(int32_t q, int32_t job);

  int32_t numQueues = 0;        // last queue whose configuration completed
  int32_t printedQueue = -1;    // last queue configured "printed"
  int32_t invisibleQueue = -1;  // last queue configured "invisible"
  int32_t maxPrinted = 0;       // printed-queue limit

 private:
  QueueDescriptor queues_[kNumQueues];
  std::atomic<bool> valid_[kNumQueues] = {};
  std::atomic<int32_t> stamps_[kNumQueues] = {};
};

}  // namespace dyx
