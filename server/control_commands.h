// What dyxq asks of dyxd on the control socket. A request is one JSON object:
//   {"command": "list", "positional": ["..."], "options": {"--queue": "1"},
//    "flags": ["--all"]}
// (dyxq's own command line, its global options taken out); the answer is
//   {"exit": 0, "out": "text for standard output", "error": "one line",
//    "result": {the object that dyxq's --json prints, or null}}
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/job_views.h"
#include "server/job_intake.h"
#include "server/monitor_link.h"
#include "server/print_pipeline.h"

namespace dyxd {

struct ControlContext {
  std::string root;
  PrintPipeline &pipeline;
  const MonitorLink &monitor;
  const SpaceRule &space;
  const std::map<std::string, int32_t> &lpdQueues;  // the LPD queue names served, and their queues
};

std::string HandleControlRequest(const ControlContext &ctx, const std::string &line);
// The same for a request already parsed (the status page asks this way): the
// answer object.
dyxviews::Json RunControlRequest(const ControlContext &ctx, const dyxviews::Json &request);

}  // namespace dyxd
