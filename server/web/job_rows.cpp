// Selecting the rows of the job list.
#include "server/web/job_rows.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "common/job_actions.h"
#include "common/job_info.h"
#include "server/web/web_api.h"

namespace dyxd {
namespace {

using dyxviews::Json;

// Filters, sorts and pages the job list, and converts its view to and from a URL query.
// ParseJobListView fills a JobListView from query pairs, SelectRows applies that view to a listing
// plus the job in print, and QueryOf turns a view back into a query for links. AllowedActionsOf
// reads a job's current state to say what may be done with it, and SelectRows asks it only for the
// rows of the page it returns. Nothing is kept between calls apart from the constant column list.
std::string Str(const Json &j, const char *key) { return dyxviews::MemberText(j, key); }

// The sort value of a row's column: numbers compare as numbers.
bool Less(const Json &a, const Json &b, const std::string &column) {
  // The "rank" column is stored in the row as "position"; the other column names are the row's own
  // keys. A missing key counts as null, and unless both values are numbers the two are compared as
  // text.
  const char *key = column == "rank" ? "position" : column.c_str();
  const Json &x = a.contains(key) ? a[key] : Json(nullptr);
  const Json &y = b.contains(key) ? b[key] : Json(nullptr);
  if (x.is_number() && y.is_number()) return x.get<double>() < y.get<double>();
  return Str(a, key) < Str(b, key);
}

std::string Encoded(const std::string &text) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned, or one above 127 could give a negative index into hex. Byte 0xC3
  // becomes "%C3": the high half is 12, 'C', and the low half is 3.
  for (const unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

const std::vector<std::string> &JobColumns() {
  static const std::vector<std::string> columns = {"queue", "rank",  "job",  "state",  "owner",
                                                   "title", "pages", "size", "arrived"};
  return columns;
}

Json AllowedActionsOf(int32_t job) {
  Json actions = Json::array();
  dyxviews::JobInfo info;
  // A job that cannot be read gives an empty array, not an error, so a job that vanishes after the
  // listing was taken still gets a row.
  if (dyxviews::ReadJobInfo(job, info) != 0) return actions;
  for (const std::string &a : dyxactions::AllowedActions(info)) actions.push_back(a);
  return actions;
}

JobRows SelectRows(const Json &listing, const JobListView &view, const Json &inPrint) {
  JobRows out;
  std::set<std::string> owners;
  std::vector<Json> rows;
  const auto add = [&](const Json &j) {
    const std::string owner = Str(j, "owner");
    // The owner is recorded before the owner filter, so the choice of owners stays whole while one
    // of them is selected.
    owners.insert(owner);
    if (view.owner.empty() || owner == view.owner) rows.push_back(j);
  };
  // The listing comes already limited to the view's queue, but the job in print is asked for
  // separately, so its queue has to be compared here.
  if (inPrint.is_object() && (view.queue.empty() || Str(inPrint, "queue") == view.queue)) {
    Json row = Json::object();
    for (const char *key : {"queue", "job", "state", "title", "owner", "name", "size", "pages",
                            "arrived", "arrived_text"})
      row[key] = inPrint.contains(key) ? inPrint[key] : Json(nullptr);
    row["position"] = nullptr;
    add(row);
  }
  for (const Json &q : listing["queues"])
    for (const Json &j : q["jobs"]) add(j);
  out.owners.assign(owners.begin(), owners.end());
  if (!view.sort.empty()) {
    // The sort is stable, so rows with equal values keep the listing's order. Descending swaps the
    // arguments instead of negating Less, which would call equal rows less than each other.
    std::stable_sort(rows.begin(), rows.end(), [&](const Json &a, const Json &b) {
      return view.descending ? Less(b, a, view.sort) : Less(a, b, view.sort);
    });
  }
  out.total = rows.size();
  // Rounds up, with one page even for an empty list. 101 rows give (101 + 49) / 50 = 3 pages; a
  // request for page 9 is then brought down to 3, which starts at row 100 and holds one row.
  out.pages = std::max<size_t>(1, (rows.size() + kJobsPerPage - 1) / kJobsPerPage);
  out.page = std::min(std::max<size_t>(1, view.page), out.pages);
  const size_t first = (out.page - 1) * kJobsPerPage;
  for (size_t i = first; i < rows.size() && i < first + kJobsPerPage; ++i) {
    Json row = rows[i];
    row["actions"] = row.contains("job") && row["job"].is_number_integer()
                         ? AllowedActionsOf(row["job"].get<int32_t>())
                         : Json::array();
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::string ParseJobListView(const std::vector<std::pair<std::string, std::string>> &query,
                             JobListView &view) {
  // This also refuses repeated parameters, so each member below is set at most once. On any error
  // the view may be partly filled and must not be used.
  if (const auto why = BadQuery(query, {"queue", "owner", "sort", "order", "page"})) return *why;
  std::string order;
  for (const auto &[k, v] : query) {
    if (k == "queue") view.queue = v;
    if (k == "owner") view.owner = v;
    if (k == "sort") view.sort = v;
    if (k == "order") order = v;
    if (k == "page") {
      size_t n = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // The end pointer must reach the end of the text, or "2x" would pass as 2. Six digits at
      // most keep the number below a million.
      if (v.empty() || v.size() > 6 || ec != std::errc() || end != v.data() + v.size() || n == 0)
        return "bad page \"" + v + "\" (1 or more)";
      view.page = n;
    }
  }
  if (!view.queue.empty() && !QueueNumberOf(view.queue))
    return "bad queue \"" + view.queue + "\" (a valid queue)";
  if (!view.sort.empty() &&
      std::find(JobColumns().begin(), JobColumns().end(), view.sort) == JobColumns().end())
    return "bad sort \"" + view.sort + "\" (a column of the list)";
  if (!order.empty() && order != "asc" && order != "desc")
    return "bad order \"" + order + "\" (asc or desc)";
  view.descending = order == "desc";
  return "";
}

std::string QueryOf(const JobListView &view) {
  std::string q;
  const auto add = [&](const char *key, const std::string &value) {
    if (value.empty()) return;
    q += (q.empty() ? "" : "&") + std::string(key) + "=" + Encoded(value);
  };
  add("queue", view.queue);
  add("owner", view.owner);
  add("sort", view.sort);
  // The order means nothing without a sort column, so it is left out then.
  if (!view.sort.empty()) add("order", view.descending ? "desc" : "asc");
  if (view.page > 1) add("page", std::to_string(view.page));
  return q;
}

}  // namespace dyxd
