#include "core/record_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/job_events.h"
#include "core/queue_table.h"
#include "core/record_image.h"
#include "dyx/runtime.h"
#include "platform/runtime_internal.h"

namespace dyx {

RecordStore &RecordStore::Instance() {
  static RecordStore *store = new RecordStore();
  return *store;
}

RecordStore::RecordStore(bool flushTask) : flushTask_(flushTask) {
  // The runtime may be short of semaphores for a moment; the store cannot work without one.
  while ((lock_ = vor_SemMCreate()) == 0) S_TaskDelay(1);
  heldLock_ = rt::HoldMutex(lock_);
  ResetUseOrder();
  std::fill(std::begin(evictedJob_), std::end(evictedJob_), -1);
}

void RecordStore::ResetUseOrder() {
  for (int i = 0; i < kCacheEntries; ++i) {
    older_[i] = static_cast<int8_t>(i - 1);
    newer_[i] = static_cast<int8_t>(i + 1 < kCacheEntries ? i + 1 : -1);
  }
  oldest_ = 0;
  newest_ = kCacheEntries - 1;
}

void RecordStore::MakeNewest(int slot) {
  if (slot == newest_) return;
  const int8_t before = older_[slot], after = newer_[slot];  // `after` exists: not the newest
  if (before >= 0) newer_[before] = after;
  else oldest_ = after;
  older_[after] = before;
  older_[slot] = newest_;
  newer_[slot] = -1;
  newer_[newest_] = static_cast<int8_t>(slot);
  newest_ = static_cast<int8_t>(slot);
}

RecordStore::~RecordStore() {
  stopping_.store(true);
  while (flushTaskRunning_.load()) S_TaskDelay(1);
  Close();
}

void RecordStore::Lock() { rt::TakeHeld(heldLock_, S_WAIT_FOREVER); }
void RecordStore::Unlock() { rt::GiveHeld(heldLock_); }

void RecordStore::SetPath(const std::string &path) {
  Lock();
  path_ = path;
  Unlock();
}

int32_t RecordStore::OpenFileLocked(bool *created) {
  if (file_.load() != 0) return 0;
  S_FileHandle f = S_FileOpen(path_.c_str(), S_FILE_OPEN_RW);
  // It holds every job's owner and title.
  if (f != 0) rt::KeepPrivate(f);
  if (f == 0) {
    f = S_FileOpen(path_.c_str(), S_FILE_CREATE_RW);
    if (f != 0 && created != nullptr) *created = true;
  }
  if (f == 0) return DYX_E_NO_DATABASE;
  int32_t size = 0;
  fileBytes_ = syncedBytes_ = S_FileSize(f, &size) == 0 ? size : 0;
  journalTried_ = false;
  ForgetReadAhead();
  file_.store(f);
  return 0;
}

int32_t RecordStore::Initialise(RecordImage *startUpImage) {
  Lock();
  if (initialised_.load()) {
    Unlock();
    return 0;
  }
  for (auto &entry : cache_) {
    entry.job = -1;
    entry.view = nullptr;
  }
  ResetUseOrder();
  std::fill(std::begin(dirty_), std::end(dirty_), false);
  bool created = false;
  if (OpenFileLocked(&created) != 0) {
    Unlock();
    return DYX_E_NO_DATABASE;
  }
  // The file is read once, whole: the start-up's image, or one read here.
  // A journal found beside a file that had to be created describes a file
  // that is gone: it is dropped, not applied to the new one.
  RecordImage own;
  RecordImage *image = startUpImage;
  if (image == nullptr) {
    if (created) RecordJournal::Void(path_);
    else own.Load(path_);
    image = &own;
  }
  // Records lie in job order: the first record that could not be read whole
  // marks the end of the file, and no later job has a record either.
  int32_t job = 0;
  for (; job < image->Size(); ++job) {
    const JobRecord &r = (*image)[job];  // the fields wanted, not a copy of the record
    const bool self = r.NextJob == job || r.PreviousJob == job;  // cut, as a read cuts them
    const int32_t previous = self ? kNoJob : r.PreviousJob;
    index_[job] = kPresent | (kNoEntry << kEntryShift) |
                  (r.JobState == DYX_STATE_UNUSED ? kFree : 0) | PreviousBits(previous);
    SetPlacement(job, {self ? kNoJob : r.NextJob, previous, r.QueueNumber, r.JobState});
    NoteLocalNumber(job, r.LocalJobNumber);
  }
  // The numbers after the file's records keep the empty word they were made
  // with: nothing changes the index before the store is initialised.
  PresenceChanged();
  if (image == &own) {
    // The journal applied here has changed the file under the handle.
    int32_t size = 0;
    if (S_FileSize(file_.load(), &size) == 0) fileBytes_ = syncedBytes_ = size;
  }
  image_ = startUpImage;
  initialised_.store(true, std::memory_order_release);
  Unlock();
  return 0;
}

// The flush task has nothing to do until a record is changed in the cache:
// it is started then, by the first change (store lock held), and each
// change reaches the file within one period of it as before. A start-up
// that changes nothing leaves the thread unmade.
void RecordStore::MarkDirtyLocked() {
  dirtyMark_.store(true);
  if (!flushTask_ || flushTaskStarted_) return;
  flushTaskStarted_ = true;
  flushTaskRunning_.store(true);
  if (vor_TaskSpawn("dyxflush", 100, 0, 0, &RecordStore::FlushTaskEntry, this) == 0) {
    flushTaskRunning_.store(false);
    flushTaskStarted_ = false;  // tried again at the next change
  }
}

void RecordStore::EndStartUp() {
  Lock();
  // The image goes: entries that stood for its records take their own copy.
  for (auto &entry : cache_) {
    if (entry.view != nullptr) entry.record = *entry.view;
    entry.view = nullptr;
  }
  image_ = nullptr;
  ForgetReadAhead();  // the start-up may have written the file beside the store
  Unlock();
}

bool RecordStore::SeeImage(const std::function<void(const RecordImage &image)> &see) {
  if (!initialised_.load()) return false;
  Lock();
  FlushLocked();
  CheckpointLocked();
  const bool have = image_ != nullptr;
  if (have) see(*image_);
  Unlock();
  return have;
}

int32_t RecordStore::EnsureReady() {
  if (!initialised_.load(std::memory_order_acquire) && Initialise() != 0)
    return DYX_E_NO_DATABASE;
  return 0;
}

// A record never links to itself; such links can only be damage.
void RecordStore::CutSelfLinks(int32_t job, JobRecord &r) {
  if (r.NextJob == job || r.PreviousJob == job) {
    r.NextJob = kNoJob;
    r.PreviousJob = kNoJob;
  }
}

// The record asked for: from the start-up's image while there is one, else
// from the read-ahead window of a pass in file order, else one read of its
// 1848 bytes (of the window's, when the read follows the last one).
int32_t RecordStore::FileRead(int32_t job, JobRecord &out) {
  if (image_ != nullptr) {
    if (job >= image_->Size()) return DYX_E_JOB_NOT_FOUND;
    out = (*image_)[job];
  } else if (job >= aheadFirst_ && job < aheadFirst_ + aheadCount_) {
    out = ahead_[job - aheadFirst_];
  } else if (job == lastFileRead_ + 1 && job > 0) {
    const int32_t want = std::min(kReadAhead, kMaxJobs - job);
    const int32_t got =
        rt::FileReadAt(file_.load(), int64_t{job} * static_cast<int64_t>(kRecordSize), &ahead_[0],
                       want * static_cast<int32_t>(kRecordSize));
    aheadFirst_ = job;
    aheadCount_ = got > 0 ? got / static_cast<int32_t>(kRecordSize) : 0;
    if (aheadCount_ == 0) return DYX_E_JOB_NOT_FOUND;
    out = ahead_[0];
  } else if (rt::FileReadAt(file_.load(), int64_t{job} * static_cast<int64_t>(kRecordSize), &out,
                            kRecordSize) != static_cast<int32_t>(kRecordSize)) {
    return DYX_E_JOB_NOT_FOUND;
  }
  lastFileRead_ = job;
  CutSelfLinks(job, out);
  return 0;
}

// A record written back: the window holds what the file holds now, or, when
// the write did not reach the file, nothing it cannot vouch for.
void RecordStore::PatchReadAhead(int32_t job, const JobRecord &record, bool placed) {
  if (job < aheadFirst_ || job >= aheadFirst_ + aheadCount_) return;
  if (placed) ahead_[job - aheadFirst_] = record;
  else ForgetReadAhead();
}

void RecordStore::Announce(const JobRecord &record) {
  QueueTable::Instance().Touch(record.QueueNumber);
  AnnounceJob(record.LocalJobNumber, JobEvent::Changed, record.QueueNumber);
}

bool RecordStore::JournalReady() {
  if (!journal_.IsOpen() && !journalTried_) {
    journalTried_ = true;
    // A new generation overwrites the last one, which may only go once the
    // record file holds it on the disk.
    if (journal_.Open(path_) && recordUnsynced_.load()) {
      if (SyncRecordFile()) recordUnsynced_.store(false);
      else journal_.Close();
    }
  }
  return journal_.IsOpen();
}

// Forces the record file to the disk: its data alone while it has not grown.
bool RecordStore::SyncRecordFile() {
  const S_FileHandle f = file_.load();
  if (f == 0) return false;
  const bool grew = fileBytes_ > syncedBytes_;
  if (!(grew ? rt::FileSync(f) : rt::FileSyncData(f))) return false;
  syncedBytes_ = fileBytes_;
  return true;
}

// Writes every dirty entry back: as one batch into the journal, on the disk
// there before any record is written in place (a cut from then on finds the
// batch whole in the journal), then in file order, neighbours in one call.
// Without a journal the record file is forced to the disk at once instead.
// False when no entry was dirty.
bool RecordStore::WriteBackDirty() {
  Entry *dirty[kCacheEntries];
  int n = 0;
  for (auto &entry : cache_)
    if (Dirty(entry)) dirty[n++] = &entry;
  if (n == 0) return false;
  bool journaled = false;
  RecordJournal::Entry batch[kCacheEntries];
  if (JournalReady()) {
    for (int i = 0; i < n; ++i) batch[i] = {dirty[i]->job, &dirty[i]->record};
    journaled = journal_.Commit(batch, n);
    journalWritten_ = true;
  }
  Entry *byPlace[kCacheEntries];
  std::copy(dirty, dirty + n, byPlace);
  std::sort(byPlace, byPlace + n, [](const Entry *a, const Entry *b) { return a->job < b->job; });
  const S_FileHandle f = file_.load();
  bool placed = true;
  for (int i = 0; i < n;) {
    rt::WritePiece run[kCacheEntries];
    int k = 0;
    do {
      run[k] = {&byPlace[i + k]->record, kRecordSize};
      ++k;
    } while (i + k < n && byPlace[i + k]->job == byPlace[i + k - 1]->job + 1);
    const int64_t at = int64_t{byPlace[i]->job} * static_cast<int64_t>(kRecordSize);
    const bool written = rt::FileWriteAt(f, at, run, k);
    for (int r = 0; r < k; ++r) PatchReadAhead(byPlace[i + r]->job, byPlace[i + r]->record, written);
    placed = written && placed;  // not reported to anybody
    fileBytes_ = std::max(fileBytes_, at + k * static_cast<int64_t>(kRecordSize));
    i += k;
  }
  if (image_ != nullptr)
    for (int i = 0; i < n; ++i) image_->Put(dirty[i]->job, dirty[i]->record);
  // Announced in the cache's order, as each record reached the file.
  for (int i = 0; i < n; ++i) {
    SetDirty(*dirty[i], false);
    Announce(dirty[i]->record);
  }
  // A start in this boot of the machine trusts the record file and leaves
  // the journal out, unless a batch says the file lacks it.
  if (journaled && !placed) journal_.Commit(batch, n, true);
  if (journaled) {
    recordUnsynced_.store(true);
    if (journal_.Size() >= kJournalLimit) CheckpointLocked();
  } else if (SyncRecordFile()) {
    // Whatever the journal held is on the disk in the record file now.
    recordUnsynced_.store(false);
    undurable_ = false;
    journal_.StartGeneration();
  } else {
    undurable_ = true;
  }
  return true;
}

// The record file to the disk, so that the journal's generation may go.
void RecordStore::CheckpointLocked() {
  if (!(recordUnsynced_.load() || undurable_) || !SyncRecordFile()) return;
  recordUnsynced_.store(false);
  undurable_ = false;
  journal_.StartGeneration();
}

void RecordStore::FlushLocked() {
  if (file_.load() == 0) OpenFileLocked();
  if (WriteBackDirty()) {
    // Every destruction in the cache has reached the disk with this flush.
    for (auto &entry : cache_)
      if (entry.job >= 0) freedNotOnDisk_[entry.job] = false;
  }
  dirtyMark_.store(false);
}

void RecordStore::Flush() {
  if (!initialised_.load()) return;
  Lock();
  FlushLocked();
  CheckpointLocked();
  Unlock();
}

int32_t RecordStore::Commit() {
  if (!initialised_.load()) return -3;
  Lock();
  FlushLocked();
  if (undurable_) CheckpointLocked();  // a failed journal: the file itself
  const bool durable = file_.load() != 0 && !undurable_;
  Unlock();
  return durable ? 0 : -3;
}

void RecordStore::KeepEvicted(const Entry &entry) {
  ForgetEvicted(entry.job);
  const int at = evictedNext_;
  evictedNext_ = (evictedNext_ + 1) % kEvictedKept;
  if (evictedJob_[at] >= 0) evictedSlot_[evictedJob_[at]] = 0;  // the oldest copy goes
  evictedJob_[at] = entry.job;
  evictedSlot_[entry.job] = static_cast<uint16_t>(at + 1);
  anyEvicted_ = true;
  evictedRecord_[at] = Bytes(entry);
  CutSelfLinks(entry.job, evictedRecord_[at]);  // as a read of the file would give it
}

bool RecordStore::RecallEvicted(int32_t job, JobRecord &out) const {
  const int slot = evictedSlot_[job];
  if (slot == 0) return false;
  out = evictedRecord_[slot - 1];
  return true;
}

void RecordStore::ForgetEvicted(int32_t job) {
  if (!anyEvicted_) return;  // nothing kept yet (the whole start-up)
  if (const int slot = evictedSlot_[job]; slot != 0) {
    evictedJob_[slot - 1] = -1;
    evictedSlot_[job] = 0;
  }
}

// `inPlace`: the record is the start-up image's own (in its view, no link to
// itself), and the entry stands for it there instead of copying it.
RecordStore::Entry &RecordStore::PutInCache(int32_t job, const JobRecord &record, bool inPlace) {
  // The first entry never used, else the least recently used clean one;
  // when every entry is dirty, all are written back first and the least
  // recently used is taken.
  int at = -1;
  for (int i = oldest_; i >= 0; i = newer_[i]) {
    if (!dirty_[i]) {
      at = i;
      break;
    }
  }
  if (at < 0) {
    FlushLocked();
    at = oldest_;
  }
  Entry *chosen = &cache_[at];
  if (chosen->job >= 0 && chosen->job != job) {
    IndexWord &old = index_[chosen->job];
    old = (old & ~(kCached | kEntryMask)) | (kNoEntry << kEntryShift);
    // A chosen entry is always clean: its bytes are the file's (while the
    // start-up's image serves the reads, a read costs no more than the copy).
    if (image_ == nullptr) KeepEvicted(*chosen);
  }
  ForgetEvicted(job);
  if (inPlace) {
    chosen->view = &record;
  } else {
    chosen->record = record;
    chosen->view = nullptr;
  }
  chosen->job = job;
  Stamp(*chosen);
  const auto slot = static_cast<uint32_t>(chosen - cache_);
  if (!Has(index_[job], kPresent)) PresenceChanged();
  index_[job] = kPresent | kCached | (slot << kEntryShift) |
                (record.JobState == DYX_STATE_UNUSED ? kFree : 0) | (index_[job] & kKeptMask) |
                PreviousBits(record.PreviousJob);
  NoteLocalNumber(job, record.LocalJobNumber);
  return *chosen;
}

// What the calling thread last read of a job: a framed change reads a record,
// changes its copy and writes it back, and the job monitor may have moved the
// job's state in between (on its own task, without the library lock).
struct RecordStore::ReadMemory {
  struct Seen {
    uint32_t serial, incarnation;
    Placement placement;
  };
  static constexpr int kSize = 16;
  // Which store and job each place remembers, apart from what it remembers:
  // every read looks through them.
  int32_t jobs[kSize] = {};
  const RecordStore *stores[kSize] = {};  // nullptr: the place is unused
  Seen seen[kSize] = {};
  int next = 0;
  // How many places remember a job of each of 64 buckets: a pass over many
  // records reads each once, and its job is then mostly found absent without
  // a look through the places. The bucket is taken from a multiple of the
  // job number, so that the jobs a walk along a queue meets (often a fixed
  // step apart) spread over the buckets.
  static constexpr int kBucketBits = 6;
  uint8_t inBucket[1 << kBucketBits] = {};
  static int Bucket(int32_t job) {
    return static_cast<int>((static_cast<uint32_t>(job) * 0x9E3779B1u) >> (32 - kBucketBits));
  }

