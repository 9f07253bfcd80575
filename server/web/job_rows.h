// The job list as the page shows it: the queues' jobs filtered by queue and
// owner, sorted by a column, cut into pages, each with the actions its state
// allows. One selection for the page's HTML and for its script's refresh.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/job_views.h"

namespace dyxd {

// Rows a page of the list holds.
constexpr size_t kJobsPerPage = 50;

struct JobListView {
  std::string queue;  // "" for every queue
  std::string owner;  // "" for every owner
  std::string sort;   // "" for the queues' own order
  bool descending = false;
  size_t page = 1;  // 1-based
};

// The job list's columns, in their order on the page.
const std::vector<std::string> &JobColumns();

struct JobRows {
  std::vector<dyxviews::Json> rows;  // this page's, each with "actions"
  size_t total = 0;                  // jobs that match, on every page
  size_t page = 1, pages = 1;        // the page shown (past the last: the last) and how many
  std::vector<std::string> owners;   // every owner of the listing, sorted, once each
};
// `inPrint` is the show object of the job in print (out of every queue while
// the pipeline holds it), or null: it comes first, as the printer's.
JobRows SelectRows(const dyxviews::Json &listing, const JobListView &view,
                   const dyxviews::Json &inPrint = nullptr);

// The actions job `job`'s state allows now, as a JSON array (none for a job gone).
dyxviews::Json AllowedActionsOf(int32_t job);

// The view a query asks for, or why it is bad (400).
std::string ParseJobListView(const std::vector<std::pair<std::string, std::string>> &query,
                             JobListView &view);
// The query of a view, for links: "queue=1&owner=x&sort=job&order=asc&page=2",
// percent-encoded, without the members left at their defaults.
std::string QueryOf(const JobListView &view);

}  // namespace dyxd
