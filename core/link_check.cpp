// The link check: before anything reads the record file, every queue's links
// are checked against their back links and a queue whose list is damaged is
// linked again in order of arrival.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/queue_setup.h"
#include "core/record_image.h"
#include "core/recovery.h"
#include "core/settings.h"
#include "dyx/runtime.h"
#include "platform/runtime_internal.h"

namespace dyx {
namespace {

// What the check needs of one record position of the file.
struct LinkEntry {
  int32_t queue, job, real, previous, next, arrival;
  bool queued;
  bool member() const { return queued || previous != -1 || next != -1; }
};

// A queue's records are those of jobs in use: an Unused record's links are
// left-overs (a zero-filled gap of the file reads as queue 0 linked to job 0).
constexpr int32_t kNotInAnyQueue = -1;

// The link fields are read where they lie, in the image: a copy of them
// would be fresh memory, which costs more to make than the reads.
class LinkTable {
 public:
  explicit LinkTable(const RecordImage &image) : image_(image) {
    for (int32_t i = 0; i < size(); ++i) {
      const int32_t q = QueueOf(image_[i]);
      if (q >= 0 && q < kNumQueues) byQueue_[q].push_back(i);
    }
  }
  int32_t size() const { return image_.Size(); }
  const std::vector<int32_t> &Queue(int32_t q) const { return byQueue_[q]; }
  LinkEntry operator[](int32_t i) const {
    const JobRecord &r = image_[i];
    return {QueueOf(r),  r.LocalJobNumber, r.RealJobNumber, r.PreviousJob,
            r.NextJob,   r.JobArrivedTime, r.JobState == DYX_STATE_QUEUED};
  }

  // True when `at` is a record of queue q whose `link` names `job`.
  bool LinksTo(int32_t q, int32_t at, int32_t LinkEntry::*link, int32_t job) const {
    if (at < 0 || at >= size()) return false;
    const LinkEntry e = (*this)[at];
    return e.queue == q && e.*link == job;
  }

  // True when the records of q do not form one clean list: a link without its
  // back link, more than one list, a cycle, or a Queued job left out of the
  // list (an append or a removal cut short by a stop of the server).
  bool Broken(int32_t q) const {
    int32_t members = 0, heads = 0, head = -1;
    for (int32_t i : byQueue_[q]) {
      const LinkEntry e = (*this)[i];
      if (e.previous != -1 && !LinksTo(q, e.previous, &LinkEntry::next, i)) return true;
      if (e.next != -1 && !LinksTo(q, e.next, &LinkEntry::previous, i)) return true;
      if (!e.member()) continue;
      ++members;
      if (e.previous == -1) {
        ++heads;
        head = i;
      }
    }
    if (members == 0) return false;
    if (heads != 1) return true;
    int32_t reached = 0;
    for (int32_t at = head; at != -1 && reached <= members; at = (*this)[at].next) ++reached;
    return reached != members;
  }

 private:
  static int32_t QueueOf(const JobRecord &r) {
    return r.JobState == DYX_STATE_UNUSED ? kNotInAnyQueue : r.QueueNumber;
  }

  const RecordImage &image_;
  std::vector<int32_t> byQueue_[kNumQueues];
};

}  // namespace

int32_t CheckRecordLinks(RecordImage &image) {
  auto path = SystemValue("DYXREC");
  if (!path || !image.Load(*path) || !image.Complete()) return -1;
  const LinkTable table(image);
  // The file as the record store will find it: the queue set-ups start from
  // each queue's lowest Queued job. The check changes links, never states.
  int32_t first[kNumQueues];
  for (int32_t q = 0; q < kNumQueues; ++q) {
    first[q] = kNoJob;
    for (int32_t i : table.Queue(q)) {
      if (table[i].queued) {
        first[q] = i;
        break;
      }
    }
  }
  KnowFirstQueued(first);

  // Repairs, by record position: the fields that change.
  struct Repair {
    bool links = false, real = false;
    int32_t previous = -1, next = -1, pointers = 0;
  };
  std::map<int32_t, Repair> repairs;

  for (int32_t q = 0; q < kNumQueues; ++q) {
    const std::vector<int32_t> &members = table.Queue(q);
    if (members.empty()) continue;

    for (int32_t i : members) {
      const LinkEntry &e = table[i];
      if (e.job == -1 || e.real != e.job) continue;
      // A job that names itself as its real job has its own data; it is used
      // by the other jobs of its queue that name it.
      int32_t users = 0;
      for (int32_t k : members)
        if (k != i && table[k].real == e.job) ++users;
      repairs[i].real = true;
      repairs[i].pointers = users;
    }

    if (table.Broken(q)) {
      std::vector<int32_t> list;
      for (int32_t i : members)
        if (table[i].member()) list.push_back(i);
      std::stable_sort(list.begin(), list.end(),
                       [&](int32_t a, int32_t b) { return table[a].arrival < table[b].arrival; });
      for (size_t k = 0; k < list.size(); ++k) {
        Repair &r = repairs[list[k]];
        r.links = true;
        r.previous = k == 0 ? -1 : list[k - 1];
        r.next = k + 1 == list.size() ? -1 : list[k + 1];
      }
    }
  }
  if (repairs.empty()) return 0;

  // Only the repaired records are written back; every other byte of the file
  // is what it was.
  const S_FileHandle f = S_FileOpen(path->c_str(), S_FILE_OPEN_RW);
  if (f == 0) return 1;
  for (const auto &[at, repair] : repairs) {
    JobRecord r = image[at];
    if (repair.links) {
      r.PreviousJob = repair.previous;
      r.NextJob = repair.next;
    }
    if (repair.real) {
      r.RealJobNumber = -1;
      r.NumJobPointers = repair.pointers;
    }
    const rt::WritePiece piece{&r, kRecordSize};
    if (rt::FileWriteAt(f, int64_t{at} * static_cast<int64_t>(kRecordSize), &piece, 1))
      image.Put(at, r);
  }
  S_FileClose(f);
  return 1;
}

}  // namespace dyx