  static ReadMemory &Mine() {
    thread_local ReadMemory memory;
    return memory;
  }
  int At(const RecordStore *store, int32_t job) const {
    if (inBucket[Bucket(job)] == 0) return -1;
    for (int i = 0; i < kSize; ++i)
      if (jobs[i] == job && stores[i] == store) return i;
    return -1;
  }
  void Remember(const RecordStore *store, int32_t job, uint32_t serial, uint32_t incarnation,
                const Placement &placement) {
    int i = At(store, job);
    if (i < 0) {
      i = next;
      next = (next + 1) % kSize;
      if (stores[i] != nullptr) --inBucket[Bucket(jobs[i])];
      jobs[i] = job;
      stores[i] = store;
      ++inBucket[Bucket(job)];
    }
    seen[i] = {serial, incarnation, placement};
  }
  const Seen *Find(const RecordStore *store, int32_t job) const {
    const int i = At(store, job);
    return i < 0 ? nullptr : &seen[i];
  }
};

int32_t RecordStore::LockReady() {
  if (EnsureReady() != 0) return DYX_E_NO_DATABASE;
  Lock();
  if (OpenFileLocked() != 0) {  // closed by Local_DYXCloseRecFile: reopen
    Unlock();
    return DYX_E_NO_DATABASE;
  }
  return 0;
}

// The record's bytes as a read gives them, taken into the cache; nullptr
// when the job has no record.
const JobRecord *RecordStore::LocateLocked(int32_t job) {
  IndexWord &word = index_[job];
  if (!Has(word, kPresent)) return nullptr;
  if (Has(word, kCached)) {
    Entry &entry = cache_[(word & kEntryMask) >> kEntryShift];
    Stamp(entry);
    return &Bytes(entry);
  }
  if (image_ != nullptr && image_->InView(job)) {
    const JobRecord &r = (*image_)[job];
    // A record linking to itself is read with those links cut: a copy.
    if (r.NextJob != job && r.PreviousJob != job) return &Bytes(PutInCache(job, r, true));
  }
  JobRecord read;
  if (FileRead(job, read) != 0) {
    word &= ~kPresent;  // until a write brings the job back
    PresenceChanged();
    NoteLocalNumber(job, local_[job]);
    return nullptr;
  }
  return &Bytes(PutInCache(job, read));
}

int32_t RecordStore::ReadLocked(int32_t job, JobRecord &out) {
  const JobRecord *bytes = LocateLocked(job);
  if (bytes == nullptr) return DYX_E_JOB_NOT_FOUND;
  out = *bytes;
  return 0;
}

void RecordStore::WriteLocked(int32_t job, JobRecord &record) {
  record.LocalJobNumber = job;
  IndexWord &word = index_[job];
  NotePlacement(job, record);
  if (!Has(word, kPresent)) {
    SetDirty(PutInCache(job, record), true);
    MarkDirtyLocked();
  } else if (Has(word, kCached)) {
    Entry &entry = cache_[(word & kEntryMask) >> kEntryShift];
    Stamp(entry);
    if (!SameBytes(Bytes(entry), record)) {
      SetDirty(entry, true);
      MarkDirtyLocked();
      entry.record = record;
      entry.view = nullptr;
      word = (word & (kPresent | kCached | kEntryMask | kKeptMask)) |
             (record.JobState == DYX_STATE_UNUSED ? kFree : 0) | PreviousBits(record.PreviousJob);
      NoteLocalNumber(job, job);
      Announce(record);
    }
  } else {
    JobRecord stored;
    if (!RecallEvicted(job, stored) && FileRead(job, stored) != 0) {
      SetDirty(PutInCache(job, record), true);
      MarkDirtyLocked();
      Announce(record);
    } else if (SameBytes(stored, record)) {
      PutInCache(job, record);
    } else {
      SetDirty(PutInCache(job, record), true);  // announced when it reaches the file
      MarkDirtyLocked();
    }
  }
}

// Store lock held, before the record is taken in.
void RecordStore::NotePlacement(int32_t job, const JobRecord &record) {
  const Placement now = PlacementOf(record);
  const Placement was = PlacementAt(job);
  if (now == was) return;
  ++serial_[job];
  const bool wasInUse = Has(index_[job], kPresent) && was.state != DYX_STATE_UNUSED;
  const bool inUse = now.state != DYX_STATE_UNUSED;
  if (wasInUse != inUse) ++incarnation_[job];
  // Set at a destruction, cleared when the flush that writes it is on the disk.
  if (wasInUse && !inUse) freedNotOnDisk_[job] = true;
  if (inUse) freedNotOnDisk_[job] = false;
  SetPlacement(job, now);
}

// Store lock held, after the job's index word changed or its record was taken in.
void RecordStore::NoteLocalNumber(int32_t job, int32_t local) {
  local_[job] = local;
  const uint32_t word = index_[job];
  const bool stranger = Has(word, kPresent) && !Has(word, kFree) && local != job;
  if (stranger != stranger_[job]) strangers_ += stranger ? 1 : -1;
  stranger_[job] = stranger;
}

int32_t RecordStore::NextInUseAfter(int32_t after, int32_t &next) {
  if (int32_t rc = LockReady(); rc != 0) return rc;
  if (firstAbsent_ == kUnknown) {
    firstAbsent_ = 0;
    while (firstAbsent_ < kMaxJobs && Has(index_[firstAbsent_], kPresent)) ++firstAbsent_;
  }
  auto inUse = [&](int32_t job) { return !Has(index_[job], kFree); };
  int32_t best = kNoJob;
  if (strangers_ == 0) {
    // Every record in use names its own number: the first one above `after`.
    for (int32_t job = std::max(after + 1, 0); job < firstAbsent_; ++job) {
      if (inUse(job)) {
        best = job;
        break;
      }
    }
  } else {
    // A record from the file that names another number: the walk itself, in
    // job order, stopping where it would stop (at the number right after).
    for (int32_t job = 0; job < firstAbsent_; ++job) {
      if (!inUse(job)) continue;
      const int32_t local = local_[job];
      if (local > after && (best == kNoJob || local < best)) best = local;
      if (local == after + 1) break;
    }
  }
  Unlock();
  next = best;
  return 0;
}

// A caller that read the record, then wrote it back after others had moved
// the job (a list operation between two framed calls, or the job monitor's
// state change, which runs without the library lock), writes a stale copy of
// the links, the queue and the state. Each of those fields that the writer
// left as it read it takes the job's newer value; a field the writer changed
// itself wins, as the later intent. Only within one life of the job number: a
// copy of a destroyed job is not merged into its successor.
void RecordStore::MergeStale(int32_t job, JobRecord &record) {
  const auto *seen = ReadMemory::Mine().Find(this, job);
  if (seen == nullptr || seen->serial == serial_[job] || seen->incarnation != incarnation_[job])
    return;
  const Placement &base = seen->placement;
  const Placement newer = PlacementAt(job);
  if (record.NextJob == base.next) record.NextJob = newer.next;
  if (record.PreviousJob == base.previous) record.PreviousJob = newer.previous;
  if (record.QueueNumber == base.queue) record.QueueNumber = newer.queue;
  if (record.JobState == base.state) record.JobState = newer.state;
}

int32_t RecordStore::Read(int32_t job, JobRecord &out) {
  if (!ValidJobNumber(job)) return DYX_E_PARAM;
  if (int32_t rc = LockReady(); rc != 0) return rc;
  const int32_t rc = ReadLocked(job, out);
  if (rc == 0)
    ReadMemory::Mine().Remember(this, job, serial_[job], incarnation_[job], PlacementOf(out));
  Unlock();
  return rc;
}

// A read's effects on the cache and on the calling thread's memory of what
// it read; the record's bytes, or nullptr when the job has no record.
const JobRecord *RecordStore::PeekLocked(int32_t job) {
  const JobRecord *bytes = LocateLocked(job);
  if (bytes != nullptr)
    ReadMemory::Mine().Remember(this, job, serial_[job], incarnation_[job], PlacementOf(*bytes));
  return bytes;
}

int32_t RecordStore::BeginPeek(int32_t job, const JobRecord *&bytes, bool &locked) {
  if (!ValidJobNumber(job)) return DYX_E_PARAM;
  if (int32_t rc = LockReady(); rc != 0) return rc;
  locked = true;
  bytes = PeekLocked(job);
  return bytes == nullptr ? DYX_E_JOB_NOT_FOUND : 0;
}

int32_t RecordStore::Write(int32_t job, JobRecord &record) {
  if (!ValidJobNumber(job)) return DYX_E_PARAM;
  if (int32_t rc = LockReady(); rc != 0) return rc;
  MergeStale(job, record);
  WriteLocked(job, record);
  ReadMemory::Mine().Remember(this, job, serial_[job], incarnation_[job], PlacementOf(record));
  Unlock();
  return 0;
}

int32_t RecordStore::ChangeState(int32_t job, int32_t state) {
  if (!ValidJobNumber(job)) return DYX_E_PARAM;
  if (int32_t rc = LockReady(); rc != 0) return rc;
  JobRecord r;
  int32_t rc = ReadLocked(job, r);
  if (rc == 0) {
    if (ActiveState(r.JobState) && ActiveState(state)) {
      r.JobState = state;
      WriteLocked(job, r);
    } else {
      Announce(r);  // nothing to change: the job is announced again
    }
  }
  Unlock();
  return rc;
}

bool RecordStore::FreedNotOnDisk(int32_t job) {
  if (!ValidJobNumber(job) || !initialised_.load()) return false;
  Lock();
  const bool freed = freedNotOnDisk_[job];
  Unlock();
  return freed;
}

int32_t RecordStore::JobInUse(int32_t job) {
  if (!ValidJobNumber(job) || EnsureReady() != 0) return 0;
  Lock();
  const uint32_t word = index_[job];
  Unlock();
  return Has(word, kPresent) && !Has(word, kFree) ? 1 : 0;
}

int32_t RecordStore::PreviousJob(int32_t job) {
  if (!ValidJobNumber(job) || EnsureReady() != 0) return kNoJob;
  Lock();
  const uint32_t word = index_[job];
  Unlock();
  if (!Has(word, kPresent)) return kNoJob;
  const uint32_t previous = word & kPreviousMask;
  return previous == kPreviousMask ? kNoJob : static_cast<int32_t>(previous);
}

int32_t RecordStore::CountPredecessors(int32_t job, int32_t limit) {
  if (!ValidJobNumber(job) || EnsureReady() != 0) return 0;
  Lock();
  int32_t count = 0;
  for (uint32_t word = index_[job]; count < limit; ++count) {
    const uint32_t previous = word & kPreviousMask;
    if (!Has(word, kPresent) || previous == kPreviousMask || previous >= kMaxJobs) break;
    word = index_[previous];
  }
  Unlock();
  return count;
}

void RecordStore::Close() {
  Lock();
  // Changed records are written back first: closing without it would lose up
  // to one flush period of job changes at every shut-down.
  if (initialised_.load()) {
    FlushLocked();
    CheckpointLocked();
  }
  // Everything is in the record file on the disk: nothing is left for a
  // start to apply (unless the file could not be forced to the disk).
  if (journal_.IsOpen()) {
    if (journalWritten_ && !recordUnsynced_.load() && journal_.Void()) journalWritten_ = false;
    journal_.Close();
  }
  journalTried_ = false;
  ForgetReadAhead();
  const S_FileHandle f = file_.exchange(0);
  if (f != 0) {
    S_FileFlush(f);
    S_FileClose(f);
  }
  Unlock();
}

void RecordStore::FlushTaskEntry(void *self) { static_cast<RecordStore *>(self)->FlushTask(); }

// The flush task's checkpoint: the record file is forced to the disk
// without the store lock (that sync may take long, and callers go on); the
// journal's generation ends only if no batch came meanwhile, since the
// records of a later one may not be covered by the sync.
void RecordStore::CheckpointUnlocked() {
  Lock();
  const S_FileHandle f = file_.load();
  const uint64_t committed = journal_.Committed();
  const int64_t bytes = fileBytes_;
  const bool grew = fileBytes_ > syncedBytes_;
  Unlock();
  if (f == 0 || !(grew ? rt::FileSync(f) : rt::FileSyncData(f))) return;
  Lock();
  if (file_.load() == f && journal_.Committed() == committed && recordUnsynced_.load()) {
    syncedBytes_ = std::max(syncedBytes_, bytes);
    recordUnsynced_.store(false);
    journal_.StartGeneration();
  }
  Unlock();
}

void RecordStore::FlushTask() {
  while (!stopping_.load()) {
    S_TaskDelay(kFlushTicks);
    if (stopping_.load()) break;
    if (dirtyMark_.load()) {
      Lock();
      FlushLocked();
      Unlock();
    }
    if (recordUnsynced_.load()) CheckpointUnlocked();
  }
  flushTaskRunning_.store(false);
}

}  // namespace dyx
