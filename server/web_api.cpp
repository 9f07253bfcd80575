// The status page's JSON answers and actions.
#include "server/web_api.h"

#include <charconv>
#include <system_error>

#include "common/names.h"
#include "dyx/dyx.h"
#include "server/log.h"

namespace dyxd {
namespace {

using dyxviews::Json;
using Query = std::vector<std::pair<std::string, std::string>>;

// Answers the JSON side of the page. ApiResponse splits job paths from a table of fixed routes,
// checks method, number and query, and only then asks a control command. Reads go straight through
// Answered, while changes go through Action, which adds the read-only and token checks. Both reach
// the commands by AskControl, which packs the arguments into a JSON request and unpacks the reply.
// Errors leave as JSON objects too, with the reason under "error".
constexpr const char *kJobsPrefix = "/api/jobs/";

HttpResponse MethodNotAllowed(const char *allow) {
  HttpResponse r = JsonError(405, std::string("method not allowed (") + allow + ")");
  r.headers.emplace_back("Allow", allow);
  return r;
}

// Unlike an empty string, nullopt says that the key was absent, so ?queue= still reaches the queue
// check and is refused.
std::optional<std::string> Value(const Query &query, const std::string &key) {
  for (const auto &[k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

// Meant for failed answers only: exit 2 becomes 400, an unknown job 404, and other failures 409.
// An answer with exit 0 would also come out as 409.
unsigned StatusOf(const ControlAnswer &a) {
  if (a.exit == 2) return 400;
  if (a.error.rfind("no such job", 0) == 0) return 404;
  return 409;
}

// A `failure` of 0 means that the status is worked out from the answer; another value is used as
// it stands.
HttpResponse Answered(const ControlAnswer &a, unsigned failure) {
  if (a.exit != 0) return JsonError(failure == 0 ? StatusOf(a) : failure, a.error);
  return JsonResponse(200, a.result);
}

// POST /api/jobs/N/ACTION
HttpResponse Action(const WebContext &web, const HttpRequest &request, int32_t job,
                    const std::string &action) {
  if (request.method != "POST") return MethodNotAllowed("POST");
  // Read-only mode is tested before the token, so even the right token changes nothing there.
  if (web.readonly) return JsonError(403, "read-only");
  if (!request.token || !web.token.Matches(*request.token))
    return JsonError(403, "missing or wrong token (the X-Dyx-Token header)");
  const std::string n = std::to_string(job);
  // Only move takes a parameter; hold, release and cancel refuse any query.
  if (auto bad = BadQuery(request.query, action == "move" ? std::vector<std::string>{"queue"}
                                                          : std::vector<std::string>{}))
    return JsonError(400, *bad);
  // The job is looked up first, so an unknown one is a 404 before any action is tried. Every
  // failure of this show is answered as 404.
  const ControlAnswer before = AskControl(web.control, "show", {n}, {}, {"--json"});
  if (before.exit != 0) return JsonError(404, before.error);
  ControlAnswer done;
  if (action == "hold" || action == "release") {
    done = AskControl(web.control, action, {n});
  } else if (action == "cancel") {
    done = AskControl(web.control, "rm", {n});
  } else {  // move
    // This branch can assume move because ApiResponse lets only the four action names through. A
    // new action needs a branch of its own above.
    const std::optional<std::string> queue = Value(request.query, "queue");
    if (!queue || !QueueNumberOf(*queue))
      return JsonError(400, "move needs ?queue=Q, a valid queue");
    done = AskControl(web.control, "move", {n, *queue});
  }
  if (done.exit != 0) return JsonError(StatusOf(done), done.error);
  Log("http: job " + n + " " + (action == "cancel" ? "cancelled" : action + " done"));
  // After rm there is no job left to show, so cancel answers with a small object of its own.
  if (action == "cancel") {
    Json gone = Json::object();
    gone["job"] = job;
    gone["cancelled"] = true;
    return JsonResponse(200, gone);
  }
  // The job is asked for again, since `before` holds its state from before the action.
  return Answered(AskControl(web.control, "show", {n}, {}, {"--json"}), 0);
}

}  // namespace

ControlAnswer AskControl(const ControlContext &ctx, const std::string &command,
                         const std::vector<std::string> &positional, const Query &options,
                         const std::vector<std::string> &flags) {
  Json request = Json::object();
  request["command"] = command;
  request["positional"] = positional;
  Json o = Json::object();
  for (const auto &[k, v] : options) o[k] = v;
  request["options"] = o;
  request["flags"] = flags;
  const Json answer = RunControlRequest(ctx, request);
  ControlAnswer a;
  // A reply without an exit code counts as failed, so callers do not take its result for a good
  // one.
  a.exit = answer.value("exit", 1);
  a.error = answer.value("error", "");
  a.out = answer.value("out", "");
  a.result = answer.contains("result") ? answer["result"] : Json(nullptr);
  while (!a.error.empty() && a.error.back() == '\n') a.error.pop_back();
  return a;
}

std::optional<int32_t> JobNumberOf(const std::string &text) {
  int32_t n = -1;
  // Four digits at most keep the value within 9999, so the conversion cannot overflow. Leading
  // zeros are accepted: "0012" is job 12.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  std::from_chars(text.data(), text.data() + text.size(), n);
  if (n < 0 || n >= DYX_MAX_JOBS) return std::nullopt;
  return n;
}

std::optional<int32_t> QueueNumberOf(const std::string &text) {
  // The length test comes first so that text[0] exists. "10" and "" are refused here, and a single
  // digit must still pass DYXIsValidQueue.
  if (text.size() != 1 || text[0] < '0' || text[0] > '9') return std::nullopt;
  const int32_t q = text[0] - '0';
  if (DYXIsValidQueue(q) != 1) return std::nullopt;
  return q;
}

std::optional<std::string> BadQuery(const Query &query, const std::vector<std::string> &allowed) {
  for (size_t i = 0; i < query.size(); ++i) {
    bool known = false;
    for (const std::string &a : allowed) known = known || query[i].first == a;
    if (!known) return "unknown query parameter \"" + query[i].first + "\"";
    // Only earlier pairs are compared, so the second use of a key is the one reported:
    // queue=1&queue=2 fails at index 1.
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
  doc["error"] = dyxviews::Utf8Text(message);
  return JsonResponse(status, doc);
}

HttpResponse ApiResponse(const WebContext &web, const HttpRequest &request) {
  const std::string &path = request.path;
  if (path.rfind(kJobsPrefix, 0) == 0) {
    const std::string rest = path.substr(std::string(kJobsPrefix).size());
    const size_t slash = rest.find('/');
    // For "12/hold" the slash is at 2, giving job 12 and action "hold". Without a slash substr(0,
    // npos) takes the whole rest.
    const std::optional<int32_t> job = JobNumberOf(rest.substr(0, slash));
    if (slash != std::string::npos) {
      const std::string action = rest.substr(slash + 1);
      if (action != "hold" && action != "release" && action != "cancel" && action != "move")
        return JsonError(404, "no such action");
      if (!job) {
        // The method is judged before the number, so a GET on an action path gets 405 whether or
        // not the number is valid.
        if (request.method != "POST") return MethodNotAllowed("POST");
        return JsonError(404, "no such job");
      }
      return Action(web, request, *job, action);
    }
    if (request.method != "GET" && request.method != "HEAD") return MethodNotAllowed("GET, HEAD");
    if (!job) return JsonError(404, "no such job");
    if (auto bad = BadQuery(request.query, {})) return JsonError(400, *bad);
    return Answered(AskControl(web.control, "show", {std::to_string(*job)}, {}, {"--json"}), 0);
  }
  struct Route {
    const char *path;
    const char *command;
    std::vector<std::string> flags;
  };
  // Paths must match exactly. "/api/jobs/" with nothing after it never gets here: the prefix above
  // takes it and finds no job number.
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
    if (const auto q = Value(request.query, "queue")) {
      if (!QueueNumberOf(*q)) return JsonError(400, "bad queue \"" + *q + "\" (a valid queue)");
      options.emplace_back("--queue", *q);
    }
    // The request has passed its checks by now, so a failing command is reported as 500 whatever
    // its text says.
    return Answered(AskControl(web.control, r.command, {}, options, r.flags), 500);
  }
  return JsonError(404, "no such resource");
}

}  // namespace dyxd
