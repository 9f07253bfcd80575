// The status page's routes: the pages (/, /queues, /pipeline, /jobs/N), the
// page's files (/static/NAME, from the allow-list only) and /api/. GET and
// HEAD read; only the actions' POST changes anything.
#pragma once

#include "server/web/http_server.h"
#include "server/web/static_files.h"
#include "server/web/web_api.h"

namespace dyxd {

HttpResponse StatusPageResponse(const WebContext &web, const StaticFiles &files,
                                const HttpRequest &request);

}  // namespace dyxd
