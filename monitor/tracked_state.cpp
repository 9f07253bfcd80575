// The operations that the pipeline's update messages run on the tracked-job
// state: each moves pairs between the stages, requests the job state of the
// stage entered and sends its monitor note.
//
// A new list entry that cannot be allocated leaves the whole operation
// undone: the room is taken before anything changes, so no stage, note or
// state request is left half done.
#include "monitor/tracked_state.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "attributes/job_state.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyx::monitor {
namespace {

constexpr int32_t kMonitorNote = 67003;
constexpr int32_t kNone = -1;

// A search in the waiting, ripped and pending lists: the first entry of that
// key, or the first entry of all when the key is -1. The index, or -1.
int32_t Find(const std::vector<Pair> &list, int32_t key) {
  for (size_t i = 0; i < list.size(); ++i)
    if (key == kNone || list[i].key == key) return static_cast<int32_t>(i);
  return -1;
}

// The first printing slot whose key is exactly `key`, or -1.
int32_t FindSlot(const std::array<Pair, kPrintingSlots> &slots, int32_t key) {
  for (int32_t i = 0; i < kPrintingSlots; ++i)
    if (slots[i].key == key) return i;
  return -1;
}

template <typename T>
bool Room(std::vector<T> &list) {
  if (list.size() < list.capacity()) return true;
  try {
    list.reserve(std::max<size_t>(8, list.capacity() * 2));
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

template <typename T>
void EraseAt(std::vector<T> &list, int32_t index) {
  list.erase(list.begin() + index);
}

void SendNote(int32_t note, int32_t key, int32_t job) {
  const int32_t jobCopy = job;
  SendNoteMgrEvt(kMonitorNote, 1, note, key, &jobCopy, 4, 0, 0);
}

// The job-state change decides on its own whether the job takes the state.
void RequestState(int32_t job, int32_t state) { ChangeJobState(job, state); }

// The job sets hold job numbers only; they stay packed.
bool AddToSet(JobSet &set, int32_t job) {
  for (Pair &p : set)
    if (p.job == kNone) {
      p.job = job;
      return true;
    }
  return false;
}

void RemoveFromSet(JobSet &set, int32_t job) {
  for (int32_t i = 0; i < kJobSetSize; ++i) {
    if (set[i].job != job) continue;
    for (int32_t k = i; k + 1 < kJobSetSize; ++k) set[k].job = set[k + 1].job;
    set[kJobSetSize - 1].job = kNone;
    return;
  }
}

}  // namespace

TrackedJobs &TheTrackedJobs() {
  // Never destroyed: the monitor task runs on while the process exits.
  static TrackedJobs &state = *new TrackedJobs;
  return state;
}

void TrackedJobs::Reset() {
  ripping_ = kEmptyPair;
  selected_ = kEmptyPair;
  printing_.fill(kEmptyPair);
  firstSet_.fill(kEmptyPair);
  secondSet_.fill(kEmptyPair);
  // Swapping with empty lists gives their memory back.
  std::vector<TrackingRecord>().swap(records_);
  std::vector<Pair>().swap(waiting_);
  std::vector<Pair>().swap(ripped_);
  std::vector<Pair>().swap(pending_);
}

bool TrackedJobs::Update(uint32_t code, int32_t key, int32_t job) {
  switch (code) {
    case 1: StartRip(key, job); return true;
    case 2: EndRip(key); return true;
    case 3: SelectKey(key); return true;
    case 4: ClearSelection(key); return true;
    case 5: StartPrint(key); return true;
    case 6: ForgetKey(key); return true;
    case 7: AddRipped(key, job); return true;
    case 8: RemoveRipped(key, job); return true;
    case 9: Requeue(key); return true;
    case 10: RemoveWaiting(key); return true;
    case 11: AddToFirstSet(job); return true;
    case 12: RemoveFromFirstSet(job); return true;
    case 13: AddPending(key, job); return true;
    case 14: SetPreproc(key, job); return true;
    case 15: SetLimbo(key, job); return true;
    case 16: AddToSecondSet(job); return true;
    case 17: RemoveFromSecondSet(job); return true;
    case 18: StartRip(key, job); return true;
    default: return false;
  }
}

void TrackedJobs::StartRip(int32_t key, int32_t job) {
  // The job in the slot has finished its rip when the next one starts.
  if (ripping_.key != kNone && !EndRipChecked(ripping_.key)) return;
  ripping_ = Pair{key, job};
  if (job != kNone) RequestState(job, DYX_STATE_RIPPING);
  SendNote(kNoteStartRip, key, job);
}

void TrackedJobs::EndRip(int32_t key) { EndRipChecked(key); }

bool TrackedJobs::EndRipChecked(int32_t key) {
  if (ripping_.key == key) {
    const Pair done = ripping_;
    const int32_t slot = FindSlot(printing_, key);
    if (!Room(ripped_) || (slot < 0 && !Room(waiting_))) return false;
    ripped_.push_back(done);
    if (slot >= 0) {
      // It started printing while it was ripping: it goes on printing.
      const int32_t printingJob = printing_[slot].job;
      if (printingJob != kNone) RequestState(printingJob, DYX_STATE_PRINTING);
      SendNote(kNotePrinting, key, printingJob);
    } else {
      waiting_.push_back(done);
      if (done.job != kNone) RequestState(done.job, DYX_STATE_WAITING);
      SendNote(kNoteWaiting, done.key, done.job);
    }
    ripping_ = kEmptyPair;
    return true;
  }
  if (Find(waiting_, key) >= 0 || FindSlot(printing_, key) >= 0) return true;
  ripping_ = kEmptyPair;
  return true;
}

void TrackedJobs::SelectKey(int32_t key) {
  selected_ = Pair{key, kNone};
  SendNote(kNoteSelectKey, key, kNone);
}

void TrackedJobs::ClearSelection(int32_t key) {
  selected_ = kEmptyPair;
  SendNote(kNoteClearSelection, key, kNone);
}

void TrackedJobs::StartPrint(int32_t key) {
  int32_t noted = kNone;
  int32_t slot = FindSlot(printing_, kNone);
  if (slot < 0) slot = 0;  // a full table gives up its first slot
  Pair &target = printing_[slot];
  if (const int32_t w = Find(waiting_, key); w >= 0) {
    target = waiting_[w];
    noted = target.job;
    if (noted != kNone) RequestState(noted, DYX_STATE_PRINTING);
    EraseAt(waiting_, w);
  } else if (ripping_.key == key) {
    // Printing begins before the rip ends; the job keeps the ripping slot.
    target = ripping_;
    noted = target.job;
    if (noted != kNone) RequestState(noted, DYX_STATE_RIP_PRINT);
  } else if (const int32_t r = Find(ripped_, key); r >= 0) {
    target = ripped_[r];
    noted = target.job;
    if (noted != kNone) RequestState(noted, DYX_STATE_PRINTING);
  } else {
    target.key = key;
    if (const int32_t p = Find(pending_, key); p >= 0) {
      // The announced job prints, though the note names none.
      target.job = pending_[p].job;
      RequestState(target.job, DYX_STATE_PRINTING);
    } else {
      target.job = kNone;
    }
  }
  if (const int32_t p = Find(pending_, key); p >= 0) EraseAt(pending_, p);
  SendNote(kNotePrinting, key, noted);
}

void TrackedJobs::ForgetKey(int32_t key) {
  int32_t noted = kNone;
  for (Pair &slot : printing_)
    if (slot.key == key) {
      noted = slot.job;
      slot = kEmptyPair;
    }
  if (ripping_.key == key) {
    noted = ripping_.job;
    ripping_ = kEmptyPair;
  }
  if (const int32_t w = Find(waiting_, key); w >= 0) EraseAt(waiting_, w);
  if (const int32_t p = Find(pending_, key); p >= 0) EraseAt(pending_, p);
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i][0] == key) {
      records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  // The ripped list keeps the key: a requeue can bring the job back.
  SendNote(kNoteForgetKey, key, noted);
}

void TrackedJobs::AddRipped(int32_t key, int32_t job) {
  if (Find(ripped_, key) >= 0 || !Room(ripped_)) return;
  ripped_.push_back(Pair{key, job});
  SendNote(kNoteAddRipped, key, job);
}

void TrackedJobs::RemoveRipped(int32_t key, int32_t job) {
  if (const int32_t r = Find(ripped_, key); r >= 0) EraseAt(ripped_, r);
  SendNote(kNoteRemoveRipped, key, job);
}

void TrackedJobs::Requeue(int32_t key) {
  if (Find(waiting_, key) >= 0) return;
  int32_t job;
  if (const int32_t r = Find(ripped_, key); r >= 0)
    job = ripped_[r].job;
  else if (ripping_.key == key)
    job = ripping_.job;
  else
    return;
  if (FindSlot(printing_, key) >= 0 || !Room(waiting_)) return;
  waiting_.push_back(Pair{key, job});
  if (job != kNone) RequestState(job, DYX_STATE_WAITING);
  SendNote(kNoteWaiting, key, job);
}

void TrackedJobs::RemoveWaiting(int32_t key) {
  const int32_t w = Find(waiting_, key);
  if (w < 0) return;
  SendNote(kNoteRemoveWaiting, waiting_[w].key, waiting_[w].job);
  EraseAt(waiting_, w);
}

void TrackedJobs::AddToFirstSet(int32_t job) { AddToSet(firstSet_, job); }

void TrackedJobs::RemoveFromFirstSet(int32_t job) { RemoveFromSet(firstSet_, job); }

void TrackedJobs::AddPending(int32_t key, int32_t job) {
  if (Find(pending_, key) >= 0 || !Room(pending_)) return;
  pending_.push_back(Pair{key, job});
  SendNote(kNoteAddPending, key, job);
}

void TrackedJobs::SetPreproc(int32_t key, int32_t job) {
  if (job != kNone) RequestState(job, DYX_STATE_PREPROC);
  SendNote(kNoteState9, key, job);
}

void TrackedJobs::SetLimbo(int32_t key, int32_t job) {
  if (job != kNone) RequestState(job, DYX_STATE_LIMBO);
  SendNote(kNoteState10, key, job);
}

void TrackedJobs::AddToSecondSet(int32_t job) {
  if (AddToSet(secondSet_, job)) RequestState(job, DYX_STATE_SPOOLING);
  SendNote(kNoteAddSecondSet, kNone, job);
}

void TrackedJobs::RemoveFromSecondSet(int32_t job) {
  RemoveFromSet(secondSet_, job);
  SendNote(kNoteRemoveSecondSet, kNone, job);
}

const TrackingRecord *TrackedJobs::FindRecord(int32_t key) const {
  for (const TrackingRecord &r : records_)
    if (r[0] == key) return &r;
  return nullptr;
}

bool TrackedJobs::StoreRecord(const TrackingRecord &record) {
  for (TrackingRecord &r : records_)
    if (r[0] == record[0]) {
      r = record;
      return true;
    }
  if (!Room(records_)) return false;
  records_.push_back(record);
  return true;
}

}  // namespace dyx::monitor
