// The record store: the 10000 job records in one flat record file, behind a
// 20-entry write-back cache and an in-memory index word per job number.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "core/job_record.h"
#include "core/record_journal.h"
#include "platform/runtime_internal.h"

namespace dyx {
namespace rt {
struct HeldMutex;
}
class RecordImage;

class RecordStore {
 public:
  static constexpr int kCacheEntries = 20;
  static constexpr int32_t kFlushTicks = 100;

  // The process's store; never destroyed, because its flush task runs for the
  // life of the process.
  static RecordStore &Instance();

  // `flushTask` false leaves write-back to the cache and to Close (benchmarks
  // build throw-away stores over a file).
  explicit RecordStore(bool flushTask = true);
  ~RecordStore();
  RecordStore(const RecordStore &) = delete;
  RecordStore &operator=(const RecordStore &) = delete;

  // The record file's controller path, from the system dictionary at start-up.
  void SetPath(const std::string &path);

  // 0; -1 job outside 0..9999; -2 no record or it cannot be read; -3 no file.
  int32_t Read(int32_t job, JobRecord &out);
  // A read that hands the record's bytes to `see` under the store lock
  // instead of copying them out (a pass over many records wants a few fields
  // of each): the same effects on the cache as Read. `see` must not call the
  // store. The same codes as Read.
  template <typename See>
  int32_t Peek(int32_t job, See &&see) {
    const JobRecord *bytes = nullptr;
    bool locked = false;
    const int32_t rc = BeginPeek(job, bytes, locked);
    if (bytes != nullptr) see(*bytes);
    if (locked) Unlock();
    return rc;
  }
  // Peeks `job`, then each job that `next(job, record)` names, under one
  // take of the store lock: each with the same effects as a Peek of its own.
  // The walk ends when `next` returns kNoJob or a peek fails (a job outside
  // 0..9999 fails as Peek fails); `next` must not call the store. The code of
  // the last peek.
  template <typename Next>
  int32_t PeekEach(int32_t job, Next &&next) {
    if (!ValidJobNumber(job)) return DYX_E_PARAM;
    if (int32_t rc = LockReady(); rc != 0) return rc;
    int32_t rc = 0;
    for (;;) {
      const JobRecord *bytes = PeekLocked(job);
      if (bytes == nullptr) {
        rc = DYX_E_JOB_NOT_FOUND;
        break;
      }
      job = next(job, *bytes);
      if (job == kNoJob) break;
      if (!ValidJobNumber(job)) {
        rc = DYX_E_PARAM;
        break;
      }
    }
    Unlock();
    return rc;
  }
  // 0; -1; -3. Stamps `job` into record.LocalJobNumber before using it.
  int32_t Write(int32_t job, JobRecord &record);
  // The job monitor's state change: when both the job's state and `state` are
  // active states the job takes `state`, otherwise the job is announced again;
  // read, decision and write are one step under the store lock. 0 or a code.
  int32_t ChangeState(int32_t job, int32_t state);
  // 1 when the job has a record whose state is not Unused, else 0.
  int32_t JobInUse(int32_t job);
  // The job's PreviousJob from the index alone; -1 when none or no record.
  int32_t PreviousJob(int32_t job);
  // How many jobs precede `job` by the index's previous-job links, counting
  // at most `limit` (a damaged, cyclic chain must end).
  int32_t CountPredecessors(int32_t job, int32_t limit);
  // What a walk over every record in job order (DYXForAllJobs) finds as the
  // smallest LocalJobNumber above `after` among the records in use, up to
  // the first job number without a record; answered from memory, into
  // `next` (-1 when there is none). 0, or -3 when the file cannot be opened.
  int32_t NextInUseAfter(int32_t after, int32_t &next);
  // The real job of `job` with its record in `out`, or -1 (see FindRealJob).
  int32_t RealJob(int32_t job, JobRecord &out) { return FindRealJob(job, out); }
  // True while the job's destruction (its Unused record) has not reached the
  // file: its spool files are gone already, and a new job under the same
  // number would make the old record on the disk point at the new job's data.
  bool FreedNotOnDisk(int32_t job);

