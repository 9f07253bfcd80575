/*
 * Moves jobs between doubly linked queue lists by rewriting the links in the job records and the
 * head and tail in the queue table. A job that is already Queued is first taken out by
 * RemoveFromList, which leaves it Ripping or Waiting, and is then read again and linked at its new
 * place. Head and tail are fetched after that removal, because it may have changed them. Nothing
 * is rolled back when a store call fails: its code is returned and the writes already made stay.
 * The exported functions wrap these operations, append and insert also under the job's move lock.
 */
#include "core/queue_lists.h"

#include "core/component_procs.h"
#include "core/frame.h"
#include "core/job_lifecycle.h"
#include "core/queue_table.h"
#include "core/queue_wide.h"
#include "core/record_store.h"
#include "spool/spool_names.h"

namespace dyx {
namespace {

RecordStore &Store() { return RecordStore::Instance(); }
QueueTable &Table() { return QueueTable::Instance(); }

using PageStoreDeleteFn = int32_t (*)(int32_t job);
ComponentProc<PageStoreDeleteFn> gPgmDeleteJob("pgmDeleteJob");

// A job entering a queue other than its own leaves a move line in its history.
void NoteMove(const JobRecord &r, int32_t q) {
  // Needs the record as it was before QueueNumber is overwritten, so callers run it ahead of the
  // removal and the relinking.
  if (r.QueueNumber != q) AppendHistory(r.LocalJobNumber, r.QueueNumber, q);
}

// The printed queue keeps at most its limit: head jobs go first, but a ripped
// job only when the page store lets it go.
void TrimPrinted(int32_t q) {
  if (Table().Type(q) != kQueuePrinted) return;
  JobRecord r;
  // The length is measured once and counted down per pass, so the loop ends even when a ripped
  // head stays in place. With a limit of 3 and 5 jobs it makes two passes.
  for (int32_t count = ListLength(q); count > Table().maxPrinted; --count) {
    const int32_t head = Table().Head(q);
    if (head == kNoJob || Store().Read(head, r) != 0) break;
    if (r.JobAttribute & DYX_ATTR_RIPPED) {
      PageStoreDeleteFn keep = gPgmDeleteJob.Get();
      // A nonzero answer from the page store releases the job. Without the procedure a ripped job
      // stays queued.
      if (keep != nullptr && keep(head) != 0) DestroyJob(head);
    } else {
      DestroyJob(head);
    }
  }
}

}  // namespace

int32_t RemoveFromList(int32_t job) {
  JobRecord j, n, p;
  if (int32_t rc = Store().Read(job, j); rc != 0) return rc;
  if (j.JobState != DYX_STATE_QUEUED) return DYX_E_MISC;
  const int32_t q = j.QueueNumber;
  // A neighbour is relinked only when it links back to this job from the same
  // queue: the links of a damaged record can name jobs of other lists, and
  // following them would tear those lists apart.
  auto linksBack = [&](int32_t other, JobRecord &r, int32_t DYXJobRecord::*back) {
    return other != kNoJob && other != job && Store().Read(other, r) == 0 &&
           r.JobState == DYX_STATE_QUEUED && r.QueueNumber == q && r.*back == job;
  };
  // A neighbour that fails the test counts as none, so the removal treats this job as the end of
  // the list on that side.
  const bool nextOk = linksBack(j.NextJob, n, &DYXJobRecord::PreviousJob);
  const bool previousOk = linksBack(j.PreviousJob, p, &DYXJobRecord::NextJob);
  const int32_t next = nextOk ? j.NextJob : kNoJob;
  const int32_t previous = previousOk ? j.PreviousJob : kNoJob;
  // With the list 4, 7, 9, removing 7 joins 4 and 9 and leaves the table alone; removing 9 finds
  // no next job, so the tail becomes 7.
  if (nextOk) {
    n.PreviousJob = previous;
    if (int32_t rc = Store().Write(j.NextJob, n); rc != 0) return rc;
  } else if (Table().Tail(q) == job) {
    Table().SetTail(q, previous);
  }
  if (previousOk) {
    p.NextJob = next;
    if (int32_t rc = Store().Write(j.PreviousJob, p); rc != 0) return rc;
  } else if (Table().Head(q) == job) {
    Table().SetHead(q, next);
  }
  // The job's own record changes last. QueueNumber keeps naming the old queue, and the caller sets
  // a new one if the job moves.
  j.JobState = (j.JobAttribute & DYX_ATTR_RIPPED) ? DYX_STATE_WAITING : DYX_STATE_RIPPING;
  j.NextJob = j.PreviousJob = kNoJob;
  return Store().Write(job, j);
}

int32_t LinkAtHead(int32_t job, int32_t q) {
  if (!Table().Valid(q)) return DYX_E_BAD_QUEUE;
  JobRecord j;
  if (int32_t rc = Store().Read(job, j); rc != 0) return rc;
  if (!LinkableState(j.JobState)) return DYX_E_JOB_NOT_FOUND;
  NoteMove(j, q);
  if (j.JobState == DYX_STATE_QUEUED) {
    if (int32_t rc = RemoveFromList(job); rc != 0) return rc;
    // The removal wrote a new state and cut links through its own copy, so this copy is stale.
    if (int32_t rc = Store().Read(job, j); rc != 0) return rc;
  }
  // If the job was itself the head of q, the removal has already moved the head to its successor,
  // so the job cannot be linked to itself.
  const int32_t oldHead = Table().Head(q);
  j.NextJob = oldHead;
  j.PreviousJob = kNoJob;
  j.QueueNumber = q;
  j.JobState = DYX_STATE_QUEUED;
  if (int32_t rc = Store().Write(job, j); rc != 0) return rc;
  Table().SetHead(q, job);
  if (oldHead != kNoJob) {
    JobRecord h;
    if (int32_t rc = Store().Read(oldHead, h); rc != 0) return rc;
    h.PreviousJob = job;
    if (int32_t rc = Store().Write(oldHead, h); rc != 0) return rc;
  }
  // An empty queue has no tail yet, so the job becomes both head and tail.
  if (Table().Tail(q) == kNoJob) Table().SetTail(q, job);
  Table().Touch(q);
  return 0;
}

// Takes a job in any state but Unused, whereas LinkAtHead accepts only what LinkableState allows.
int32_t AppendToQueue(int32_t job, int32_t q) {
  if (!Table().Valid(q)) return DYX_E_BAD_QUEUE;
  JobRecord j;
  if (int32_t rc = Store().Read(job, j); rc != 0) return rc;
  // A destroyed job has no data left to print: it is not queued again.
  if (j.JobState == DYX_STATE_UNUSED) return DYX_E_JOB_NOT_FOUND;
  NoteMove(j, q);
  if (j.JobState == DYX_STATE_QUEUED) {
    if (int32_t rc = RemoveFromList(job); rc != 0) return rc;
    if (int32_t rc = Store().Read(job, j); rc != 0) return rc;
  }
  const int32_t oldTail = Table().Tail(q);
  j.NextJob = kNoJob;
  j.PreviousJob = oldTail;
  j.QueueNumber = q;
  j.JobState = DYX_STATE_QUEUED;
  if (int32_t rc = Store().Write(job, j); rc != 0) return rc;
  Table().SetTail(q, job);
  if (oldTail != kNoJob) {
    JobRecord t;
    if (int32_t rc = Store().Read(oldTail, t); rc != 0) return rc;
    t.NextJob = job;
    if (int32_t rc = Store().Write(oldTail, t); rc != 0) return rc;
  }
  if (Table().Head(q) == kNoJob) Table().SetHead(q, job);
  // Trimming starts from the head, so it has to wait until the new job is fully linked. With a
  // limit of 0 the job just appended can itself be destroyed.
  TrimPrinted(q);
  Table().Touch(q);
  return 0;
}

int32_t InsertAtPosition(int32_t job, int32_t q, int32_t position) {
  if (position < 0 || position > kMaxJobs - 1) return DYX_E_PARAM;
  // Position 0 and an empty queue both mean the head; an out-of-range queue number also goes this
  // way, before the table is asked for its head.
  if (position == 0 || !QueueInRange(q) || Table().Head(q) == kNoJob) return LinkAtHead(job, q);
  if (!Table().Valid(q)) return DYX_E_BAD_QUEUE;
  JobRecord j;
  if (int32_t rc = Store().Read(job, j); rc != 0) return rc;
  if (j.JobState != DYX_STATE_QUEUED) return DYX_E_JOB_NOT_FOUND;
  NoteMove(j, q);
  if (int32_t rc = RemoveFromList(job); rc != 0) return rc;
  if (int32_t rc = Store().Read(job, j); rc != 0) return rc;
  // Set only in this copy for now, after the removal has used the old queue number to find the
  // list.
  j.QueueNumber = q;

  JobRecord at;
  int32_t current = Table().Head(q);
  // Positions count the list without the job. Putting 12 at position 2 of 4, 7, 9 stops at index
  // 1, job 7, and gives 4, 7, 12, 9. The index bound ends the walk on a cyclic list.
  for (int32_t index = 0; current != kNoJob && index < kMaxJobs; ++index) {
    if (Store().Read(current, at) != 0) break;
    if (index == position - 1) {
      const int32_t next = at.NextJob;
      j.PreviousJob = current;
      j.NextJob = next;
      at.NextJob = job;
      if (int32_t rc = Store().Write(current, at); rc != 0) return rc;
      if (next != kNoJob) {
        JobRecord n;
        if (int32_t rc = Store().Read(next, n); rc != 0) return rc;
        n.PreviousJob = job;
        if (int32_t rc = Store().Write(next, n); rc != 0) return rc;
      } else {
        Table().SetTail(q, job);
      }
      j.JobState = DYX_STATE_QUEUED;
      return Store().Write(job, j);
    }
    current = at.NextJob;
  }
  // Fewer jobs than the position: the job goes to the end.
  if (int32_t rc = Store().Write(job, j); rc != 0) return rc;
  // The record written above already names q and is no longer Queued, so the append neither notes
  // the move twice nor removes the job again.
  return AppendToQueue(job, q);
}

int32_t ListLength(int32_t q) { return WalkQueueLocked(q, nullptr); }

}  // namespace dyx

