// What dyxq asks of dyxd on the control socket. A request is one JSON object
// that names an action with its typed arguments: the job actions of
// common/action_requests.h, or one of the views
//   {"action": "list", "queue": 1 | null, "all": false}
//   {"action": "queues"}   {"action": "show", "job": 3}   {"action": "status"}
//     (status also gives the printer: idle, printing or stopped, the job in
//     print with its progress, and whether new jobs are accepted)
//   {"action": "pipeline", "steps": [{"code": 1, "key": 5, "job": 3}]}
// The answer is the action's result object; a view's carries its object as
// "result" (what dyxq's --json prints).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/job_actions.h"
#include "common/job_views.h"
#include "server/job_intake.h"
#include "server/monitor_link.h"
#include "server/print_pipeline.h"

namespace dyxd {

// The job actions on dyxd's root: its pipeline stops what it prints, its
// free-space rule bounds a new job, and every change is logged with who asked.
class PipelineHost : public dyxactions::ActionHost {
 public:
  PipelineHost(PrintPipeline &pipeline, const SpaceRule &space)
      : pipeline_(pipeline), space_(space) {}
  bool UnlessInPrint(int32_t job, const std::function<void()> &change) override;
  // The job in print is told to stop and waited for (bounded) until the
  // pipeline has destroyed it; a second cancel meanwhile finds no such job.
  int32_t Cancel(int32_t job, bool &wasPrinting) override;
  void Wake() override;
  bool RoomFor(int64_t bytes) override;
  void Changed(const std::string &action, const dyxactions::Asker &asker,
               const dyxactions::Result &result) override;
  // The pipeline's pause and the receivers' intake.
  bool HasPrinter() const override { return true; }
  bool SetPaused(bool paused) override;
  bool SetRejecting(bool rejecting) override;
  bool Rejecting() const override;

 private:
  PrintPipeline &pipeline_;
  const SpaceRule &space_;
  std::mutex mutex_;
  std::set<int32_t> cancelling_;  // jobs in print told to stop
};

struct ControlContext {
  std::string root;
  PrintPipeline &pipeline;
  const MonitorLink &monitor;
  const SpaceRule &space;
  const std::map<std::string, int32_t> &lpdQueues;  // the LPD queue names served, and their queues
  // One for every front end of this root, so a cancel under way is known to all.
  std::shared_ptr<PipelineHost> actions = std::make_shared<PipelineHost>(pipeline, space);
};

std::string HandleControlRequest(const ControlContext &ctx, const std::string &line);
// The same for a request already parsed, asked by `asker`: the answer object.
dyxviews::Json RunControlRequest(const ControlContext &ctx, const dyxviews::Json &request,
                                 const dyxactions::Asker &asker);

}  // namespace dyxd