  // Writes back every changed record and forces the file to the disk, voids
  // the journal, then closes the file; the next read or write reopens it.
  void Close();
  // Writes back every changed record now and forces the record file to the
  // disk (what the flush task does each period).
  void Flush();
  // Makes every change so far durable and returns once it is: one journal
  // batch forced to the disk (the record file itself when the journal cannot
  // be written). 0, or -3 when the changes could not be forced to the disk.
  int32_t Commit();

  // Builds the index once (the flush task starts with the first change).
  // 0, or -3. The start-up hands over the record file's image (read once,
  // its journal applied):
  // the index is built from it and reads are served from it until
  // EndStartUp, the store keeping it equal to the file. Without one the
  // store reads the file itself, applying a journal it finds.
  int32_t Initialise(RecordImage *startUpImage = nullptr);
  void EndStartUp();
  // Writes back every changed record, then hands the start-up's image (the
  // file as it now is) to `see`, under the store lock: its records are read
  // where they lie. `see` must not call the store. False when there is no
  // image.
  bool SeeImage(const std::function<void(const RecordImage &image)> &see);
  bool Initialised() const { return initialised_.load(std::memory_order_acquire); }

 private:
  // What the choice of an entry looks at (the order of use and whether each
  // is dirty) lies apart from the entries, in small arrays.
  struct Entry {
    int32_t job = -1;
    // While the start-up's image serves the reads, a clean entry may stand
    // for the image's record in place instead of a copy of it.
    const JobRecord *view = nullptr;
    JobRecord record;  // read only once the entry holds a job
  };
  static const JobRecord &Bytes(const Entry &entry) {
    return entry.view != nullptr ? *entry.view : entry.record;
  }

  // Index word: bit 31 present, 30 cached, 24-29 entry, 23 free, 14-22 kept,
  // 0-13 previous job modulo 16384 (16383 for none).
  static constexpr uint32_t kPresent = 1u << 31;
  static constexpr uint32_t kCached = 1u << 30;
  static constexpr uint32_t kEntryShift = 24;
  static constexpr uint32_t kEntryMask = 0x3Fu << kEntryShift;
  static constexpr uint32_t kNoEntry = 63;
  static constexpr uint32_t kFree = 1u << 23;
  static constexpr uint32_t kKeptMask = 0x1FFu << 14;
  static constexpr uint32_t kPreviousMask = 0x3FFFu;

  // The word of a job number without a record.
  static constexpr uint32_t kEmptyWord = (kNoEntry << kEntryShift) | kFree | kPreviousMask;
  // An index word as kept: its difference from the empty word, so that the
  // words of job numbers without a record are zero bytes (see ZeroedTables).
  class IndexWord {
   public:
    operator uint32_t() const { return stored_ ^ kEmptyWord; }
    IndexWord &operator=(uint32_t word) {
      stored_ = word ^ kEmptyWord;
      return *this;
    }
    IndexWord &operator&=(uint32_t mask) { return *this = *this & mask; }

   private:
    uint32_t stored_;
  };

  static uint32_t PreviousBits(int32_t previous) {
    return static_cast<uint32_t>(previous) & kPreviousMask;
  }
  static bool Has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }

