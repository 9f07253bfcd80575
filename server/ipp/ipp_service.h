// dyxd as an IPP printer: requests POSTed to /ipp/print (the queue raw jobs
// go to) and /ipp/print/NAME (each name of the queue map) on the status
// page's listener. The HTTP server hands such a request's body to an
// exchange of this service as it arrives.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "server/web/http_server.h"
#include "server/ipp/ipp_created_jobs.h"
#include "server/ipp/ipp_job_ids.h"
#include "server/ipp/ipp_message.h"
#include "server/job_intake.h"
#include "common/job_actions.h"
#include "common/printer_media.h"
#include "server/print_pipeline.h"
#include "server/settings.h"
#include "server/web/web_token.h"

namespace dyxd::ipp {

class History;

// The printer an IPP URI names: one of the queue map's queues.
struct Printer {
  std::string name;    // "print", or the queue map's name
  std::string path;    // "/ipp/print" or "/ipp/print/NAME"
  int32_t queue = -1;  // the library's queue
};

class Service {
 public:
  Service(const Settings &settings, const SpaceRule &space, PrintPipeline &pipeline,
          dyxactions::ActionHost &actions, const WebToken &token, std::string root);
  ~Service();
  // Opens the job id table in the root.
  bool Open(std::string &error);

  // An exchange for a POST to /ipp/..., null for every other request.
  std::unique_ptr<BodyReceiver> Route(const HttpRequest &request);

  const Settings &settings() const { return settings_; }
  const SpaceRule &space() const { return space_; }
  PrintPipeline &pipeline() { return pipeline_; }
  // The job actions every front end shares (hold, release, cancel).
  dyxactions::ActionHost &actions() { return actions_; }
  JobIds &ids() { return ids_; }
  CreatedJobs &created() { return created_; }
  History &history() { return *history_; }
  // Stops the created jobs' timeout (those still waiting are destroyed) and
  // the history's worker.
  void Stop();
  const std::string &uuid() const { return uuid_; }
  // The configured printer's papers, read once when the service opens (a
  // new PPD takes a restart, as the library's paper table does); nothing
  // when there is no PPD or it cannot be used.
  const std::optional<dyxmedia::PrinterMedia> &media() const { return media_; }
  time_t started() const { return started_; }
  // The printer for a path, or nothing.
  std::optional<Printer> PrinterAt(const std::string &path) const;

 private:
  // The library's job events (under its lock): noted for the ids and the history.
  static void JobEvent(void *, int32_t eventClass, int32_t job, int32_t kind, int32_t);

  const Settings &settings_;
  const SpaceRule &space_;
  PrintPipeline &pipeline_;
  dyxactions::ActionHost &actions_;
  const WebToken &token_;
  std::string root_;
  std::string uuid_;
  std::optional<dyxmedia::PrinterMedia> media_;
  time_t started_;
  JobIds ids_;
  std::unique_ptr<History> history_;
  CreatedJobs created_;
};

}  // namespace dyxd::ipp
