// Routing the status page's requests.
#include "server/web/status_page.h"

#include <string>

#include "common/names.h"
#include "dyx/runtime.h"
#include "server/web/job_rows.h"
#include "server/web/web_pages.h"

namespace dyxd {
namespace {

using dyxviews::Json;

// Turns a request into an HTML page, a static file or, for paths under /api/, whatever ApiResponse
// answers. Pages get their data through Object, which runs a control command and yields either its
// result or a ready error page, so a handler stops at the first command that fails. Only the job
// list takes query parameters; the other pages and the static files refuse them.
constexpr const char *kHtml = "text/html; charset=utf-8";

HttpResponse Page(unsigned status, std::string html) {
  return {status, kHtml, std::move(html), {}};
}

HttpResponse ErrorOf(unsigned status, const std::string &message) {
  return Page(status, ErrorPage(status, message));
}

// The object of a control command, or an error page.
std::optional<Json> Object(const WebContext &web, HttpResponse &failure, const char *command,
                           std::vector<std::string> positional = {},
                           std::vector<std::pair<std::string, std::string>> options = {},
                           std::vector<std::string> flags = {"--json"}) {
  const ControlAnswer a = AskControl(web.control, command, positional, options, flags);
  if (a.exit == 0) return a.result;
  // The message's beginning is what tells a missing job, 404, from any other failure, 500. The
  // failure is written only here, so callers may return it only when they got no object.
  failure = ErrorOf(a.error.rfind("no such job", 0) == 0 ? 404 : 500, a.error);
  return std::nullopt;
}

HttpResponse JobList(const WebContext &web, const PageFrame &frame, const HttpRequest &request) {
  JobListView view;
  if (const std::string why = ParseJobListView(request.query, view); !why.empty())
    return ErrorOf(400, why);
  HttpResponse failure;
  std::vector<std::pair<std::string, std::string>> options;
  // The queue filter is applied by the list command itself; the owner filter, sorting and paging
  // are left to SelectRows.
  if (!view.queue.empty()) options.emplace_back("--queue", view.queue);
  const auto listing = Object(web, failure, "list", {}, options);
  if (!listing) return failure;
  const auto queues = Object(web, failure, "queues");
  if (!queues) return failure;
  const auto status = Object(web, failure, "status");
  if (!status) return failure;
  // The job in print is looked up from the status just fetched and passed as a separate argument,
  // because the listing does not include it.
  return Page(200, JobListPage(frame, view, SelectRows(*listing, view, JobInPrint(web, *status)),
                               *queues, *status));
}

}  // namespace

HttpResponse StatusPageResponse(const WebContext &web, const StaticFiles &files,
                                const HttpRequest &request) {
  const std::string &path = request.path;
  // This must come before the method check, since the API's actions are POST requests that would
  // otherwise be answered 405.
  if (path.rfind("/api/", 0) == 0) return ApiResponse(web, request);
  const bool reads = request.method == "GET" || request.method == "HEAD";
  if (!reads) {
    HttpResponse r = ErrorOf(405, "method not allowed");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  static const std::string kStatic = "/static/";
  if (path.rfind(kStatic, 0) == 0) {
    const StaticFile *file = files.Find(path.substr(kStatic.size()));
    // The rest of the path is only a key for Find, so "/static/a/b.css" looks for a file named
    // "a/b.css" and gets 404 when the table has none.
    if (file == nullptr || !request.query.empty()) return ErrorOf(404, "not found");
    return {200, file->contentType, file->bytes, {}};
  }
  const PageFrame frame{web.readonly, dyxviews::FormatTime(S_Time(nullptr))};
  // The printer's IPP address shows the page to a browser.
  if (path == "/" || path == "/ipp/print") return JobList(web, frame, request);
  // The list has been routed by now, so any parameter left is an error. An unknown path with a
  // query therefore gets 400, not 404.
  if (const auto why = BadQuery(request.query, {})) return ErrorOf(400, *why);
  HttpResponse failure;
  if (path == "/queues") {
    const auto queues = Object(web, failure, "queues");
    return queues ? Page(200, QueuesPage(frame, *queues)) : failure;
  }
  if (path == "/history")
    return Page(200, HistoryPage(frame, HistoryObject(web.history(), kHistoryShown)));
  if (path == "/pipeline") {
    const auto status = Object(web, failure, "status");
    return status ? Page(200, PipelinePage(frame, *status)) : failure;
  }
  static const std::string kJob = "/jobs/";
  if (path.rfind(kJob, 0) == 0) {
    // The whole remainder must be a job number: "/jobs/12" gives 12, while "/jobs/12/x" gives 404
    // without asking for a job.
    const std::optional<int32_t> job = JobNumberOf(path.substr(kJob.size()));
    if (!job) return ErrorOf(404, "no such job");
    auto shown = Object(web, failure, "show", {std::to_string(*job)});
    if (!shown) return failure;
    (*shown)["actions"] = AllowedActionsOf(*job);
    const auto queues = Object(web, failure, "queues");
    return queues ? Page(200, JobPage(frame, *shown, *queues)) : failure;
  }
  return ErrorOf(404, "not found");
}

}  // namespace dyxd