  struct ReadMemory;
  int32_t EnsureReady();  // initialise; 0 or -3
  int32_t LockReady();    // initialise, take the lock and (re)open the file; 0 or -3
  int32_t ReadLocked(int32_t job, JobRecord &out);
  const JobRecord *LocateLocked(int32_t job);
  int32_t BeginPeek(int32_t job, const JobRecord *&bytes, bool &locked);
  const JobRecord *PeekLocked(int32_t job);
  void WriteLocked(int32_t job, JobRecord &record);
  int32_t OpenFileLocked(bool *created = nullptr);
  int32_t FileRead(int32_t job, JobRecord &out);
  static void CutSelfLinks(int32_t job, JobRecord &r);
  bool WriteBackDirty();
  bool JournalReady();
  bool SyncRecordFile();
  void CheckpointLocked();
  void CheckpointUnlocked();
  void FlushLocked();
  void KeepEvicted(const Entry &entry);
  bool RecallEvicted(int32_t job, JobRecord &out) const;
  void ForgetEvicted(int32_t job);
  Entry &PutInCache(int32_t job, const JobRecord &record, bool inPlace = false);
  int Slot(const Entry &entry) const { return static_cast<int>(&entry - cache_); }
  bool Dirty(const Entry &entry) const { return dirty_[Slot(entry)]; }
  void SetDirty(Entry &entry, bool dirty) { dirty_[Slot(entry)] = dirty; }
  // Makes the entry the most recently used.
  void Stamp(Entry &entry) { MakeNewest(Slot(entry)); }
  void MakeNewest(int slot);
  void ResetUseOrder();
  void Announce(const JobRecord &record);
  void FlushTask();
  static void FlushTaskEntry(void *self);
  void MarkDirtyLocked();
  void NotePlacement(int32_t job, const JobRecord &record);
  void NoteLocalNumber(int32_t job, int32_t local);
  void PresenceChanged() { firstAbsent_ = kUnknown; }
  void MergeStale(int32_t job, JobRecord &record);
  void Lock();
  void Unlock();

  // The journal is cut short (the record file forced to the disk, the next
  // batch starting a new generation) once it holds this much.
  static constexpr int64_t kJournalLimit = RecordJournal::kLimit;
  // Clean records last evicted from the cache, whose bytes are the file's:
  // a write of one of them compares against this copy instead of reading
  // the file again. A busy server changes a few hundred jobs in turn (each
  // job's state, pages and times as it moves through the pipeline): the
  // copies of that many spare a read at nearly every change, for under a
  // megabyte, whose pages are made only as they are first used.
  static constexpr int kEvictedKept = 512;
  static_assert(kEvictedKept < 0xFFFF);
  // Records a pass in file order takes in one read (see FileRead).
  static constexpr int32_t kReadAhead = 32;

