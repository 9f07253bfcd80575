/*
 * Keeps the in-memory state of the queues and hands it out through framed exports. Descriptors are
 * plain data, while valid flags and time stamps are atomic. Refresh derives the flag from the
 * descriptor, so a changed type or directory counts only after that call; Touch and the exported
 * checks go by the flag.
 */
#include "core/queue_table.h"

#include <cstring>

#include "core/frame.h"
#include "dyx/runtime.h"

namespace dyx {

QueueTable &QueueTable::Instance() {
  static QueueTable *table = new QueueTable();
  return *table;
}

void QueueTable::Refresh(int32_t q) {
  if (!QueueInRange(q)) return;
  const QueueDescriptor &d = queues_[q];
  // A hold queue with an empty directory stays invalid, while a direct queue needs none. The
  // release store pairs with the acquire load in Valid, so a task that sees true also sees the
  // descriptor writes made before it.
  valid_[q].store(d.type != kQueueOff && (d.type == kQueueDirect || d.directory[0] != '\0'),
                  std::memory_order_release);
}

void QueueTable::Reset() {
  for (int32_t q = 0; q < kNumQueues; ++q) {
    queues_[q] = QueueDescriptor{};
    Refresh(q);
  }
  numQueues = 0;
  printedQueue = -1;
  invisibleQueue = -1;
  maxPrinted = 0;
}

void QueueTable::Touch(int32_t q) {
  if (Valid(q)) stamps_[q].store(S_Time(nullptr));
}

void QueueTable::SetHead(int32_t q, int32_t job) {
  if (!QueueInRange(q)) return;
  queues_[q].head = job;
  Touch(q);
}

void QueueTable::SetTail(int32_t q, int32_t job) {
  if (!QueueInRange(q)) return;
  queues_[q].tail = job;
  Touch(q);
}

}  // namespace dyx

using namespace dyx;

namespace {

const char kEmpty[1] = "";

char *CopyName(int32_t q, char *buffer, bool lpd) {
  if (buffer == nullptr) return nullptr;
  return Framed<char *>(const_cast<char *>(kEmpty), buffer, [&] {
    buffer[0] = '\0';
    if (QueueInRange(q)) {
      const QueueDescriptor &d = QueueTable::Instance().Queue(q);
      // Both name fields are 32 bytes, so one size bounds either; the caller's buffer needs that
      // much room.
      S_Strlcpy(buffer, lpd ? d.lpdName : d.atalkName, sizeof d.atalkName);
    }
    return buffer;
  });
}

}  // namespace

extern "C" DYX_EXPORT int32_t DYXNumQueues(void) {
  // This is the number of the last configured queue, so a loop over the queues must include it.
  return FramedCode(DYX_E_SHUT_DOWN, [] { return QueueTable::Instance().numQueues; });
}

extern "C" DYX_EXPORT int32_t DYXIsValidQueue(int32_t q) {
  return FramedCode(DYX_E_SHUT_DOWN, [&] { return QueueTable::Instance().Valid(q) ? 1 : 0; });
}

extern "C" DYX_EXPORT int32_t DYXOkayToPrint(int32_t q) {
  return FramedCode(DYX_E_SHUT_DOWN, [&] {
    const QueueTable &t = QueueTable::Instance();
    return t.Valid(q) && t.Type(q) == kQueueNormal ? 1 : 0;
  });
}

extern "C" DYX_EXPORT int32_t DYXGetQueueType(int32_t q) {
  return FramedCode(-1, [&] { return QueueTable::Instance().Type(q); });
}

extern "C" DYX_EXPORT char *DYXGetATALKQueueName(int32_t q, char *buffer) {
  return CopyName(q, buffer, false);
}

extern "C" DYX_EXPORT char *DYXGetLPDQueueName(int32_t q, char *buffer) {
  return CopyName(q, buffer, true);
}

extern "C" DYX_EXPORT int32_t DYXGetTimeStamp(int32_t q) {
  return FramedCode(0, [&] { return QueueTable::Instance().TimeStamp(q); });
}
