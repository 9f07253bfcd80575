// Job recovery at start-up and the printed-queue fix-up: every job found in
// the store is destroyed, left as it is or linked into a queue again.
#include <string>
#include <string_view>

#include "attributes/print_time.h"
#include "core/job_lifecycle.h"
#include "core/queue_lists.h"
#include "core/queue_table.h"
#include "core/queue_wide.h"
#include "core/record_store.h"
#include "core/recovery.h"
#include "core/settings.h"
#include "dyx/runtime.h"
#include "spool/job_files.h"
#include "spool/spool_listing.h"
#include "spool/spool_names.h"

namespace dyx {
namespace {

// Seconds past its print time at which a held job's alert is armed again.
constexpr int32_t kRearmDelay = 30;

bool Active(int32_t state) { return StartUpLooksForData(state); }

// A listing of the group directories cannot go stale in a way that matters
// here: the recovery removes only the files of jobs it destroys, and the name
// of a destroyed job's data is never asked again (its record is Unused).

// What the recovery looks at of a record before it decides anything; the
// record itself is copied only where it is written back.
struct Seen {
  int32_t state, real, queue, source, local, printTime;
  uint32_t attribute;
  static Seen Of(const JobRecord &r) {
    return {r.JobState,       r.RealJobNumber, r.QueueNumber, r.SourceID,
            r.LocalJobNumber, r.jobPrintTime,  r.JobAttribute};
  }
};

// Whether the job's destruction had begun when the server stopped: its mark
// is in the listing. Asked only of a job that would otherwise be kept
// without its data.
bool DestructionBegun(int32_t job, SpoolListing &listing) {
  return listing.Exists(DestructionMark(job));
}

// Sub-file 0 of the job (of its real job) is on the disk. The name that the
// resolution found there is not looked up a second time. A job without a real
// job is its own: its name comes from the fields in hand, as a read of its
// record (the one just made) would give them.
bool DataPresent(int32_t job, const Seen &seen, SpoolListing &listing) {
  if (seen.real == kNoJob) {
    char name[kSpoolPathBytes];
    const size_t n = SubFileNameOf(name, seen.queue, seen.local, seen.source, 0);
    return listing.Exists(std::string_view(name, n));
  }
  std::string asked;
  bool found = false;
  auto exists = [&](const std::string &path) {
    if (path != asked) {
      asked = path;
      found = listing.Exists(path);
    }
    return found;
  };
  const std::string name = ResolveSubFileName(job, 0, exists);
  return !name.empty() && exists(name);
}

// Wakes the component that waits for queued work. False when the semaphore
// cannot be had.
bool WakeWaiter() {
  static int32_t sem = -1;
  if (sem == -1) sem = S_KvSemGet("dqWaitSem", 2, 0);
  if (sem == -1) return false;
  S_KvSemGive(sem);
  return true;
}

enum class Next { Wake, PrintTime };

// Steps 2 and 3 for a job found active: destroy it when its data is gone,
// otherwise link it again where it belongs. `changed` when the job was
// written, linked or destroyed. `r` is the record as read when the job has a
// real job (whose resolution reads other records); without one it is read
// here, where it is written, nothing having been read since.
Next Relink(int32_t job, const Seen &seen, JobRecord &r, bool haveRecord, SpoolListing &listing,
            bool &changed) {
  RecordStore &store = RecordStore::Instance();
  QueueTable &table = QueueTable::Instance();
  const LibrarySettings &s = Settings();
  if (!DataPresent(job, seen, listing)) {
    // An archive job keeps its record without its data, unless it was
    // being destroyed: then the destruction is finished.
    if (table.Type(seen.queue) != kQueueArchive || DestructionBegun(job, listing)) {
      DestroyJob(job);
      changed = true;
    }
    return Next::PrintTime;
  }
  const bool queued = seen.state == DYX_STATE_QUEUED;
  // A queue number outside the table is damage: such a job is in no list and
  // is linked like a job taken from its queue (which fails: it goes).
  if (queued && !(seen.attribute & DYX_ATTR_RIPPED) && !s.allToLimbo && QueueInRange(seen.queue))
    return Next::Wake;
  changed = true;
  if (!haveRecord && store.Read(job, r) != 0) {
    DestroyJob(job);
    return Next::PrintTime;
  }
  if (!queued) r.JobState = DYX_STATE_RELINKING;
  const bool toLimbo = s.limboQueue != -1 && table.Type(r.QueueNumber) == kQueueNormal;
  const int32_t target = toLimbo ? s.limboQueue : r.QueueNumber;
  if (store.Write(job, r) != 0 || LinkAtHead(job, target) != 0) {
    // The job cannot be linked anywhere: it goes. The jobs after it are
    // still recovered; stopping here would strand every one of them.
    DestroyJob(job);
    return Next::PrintTime;
  }
  if (toLimbo && table.Type(s.limboQueue) != kQueueNormal) return Next::PrintTime;
  return Next::Wake;
}

// A job in use in a state whose data the recovery does not look at (Preproc,
// Limbo), of its own data: kept as it is unless its destruction had begun.
bool OutsideTheQueues(const Seen &seen) {
  return seen.state != DYX_STATE_UNUSED && !DataStillArriving(seen.state) &&
         !Active(seen.state) && seen.real == kNoJob;
}

// Whether a job as seen has its print-time alert armed again.
bool RearmsPrintTime(const Seen &seen) {
  return seen.state != DYX_STATE_UNUSED && (seen.attribute & DYX_ATTR_PRINT_TIME_SET) &&
         QueueTable::Instance().Type(seen.queue) == kQueueHold;
}

// What a job needs once its record has been looked at, where that is
// nothing from the store: nothing at all (Done), or a wake of the waiter
// (Wake: a Queued job whose data is there and that stays where it is); else
// More. The same questions in the same order as the recovery's own steps.
enum class Quick { Done, Wake, More };
Quick QuickOf(int32_t job, const Seen &seen, SpoolListing &listing) {
  if (DataStillArriving(seen.state) || seen.real != kNoJob || RearmsPrintTime(seen))
    return Quick::More;
  if (!Active(seen.state))
    return OutsideTheQueues(seen) && DestructionBegun(job, listing) ? Quick::More : Quick::Done;
  if (!DataPresent(job, seen, listing)) return Quick::More;
  const bool stays = seen.state == DYX_STATE_QUEUED && !(seen.attribute & DYX_ATTR_RIPPED) &&
                     !Settings().allToLimbo && QueueInRange(seen.queue);
  return stays ? Quick::Wake : Quick::More;
}

}  // namespace

int32_t RecoverJobs(SpoolListing &listing) {
  RecordStore &store = RecordStore::Instance();
  JobRecord r;
  for (int32_t job = 0; job < kMaxJobs; ++job) {
    // The jobs that need nothing of the store but a look at their record
    // are looked at in one run of peeks; the first one that needs more ends
    // the run and is recovered below from what its look saw.
    Seen seen{};
    bool whole = false, more = false, wakeFailed = false;
    int32_t reached = job;  // the first job not recovered yet
    const int32_t rc = store.PeekEach(job, [&](int32_t at, const JobRecord &record) {
      seen = Seen::Of(record);
      whole = Active(record.JobState) && record.RealJobNumber != kNoJob;
      if (whole) r = record;
      reached = at;
      const Quick quick = QuickOf(at, seen, listing);
      if (quick == Quick::More) {
        more = true;
        return kNoJob;
      }
      if (quick == Quick::Wake && !WakeWaiter()) {
        wakeFailed = true;
        return kNoJob;
      }
      reached = at + 1;
      return reached < kMaxJobs ? reached : kNoJob;
    });
    if (wakeFailed) return -1;
    if (!more) {
      if (rc != 0) break;  // the job after the run has no record: the records end
      job = reached - 1;   // the run reached the last job number
      continue;
    }
    job = reached;
    if (DataStillArriving(seen.state)) {
      DestroyJob(job);
      continue;
    }
    if (OutsideTheQueues(seen) && DestructionBegun(job, listing) &&
        !DataPresent(job, seen, listing)) {
      DestroyJob(job);
      continue;
    }
    bool changed = false;
    const Next next =
        Active(seen.state) ? Relink(job, seen, r, whole, listing, changed) : Next::PrintTime;
    if (next == Next::Wake && !WakeWaiter()) return -1;
    // The record as it is now. Read again unless nothing has touched it and
    // nothing but it was read since (a job without a real job): the fields in
    // hand are what a read would give, and it is the most recent in the cache.
    const bool current = !changed && seen.real == kNoJob;
    if ((current || store.Peek(job, [&](const JobRecord &now) { seen = Seen::Of(now); }) == 0) &&
        RearmsPrintTime(seen))
      ArmPrintTime(job, seen.printTime + kRearmDelay);
  }
  return 0;
}

void FixUpPrintedQueue() {
  QueueTable &table = QueueTable::Instance();
  const int32_t q = table.printedQueue;
  if (q < 0) return;
  RecordStore &store = RecordStore::Instance();
  WalkQueueLocked(q, [&](JobRecord &r, int32_t) {
    if (r.JobAttribute & DYX_ATTR_RIPPED) {
      r.JobAttribute &= ~DYX_ATTR_RIPPED;
      store.Write(r.LocalJobNumber, r);
    }
    return 0;
  });
  for (int32_t count = WalkQueueLocked(q, nullptr); count > table.maxPrinted; --count) {
    const int32_t head = table.Head(q);
    if (head == kNoJob) break;
    DestroyJob(head);
  }
  if (!Settings().enablePrinted) {
    table.Queue(q).type = kQueueOff;
    table.Refresh(q);
  }
}

}  // namespace dyx