  int32_t lock_ = 0;  // runtime mutual-exclusion semaphore
  rt::HeldMutex *heldLock_ = nullptr;
  std::atomic<bool> initialised_{false};
  std::atomic<int32_t> file_{0};
  std::atomic<bool> dirtyMark_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> flushTaskRunning_{false};
  bool flushTask_;
  bool flushTaskStarted_ = false;  // under the store lock
  std::string path_;
  // Where each job stands: its links, queue and state as last written, how
  // often they changed (serial), and how often the job number changed between
  // in use and Unused (incarnation). A writer whose copy is older than the
  // placement keeps the newer values of the fields it did not change itself.
  struct Placement {
    int32_t next = kNoJob, previous = kNoJob, queue = 0, state = DYX_STATE_UNUSED;
    bool operator==(const Placement &) const = default;
  };
  static Placement PlacementOf(const JobRecord &r) {
    return {r.NextJob, r.PreviousJob, r.QueueNumber, r.JobState};
  }
  // Kept with the links complemented, so that a job never placed (no links,
  // queue 0, Unused) is zero bytes.
  struct StoredPlacement {
    int32_t notNext, notPrevious, queue, state;
  };
  Placement PlacementAt(int32_t job) const {
    const StoredPlacement &p = placement_[job];
    return {~p.notNext, ~p.notPrevious, p.queue, p.state};
  }
  void SetPlacement(int32_t job, const Placement &p) {
    placement_[job] = {~p.next, ~p.previous, p.queue, p.state};
  }
  // The per-job tables whose empty value is zero bytes, in one mapping of
  // pages that read as zero and are made one by one where they are first
  // written: the pages of job numbers nobody uses are never touched (at the
  // start-up each fresh page is a fault, and most numbers of a store are
  // never used), and one mapping for all costs one call to the kernel, not
  // one per table.
  struct ZeroedTables {
    IndexWord index[kMaxJobs];
    StoredPlacement placement[kMaxJobs];
    uint32_t serial[kMaxJobs];
    uint32_t incarnation[kMaxJobs];
    bool freedNotOnDisk[kMaxJobs];
    int32_t local[kMaxJobs];
    bool stranger[kMaxJobs];
    uint16_t evictedSlot[kMaxJobs];  // 1 + where a job's evicted copy is, 0 for none
    JobRecord evictedRecord[kEvictedKept];
    JobRecord ahead[kReadAhead];  // the read-ahead window (see FileRead)
  };
  static_assert(std::is_trivially_copyable_v<ZeroedTables>);
  rt::ZeroedPages zeroedPages_{sizeof(ZeroedTables)};
  ZeroedTables &tables_ = *static_cast<ZeroedTables *>(zeroedPages_.Data());
  IndexWord *const index_ = tables_.index;
  StoredPlacement *const placement_ = tables_.placement;
  uint32_t *const serial_ = tables_.serial;
  uint32_t *const incarnation_ = tables_.incarnation;
  // Destroyed in the cache, still in use in the file (see FreedNotOnDisk).
  bool *const freedNotOnDisk_ = tables_.freedNotOnDisk;
  // Each record's LocalJobNumber as the store has it. Every write stamps the
  // job number, so a record in use that names another number (a stranger)
  // can only come from the file as it was found; while there is none, the
  // walk of NextInUseAfter is a step to the next record in use.
  int32_t *const local_ = tables_.local;
  bool *const stranger_ = tables_.stranger;
  int32_t strangers_ = 0;
  // The first job number without a record (the walk ends there); kUnknown
  // after a change of presence, found again at the next walk.
  static constexpr int32_t kUnknown = -1;
  int32_t firstAbsent_ = kUnknown;
  Entry cache_[kCacheEntries];
  // The entries in the order of their last use, least recent first, those
  // never used before all others in their own order: a take chooses the
  // first clean one, without looking through all twenty (-1 ends the order).
  int8_t older_[kCacheEntries], newer_[kCacheEntries];
  int8_t oldest_ = 0, newest_ = kCacheEntries - 1;
  bool dirty_[kCacheEntries] = {};
  // Whose copy each place holds (-1 for none), taken in turn; each job's
  // place in evictedSlot_, so that a take into the cache finds it at once.
  int32_t evictedJob_[kEvictedKept];
  uint16_t *const evictedSlot_ = tables_.evictedSlot;
  JobRecord *const evictedRecord_ = tables_.evictedRecord;
  bool anyEvicted_ = false;
  int evictedNext_ = 0;

  RecordJournal journal_;
  bool journalTried_ = false;     // opened, or failed to open, since the file was opened
  bool journalWritten_ = false;   // holds batches a start would apply
  // Records written in place since the record file was last forced to the
  // disk: the journal's generation still holds them.
  std::atomic<bool> recordUnsynced_{false};
  // A flush went neither into the journal nor onto the disk with the record
  // file: its records are durable only once the file is forced.
  bool undurable_ = false;
  int64_t fileBytes_ = 0;    // the record file's size as the store has made it
  int64_t syncedBytes_ = 0;  // and as last forced to the disk
  RecordImage *image_ = nullptr;  // the start-up's image, while it runs

  // A pass over the records in file order (DYXForAllJobs, DYXForJobsInQueue
  // by state, an export) reads each record that is not cached: the read of
  // the record right after the one last read from the file takes it and the
  // records after it in one call, and the next reads of the pass are served
  // from those bytes. Any other read takes exactly its record. The window
  // holds the file's bytes: a write-back patches the records it holds.
  void ForgetReadAhead() { aheadCount_ = 0; }
  void PatchReadAhead(int32_t job, const JobRecord &record, bool placed);
  JobRecord *const ahead_ = tables_.ahead;
  int32_t aheadFirst_ = 0;
  int32_t aheadCount_ = 0;
  int32_t lastFileRead_ = kNoJob;
};

}  // namespace dyx
