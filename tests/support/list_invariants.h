// What every start-up must leave, whatever the record file held: each
// configured queue one clean list (links agree both ways, head and tail as
// the queue table has them), each job in at most one list and its queue that
// list's, every Queued job of a configured queue in its list, and no Queued
// job of a queue outside the table. Returns the faults found, one a line.
#pragma once

#include <set>
#include <sstream>
#include <string>

#include "core/queue_table.h"
#include "dyx/dyx.h"

namespace dyxtest {

inline std::string ListFaults() {
  std::ostringstream faults;
  auto &table = dyx::QueueTable::Instance();
  std::set<int32_t> listed;
  for (int32_t q = 0; q < 8; ++q) {
    if (!table.Valid(q)) continue;
    int32_t previous = -1, steps = 0;
    for (int32_t job = DYXGetHead(q); job != -1; job = DYXGetNextJob(job)) {
      DYXJobRecord r;
      if (++steps > 10000 || DYXReadJobRecord(job, &r) != 0) {
        faults << "queue " << q << ": walk fails at job " << job << "\n";
        break;
      }
      if (!listed.insert(job).second) faults << "job " << job << " is in two lists\n";
      if (r.JobState != DYX_STATE_QUEUED || r.QueueNumber != q)
        faults << "queue " << q << ": job " << job << " has state " << r.JobState << ", queue "
               << r.QueueNumber << "\n";
      if (r.PreviousJob != previous)
        faults << "queue " << q << ": job " << job << " links back to " << r.PreviousJob
               << ", not " << previous << "\n";
      previous = job;
    }
    if (table.Tail(q) != previous)
      faults << "queue " << q << ": tail " << table.Tail(q) << ", walk ends at " << previous << "\n";
  }
  DYXJobRecord r;
  for (int32_t job = 0; job < 10000 && DYXReadJobRecord(job, &r) == 0; ++job) {
    if (r.JobState != DYX_STATE_QUEUED) continue;
    if (r.QueueNumber < 0 || r.QueueNumber > 7)
      faults << "job " << job << " is Queued in queue " << r.QueueNumber << "\n";
    else if (table.Valid(r.QueueNumber) && !listed.count(job))
      faults << "job " << job << " is Queued in queue " << r.QueueNumber << " but in no list\n";
  }
  return faults.str();
}

}  // namespace dyxtest
