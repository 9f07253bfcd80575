// The status page's HTML, rendered whole by dyxd so that a browser without
// script shows everything; the script only refreshes it. Every text that
// comes from print data or a caller goes through Html().
#pragma once

#include <string>
#include <vector>

#include "common/job_views.h"

namespace dyxd {

// & < > " ' as character references: safe in text and in quoted attributes.
std::string Html(const std::string &text);

// How the job list is sorted: a column of kJobColumns, or none (queue order).
struct JobListView {
  std::string queue;  // "" for every queue
  std::string sort;   // "" for the queues' own order
  bool descending = false;
};
// The job list's columns, in their order on the page.
const std::vector<std::string> &JobColumns();

struct PageFrame {
  bool readonly = false;
};

// The job list (the front page), with the pipeline beside it.
std::string JobListPage(const PageFrame &frame, const JobListView &view,
                        const dyxviews::Json &listing, const dyxviews::Json &queues,
                        const dyxviews::Json &pipeline);
std::string QueuesPage(const PageFrame &frame, const dyxviews::Json &queues);
std::string PipelinePage(const PageFrame &frame, const dyxviews::Json &pipeline);
std::string JobPage(const PageFrame &frame, const dyxviews::Json &job,
                    const dyxviews::Json &queues);
// A page for a request that has no answer: 400, 404, 405 and the like.
std::string ErrorPage(unsigned status, const std::string &message);

}  // namespace dyxd
