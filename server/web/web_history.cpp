// The finished jobs, from the printer's one history.
#include "server/web/web_history.h"

#include <algorithm>
#include <ctime>

#include "common/job_info.h"
#include "common/job_phase.h"
#include "common/queue_walk.h"
#include "dyx/dyx.h"
#include "server/ipp/ipp_history.h"
#include "server/ipp/ipp_job_ids.h"
#include "server/ipp/ipp_jobs.h"
#include "server/ipp/ipp_service.h"

namespace dyxd {
namespace {

// Merges two sources of ended jobs into one list: the printer's own history and the records still
// in the printed and error queues. Both are brought to a JobView and then to RowOf, so a row has
// the same fields whichever source it came from, and one sort at the end puts the two in a common
// order.
EndedJob RowOf(const ipp::JobView &v) {
  EndedJob e;
  e.id = v.id;
  e.number = v.number;
  e.title = v.title;
  e.owner = v.sentBy;
  e.output = v.output;
  e.result = dyxviews::PhaseName(v.phase.phase);
  e.reason = v.phase.reason;
  e.ended = v.ended;
  e.pages = v.pages;
  e.size = v.size;
  e.queue = v.queue;
  return e;
}

}  // namespace

std::vector<EndedJob> EndedJobs(ipp::Service &printer) {
  std::vector<EndedJob> rows;
  for (const ipp::JobView &v : printer.history().Ended()) rows.push_back(RowOf(v));
  // Ended, but still kept in the store: the printed queue and the error queue.
  for (const int32_t type : {DYX_QTYPE_PRINTED, DYX_QTYPE_ERROR}) {
    const int32_t queue = DYXGetQueueNumFromType(type);
    if (queue < 0) continue;
    for (const int32_t job : dyxviews::QueueJobs(queue)) {
      dyxviews::JobInfo info;
      const int32_t id = ipp::ReadWithId(printer.ids(), job, info);
      if (id <= 0) continue;
      ipp::JobView v = ipp::ViewOfRecord(printer.pipeline(), info, id);
      if (!dyxviews::Ended(v.phase.phase)) continue;
      // Has to come before RowOf, which copies the end time the sort below relies on.
      printer.history().TimesOf(v);
      rows.push_back(RowOf(v));
    }
  }
  // Equal end times fall back to the higher id: (ended 500, id 7), (500, id 9), (0, id 12) come
  // out as 9, 7, 12, an unknown time going last.
  std::stable_sort(rows.begin(), rows.end(), [](const EndedJob &a, const EndedJob &b) {
    return a.ended != b.ended ? a.ended > b.ended : a.id > b.id;
  });
  return rows;
}

std::string LocalTimeText(int64_t unixTime) {
  if (unixTime <= 0) return "";
  const time_t t = static_cast<time_t>(unixTime);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return "";
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) ? text : "";
}

}  // namespace dyxd