using namespace dyx;

namespace {

// The list moves that relink a job park its open sub-file handles meanwhile.
template <typename Op>
int32_t WithJobMoveLock(int32_t job, Op &&op) {
  Local_DYXLockJobForMove(job);
  const int32_t rc = op();
  Local_DYXUnlockJobForMove(job);
  return rc;
}

}  // namespace

extern "C" DYX_EXPORT int32_t DYXGetHead(int32_t q) {
  return FramedCode(-1, [&] { return Table().Head(q); });
}

extern "C" DYX_EXPORT int32_t DYXGetNextJob(int32_t job) {
  return FramedCode(-1, [&] {
    JobRecord r;
    // An unreadable record gives the same answer as the end of the list.
    return Store().Read(job, r) == 0 ? r.NextJob : kNoJob;
  });
}

extern "C" DYX_EXPORT int32_t DYXRemoveJob(int32_t job) {
  return FramedCode(DYX_E_SHUT_DOWN, [&] { return RemoveFromList(job); });
}

extern "C" DYX_EXPORT int32_t DYXAppendJob(int32_t job, int32_t q, int32_t) {
  return FramedCode(DYX_E_SHUT_DOWN,
                    [&] { return WithJobMoveLock(job, [&] { return AppendToQueue(job, q); }); });
}

extern "C" DYX_EXPORT int32_t DYXInsertJob(int32_t job, int32_t q, int32_t position) {
  return FramedCode(DYX_E_SHUT_DOWN, [&] {
    return WithJobMoveLock(job, [&] { return InsertAtPosition(job, q, position); });
  });
}

extern "C" DYX_EXPORT int32_t DYXGetJobPosInQueue(int32_t job) {
  return FramedCode(-1, [&] {
    JobRecord r;
    // A job that is not Queued has no position and gets kNoJob.
    if (Store().Read(job, r) != 0 || r.JobState != DYX_STATE_QUEUED) return kNoJob;
    // Predecessors are counted from the index alone, without reading records.
    return Store().CountPredecessors(job, kMaxJobs + 1) - 1;
  });
}
