// The status page's JSON: GET /api/jobs[?queue=Q], /api/store, /api/queues,
// /api/pipeline and /api/jobs/N answer the objects that dyxq --json prints
// (list, list --all, queues, status, show), asked of the same control
// views that answer dyxq; POST /api/jobs/N/hold|release|cancel|reprint and
// /api/jobs/N/move?queue=Q run the same job actions as dyxq hold, release,
// rm, reprint and move, with the token. A job's object carries "actions":
// those its state allows. GET /api/joblist answers the rows of the page's
// job list (filtered, sorted, one page); POST /api/printer/pause|resume|
// reject|accept switch the printer, with the token; GET /api/history the
// finished jobs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/job_views.h"
#include "server/control/control_commands.h"
#include "server/web/http_server.h"
#include "server/web/web_history.h"
#include "server/web/web_token.h"

namespace dyxd {

struct WebContext {
  const ControlContext &control;
  const WebToken &token;
  bool readonly;
  // The finished jobs, newest first; none without a printer's history.
  std::function<std::vector<EndedJob>()> history = [] { return std::vector<EndedJob>(); };
};

constexpr size_t kHistoryShown = 200;  // the newest finished jobs the page shows
// The show object of the job in print that `status` (the status object)
// names, or null.
dyxviews::Json JobInPrint(const WebContext &web, const dyxviews::Json &status);

// The finished jobs as JSON: {"jobs": [...], "total": N}, the newest `limit`.
dyxviews::Json HistoryObject(const std::vector<EndedJob> &ended, size_t limit);

// A control command's answer: `result` when `exit` is 0, else `error`.
struct ControlAnswer {
  int exit = 0;
  std::string error;
  std::string out;
  dyxviews::Json result;
};
ControlAnswer AskControl(const ControlContext &ctx, const std::string &command,
                         const std::vector<std::string> &positional,
                         const std::vector<std::pair<std::string, std::string>> &options = {},
                         const std::vector<std::string> &flags = {});

// A job number as a URL gives it: digits only, 0..9999; nothing otherwise.
std::optional<int32_t> JobNumberOf(const std::string &text);
// A queue number as a query gives it, of a valid queue; nothing otherwise.
std::optional<int32_t> QueueNumberOf(const std::string &text);

// A query of at most the named keys, each once; the reason otherwise.
std::optional<std::string> BadQuery(const std::vector<std::pair<std::string, std::string>> &query,
                                    const std::vector<std::string> &allowed);

// Answers a request whose path begins with /api/.
HttpResponse ApiResponse(const WebContext &web, const HttpRequest &request);

HttpResponse JsonResponse(unsigned status, const dyxviews::Json &doc);
HttpResponse JsonError(unsigned status, const std::string &message);

}  // namespace dyxd
