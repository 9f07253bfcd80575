// The status page's HTML, rendered whole by dyxd so that a browser without
// script shows everything; the script only refreshes it. Every text that
// comes from print data or a caller goes through Html().
#pragma once

#include <string>
#include <vector>

#include "common/job_views.h"
#include "server/web/job_rows.h"

namespace dyxd {

// & < > " ' as character references: safe in text and in quoted attributes.
std::string Html(const std::string &text);

struct PageFrame {
  bool readonly = false;
  std::string updated;  // when the page was made, as the operator reads it
};

// The job list (the front page), with the printer and the pipeline beside it.
// `pipeline` is the status object (with its "printer").
std::string JobListPage(const PageFrame &frame, const JobListView &view, const JobRows &rows,
                        const dyxviews::Json &queues, const dyxviews::Json &pipeline);
std::string QueuesPage(const PageFrame &frame, const dyxviews::Json &queues);
std::string PipelinePage(const PageFrame &frame, const dyxviews::Json &pipeline);
// `job` is its object with "actions".
std::string JobPage(const PageFrame &frame, const dyxviews::Json &job,
                    const dyxviews::Json &queues);
// The finished jobs: `history` is the object of HistoryObject.
std::string HistoryPage(const PageFrame &frame, const dyxviews::Json &history);
// A page for a request that has no answer: 400, 404, 405 and the like.
std::string ErrorPage(unsigned status, const std::string &message);

}  // namespace dyxd
