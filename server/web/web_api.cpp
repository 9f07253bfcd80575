// The status page's JSON answers and actions.
#include "server/web/web_api.h"

#include <charconv>
#include <system_error>

#include "common/action_requests.h"
#include "common/job_info.h"
#include "common/names.h"
#include "dyx/dyx.h"
#include "server/web/job_rows.h"

namespace dyxd {
namespace {

using dyxviews::Json;
using Query = std::vector<std::pair<std::string, std::string>>;

// Answers the paths under /api/ in JSON. ApiResponse matches the path, checks method and query,
// and passes reads to AskControl, which builds a control request and flattens its answer into an
// exit code, an error text and a result. Changes go through Unauthorised first, then through
// dyxactions::Perform, and are followed by a fresh read so that the client gets the state after
// the change, except for a cancel. BadQuery, JobNumberOf, QueueNumberOf, AskControl and JobInPrint
// also serve the HTML pages and the job list, so a change to them affects both.
constexpr const char *kJobsPrefix = "/api/jobs/";
constexpr const char *kPrinterPrefix = "/api/printer/";

HttpResponse MethodNotAllowed(const char *allow) {
  HttpResponse r = JsonError(405, std::string("method not allowed (") + allow + ")");
  r.headers.emplace_back("Allow", allow);
  return r;
}

// An absent key gives nothing, while "queue=" gives an empty string, which the callers here then
// refuse as a queue.
std::optional<std::string> Value(const Query &query, const std::string &key) {
  for (const auto &[k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

// A nonzero failure is used as the status as it is. Zero lets the message decide: 404 when it
// starts with "no such job", otherwise 409.
HttpResponse Answered(const ControlAnswer &a, unsigned failure) {
  if (a.exit != 0)
    return JsonError(failure != 0 ? failure : a.error.rfind("no such job", 0) == 0 ? 404 : 409,
                     a.error);
  return JsonResponse(200, a.result);
}

unsigned StatusOf(const dyxactions::Result &r) {
  switch (r.outcome) {
    case dyxactions::Outcome::Done: return 200;
    case dyxactions::Outcome::NotFound: return 404;
    case dyxactions::Outcome::Refused: return 409;
    // Failed shares the 500 below with any value outside the enumeration.
    case dyxactions::Outcome::Failed: break;
  }
  return 500;
}

// A change is a POST with the token, on a page that is not read-only.
std::optional<HttpResponse> Unauthorised(const WebContext &web, const HttpRequest &request) {
  if (request.method != "POST") return MethodNotAllowed("POST");
  if (web.readonly) return JsonError(403, "read-only");
  if (!request.token || !web.token.Matches(*request.token))
    return JsonError(403, "missing or wrong token (the X-Dyx-Token header)");
  return std::nullopt;
}

// A job's object as the page shows it: with the actions its state allows.
HttpResponse JobAnswer(const WebContext &web, int32_t job) {
  ControlAnswer a = AskControl(web.control, "show", {std::to_string(job)}, {}, {"--json"});
  // The actions are read after the show command, and only for a job that was found.
  if (a.exit == 0 && a.result.is_object()) a.result["actions"] = AllowedActionsOf(job);
  return Answered(a, 0);
}

// POST /api/printer/pause|resume|reject|accept: the printer as it is then.
HttpResponse PrinterAction(const WebContext &web, const HttpRequest &request,
                           const std::string &action) {
  if (auto refused = Unauthorised(web, request)) return *refused;
  if (auto bad = BadQuery(request.query, {})) return JsonError(400, *bad);
  dyxactions::ActionRequest a;
  a.action = action;
  const dyxactions::Result done =
      dyxactions::Perform(*web.control.actions, dyxactions::Asker{"web"}, a);
  if (!done.Ok()) return JsonError(StatusOf(done), done.message);
  // Asked after the action, so the answer carries the printer's new state along with the action's
  // own message.
  const ControlAnswer status = AskControl(web.control, "status", {}, {}, {"--json"});
  if (status.exit != 0) return JsonError(500, status.error);
  Json doc = status.result["printer"];
  doc["message"] = dyxviews::Utf8Text(done.message);
  return JsonResponse(200, doc);
}

// GET /api/joblist?queue=&owner=&sort=&order=&page=: the rows the page shows.
HttpResponse JobListAnswer(const WebContext &web, const HttpRequest &request) {
  if (request.method != "GET" && request.method != "HEAD") return MethodNotAllowed("GET, HEAD");
  JobListView view;
  // The same parser and SelectRows serve the HTML list, so a given query selects by the same rules
  // in both.
  if (const std::string why = ParseJobListView(request.query, view); !why.empty())
    return JsonError(400, why);
  Query options;
  if (!view.queue.empty()) options.emplace_back("--queue", view.queue);
  const ControlAnswer listing = AskControl(web.control, "list", {}, options, {"--json"});
  if (listing.exit != 0) return JsonError(500, listing.error);
  const ControlAnswer status = AskControl(web.control, "status", {}, {}, {"--json"});
  if (status.exit != 0) return JsonError(500, status.error);
  const JobRows rows = SelectRows(listing.result, view, JobInPrint(web, status.result));
  Json doc = Json::object();
  doc["jobs"] = rows.rows;
  doc["total"] = rows.total;
  doc["page"] = rows.page;
  doc["pages"] = rows.pages;
  doc["owners"] = rows.owners;
  return JsonResponse(200, doc);
}

// POST /api/jobs/N/ACTION
HttpResponse Action(const WebContext &web, const HttpRequest &request, int32_t job,
                    const std::string &action) {
  if (auto refused = Unauthorised(web, request)) return *refused;
  // Only a move takes a parameter, so "?queue=2" on a hold is refused instead of being ignored.
  if (auto bad = BadQuery(request.query, action == "move" ? std::vector<std::string>{"queue"}
                                                          : std::vector<std::string>{}))
    return JsonError(400, *bad);
  dyxactions::ActionRequest a;
  a.action = action;
  a.job = job;
  if (action == "move") {
    const std::optional<std::string> queue = Value(request.query, "queue");
    const std::optional<int32_t> q = queue ? QueueNumberOf(*queue) : std::nullopt;
    dyxviews::JobInfo info;
    // The job is read here only when the queue is missing or bad, so that a job that is gone gets
    // 404 rather than a complaint about the queue. With a good queue, Perform does the checking.
    if (!q && dyxviews::ReadJobInfo(job, info) != 0) return JsonError(404, "no such job");
    if (!q) return JsonError(400, "move needs ?queue=Q, a valid queue");
    a.queue = *q;
  }
  const dyxactions::Result done =
      dyxactions::Perform(*web.control.actions, dyxactions::Asker{"web"}, a);
  if (!done.Ok()) return JsonError(StatusOf(done), done.message);
  // A cancelled job is answered from its number alone, without asking for the job again.
  if (action == "cancel") {
    Json gone = Json::object();
    gone["job"] = job;
    gone["cancelled"] = true;
    return JsonResponse(200, gone);
  }
  // The job as it is now: the new one of a reprint.
  return JobAnswer(web, done.newJob >= 0 ? done.newJob : job);
}

}  // namespace

// Each way of finding no job, including a failed show, gives null, which SelectRows takes as no
// row to add. The show is needed because SelectRows wants the full set of columns.
Json JobInPrint(const WebContext &web, const Json &status) {
  if (!status.is_object() || !status.contains("printer")) return nullptr;
  const Json &job = status["printer"].value("job", Json(nullptr));
  if (!job.is_object() || !job.contains("job") || !job["job"].is_number_integer()) return nullptr;
  const ControlAnswer a =
      AskControl(web.control, "show", {std::to_string(job["job"].get<int32_t>())}, {}, {"--json"});
  return a.exit == 0 ? a.result : Json(nullptr);
}

// The entries keep the order they come in, and the limit cuts only the array: with 120 ended jobs
// and a limit of 50, "jobs" has 50 entries and "total" is 120. A negative number or an end time of
// 0 or less becomes null, so clients must accept null there.
Json HistoryObject(const std::vector<EndedJob> &ended, size_t limit) {
  Json jobs = Json::array();
  for (size_t i = 0; i < ended.size() && i < limit; ++i) {
    const EndedJob &e = ended[i];
    Json j = Json::object();
    j["id"] = e.id;
    j["job"] = e.number >= 0 ? Json(e.number) : Json(nullptr);
    j["title"] = dyxviews::Utf8Text(e.title);
    j["owner"] = dyxviews::Utf8Text(e.owner);
    j["result"] = e.result;
    j["reason"] = e.reason;
    j["ended"] = e.ended > 0 ? Json(e.ended) : Json(nullptr);
    j["ended_text"] = LocalTimeText(e.ended);
    j["pages"] = e.pages;
    j["size"] = e.size;
    j["queue"] = e.queue;
    j["output"] = dyxviews::Utf8Text(e.output);
    jobs.push_back(std::move(j));
  }
  Json doc = Json::object();
  doc["jobs"] = std::move(jobs);
  doc["total"] = ended.size();
  return doc;
}

// Takes arguments in command-line form and builds a request object: "show" with "12" becomes
// {"action": "show", "job": 12}. Only the first positional is read, and only as a job number. Exit
// 2 means an argument was refused before anything was run, 1 that the request failed, 0 that it
// succeeded.
ControlAnswer AskControl(const ControlContext &ctx, const std::string &command,
                         const std::vector<std::string> &positional, const Query &options,
                         const std::vector<std::string> &flags) {
  Json request = Json::object();
  request["action"] = command;
  if (!positional.empty()) {
    const std::optional<int32_t> job = JobNumberOf(positional.front());
    if (!job) return ControlAnswer{2, "bad number \"" + positional.front() + "\"", "", nullptr};
    request["job"] = *job;
  }
  if (const auto q = Value(options, "--queue")) {
    const std::optional<int32_t> queue = QueueNumberOf(*q);
    if (!queue) return ControlAnswer{2, "bad queue \"" + *q + "\"", "", nullptr};
    request["queue"] = *queue;
  }
  // Only "--all" changes the request; "--json" has no effect here, as the result is JSON anyway.
  for (const std::string &f : flags)
    if (f == "--all") request["all"] = true;
  const Json answer = RunControlRequest(ctx, request, dyxactions::Asker{"web"});
  const dyxactions::Result r = dyxactions::ResultOf(answer);
  ControlAnswer a;
  a.exit = r.Ok() ? 0 : 1;
  a.error = r.message;
  a.result = answer.contains("result") ? answer["result"] : Json(nullptr);
  while (!a.error.empty() && a.error.back() == '\n') a.error.pop_back();
  return a;
}

std::optional<int32_t> JobNumberOf(const std::string &text) {
  int32_t n = -1;
  // Digits only, because from_chars would accept a minus sign. With four digits at most the
  // conversion cannot overflow, so its error code needs no check. Leading zeros pass: "0012" is
  // 12.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  std::from_chars(text.data(), text.data() + text.size(), n);
  // DYX_MAX_JOBS itself is already out of range; 0 is a valid number.
  if (n < 0 || n >= DYX_MAX_JOBS) return std::nullopt;
  return n;
}

// Exactly one digit, so "10" and "01" are refused before the runtime is asked whether the queue
// exists.
std::optional<int32_t> QueueNumberOf(const std::string &text) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '9') return std::nullopt;
  const int32_t q = text[0] - '0';
  if (DYXIsValidQueue(q) != 1) return std::nullopt;
  return q;
}

// Returns the reason a query is bad, or nothing when it is good; an empty allowed list therefore
// refuses any parameter. Each name is compared with those before it: in "queue=1&queue=2" the
// second matches the first and is reported as given twice. Value can then return the first match
// without hiding another.
std::optional<std::string> BadQuery(const Query &query, const std::vector<std::string> &allowed) {
  for (size_t i = 0; i < query.size(); ++i) {
    bool known = false;
    for (const std::string &a : allowed) known = known || query[i].first == a;
    if (!known) return "unknown query parameter \"" + query[i].first + "\"";
    for (size_t k = 0; k < i; ++k)
      if (query[k].first == query[i].first)
        return "query parameter \"" + query[i].first + "\" twice";
  }
  return std::nullopt;
}

HttpResponse JsonResponse(unsigned status, const Json &doc) {
  return {status, "application/json; charset=utf-8", dyxviews::JsonText(doc), {}};
}

HttpResponse JsonError(unsigned status, const std::string &message) {
  Json doc = Json::object();
  // Messages can quote text from the request, so they go through Utf8Text before entering the
  // document.
  doc["error"] = dyxviews::Utf8Text(message);
  return JsonResponse(status, doc);
}

HttpResponse ApiResponse(const WebContext &web, const HttpRequest &request) {
  const std::string &path = request.path;
  if (path.rfind(kJobsPrefix, 0) == 0) {
    const std::string rest = path.substr(std::string(kJobsPrefix).size());
    const size_t slash = rest.find('/');
    // Without a slash the position is npos and substr takes the whole rest. "12/hold" splits into
    // job 12 and action "hold"; "12/hold/x" yields the action "hold/x", which is refused below.
    const std::optional<int32_t> job = JobNumberOf(rest.substr(0, slash));
    if (slash != std::string::npos) {
      const std::string action = rest.substr(slash + 1);
      if (action != "hold" && action != "release" && action != "cancel" && action != "move" &&
          action != "reprint")
        return JsonError(404, "no such action");
      if (!job) {
        // The method is checked before the bad number is reported, so a GET on an action path gets
        // 405 whether or not the number is valid.
        if (request.method != "POST") return MethodNotAllowed("POST");
        return JsonError(404, "no such job");
      }
      return Action(web, request, *job, action);
    }
    if (request.method != "GET" && request.method != "HEAD") return MethodNotAllowed("GET, HEAD");
    if (!job) return JsonError(404, "no such job");
    if (auto bad = BadQuery(request.query, {})) return JsonError(400, *bad);
    return JobAnswer(web, *job);
  }
  if (path.rfind(kPrinterPrefix, 0) == 0) {
    const std::string action = path.substr(std::string(kPrinterPrefix).size());
    if (!dyxactions::IsPrinterAction(action)) return JsonError(404, "no such action");
    return PrinterAction(web, request, action);
  }
  if (path == "/api/joblist") return JobListAnswer(web, request);
  if (path == "/api/history") {
    if (request.method != "GET" && request.method != "HEAD") return MethodNotAllowed("GET, HEAD");
    if (auto bad = BadQuery(request.query, {})) return JsonError(400, *bad);
    return JsonResponse(200, HistoryObject(web.history(), kHistoryShown));
  }
  struct Route {
    const char *path;
    const char *command;
    std::vector<std::string> flags;
  };
  // "/api/jobs" has no trailing slash, so it does not match the job prefix above and reaches this
  // table. The store is the same list command with "--all".
  static const Route routes[] = {{"/api/jobs", "list", {"--json"}},
                                 {"/api/store", "list", {"--all", "--json"}},
                                 {"/api/queues", "queues", {"--json"}},
                                 {"/api/pipeline", "status", {"--json"}}};
  for (const Route &r : routes) {
    if (path != r.path) continue;
    if (request.method != "GET" && request.method != "HEAD") return MethodNotAllowed("GET, HEAD");
    const bool filtered = std::string(r.path) == "/api/jobs";
    if (auto bad = BadQuery(request.query, filtered ? std::vector<std::string>{"queue"}
                                                    : std::vector<std::string>{}))
      return JsonError(400, *bad);
    Query options;
    // Only "/api/jobs" can still have a queue here, since BadQuery refused it for the other
    // routes. An empty "queue=" is an error, unlike in the job list, where it means every queue.
    if (const auto q = Value(request.query, "queue")) {
      if (!QueueNumberOf(*q)) return JsonError(400, "bad queue \"" + *q + "\" (a valid queue)");
      options.emplace_back("--queue", *q);
    }
    // The client's input has been checked by now, so a failure is reported as 500 and not judged
    // by its message.
    return Answered(AskControl(web.control, r.command, {}, options, r.flags), 500);
  }
  return JsonError(404, "no such resource");
}

}  // namespace dyxd
