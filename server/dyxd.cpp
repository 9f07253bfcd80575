// dyxd: the print server's own small host of the queue manager. It owns one
// spool root, starts the job monitor as the server's task launcher does,
// keeps the library started (so the flush task and print-time alerts run),
// receives jobs, prints them, and serves dyxq on the control socket.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/control_channel.h"
#include "common/root_layout.h"
#include "common/spool_root.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "server/control/control_commands.h"
#include "server/control/control_server.h"
#include "server/durable_commit.h"
#include "server/job_intake.h"
#include "server/log.h"
#include "server/lpd/lpd_receiver.h"
#include "server/monitor_link.h"
#include "server/print_pipeline.h"
#include "server/printer_backend.h"
#include "server/raw/raw_receiver.h"
#include "server/receiver.h"
#include "server/settings.h"
#include "server/ipp/ipp_service.h"
#include "server/web/http_server.h"
#include "server/web/static_files.h"
#include "server/web/status_page.h"
#include "server/web/web_token.h"
#include "server/sockets.h"

namespace dyxd {
namespace {

constexpr int kExitFailure = 1, kExitUsage = 2;
constexpr int64_t kDefaultReserveKb = 4096;  // the library's own default of HIGHMINMEM

int Die(const std::string &message) {
  std::fflush(stdout);
  std::fprintf(stderr, "dyxd: %s\n", message.c_str());
  return kExitFailure;
}

// The start-up failure log of the library, in one line.
std::string FailureLog() {
  const S_FileHandle f = S_FileOpen("/scsi0/tmp/dyxfailed", S_FILE_READ);
  if (f == 0) return {};
  std::string text;
  char line[512];
  while (S_FileGets(f, line, sizeof line) != nullptr) text += line;
  S_FileClose(f);
  for (char &c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int64_t ReserveKb(const Settings &s) {
  if (s.reserveKb) return *s.reserveKb;
  int32_t value = 0;
  if (dictReadInt("KW9_SYSTEM", "HIGHMINMEM", &value) == 0 && value >= 0) return value;
  return kDefaultReserveKb;
}

int Serve(const Settings &settings) {
  std::string error;
  const std::optional<std::string> located = dyxviews::LocateRoot(settings.rootOption, error);
  if (!located) return Die(error);
  const std::string root = *located;
  // A missing or empty folder becomes a new root; one that holds anything
  // else is not ours to write into.
  const bool layOut = !dyxviews::RootInitialised(root);
  if (layOut && !dyxviews::NewRootFolder(root))
    return Die("root not initialised: " + root + " (run 'dyxq --root " + root + " init')");
  // The runtime fixes its root at its first use: before any library call.
  setenv("DYX_ROOT", root.c_str(), 1);
  if (layOut) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) return Die("cannot create root " + root + ": " + ec.message());
    if (!dyxviews::LayOutRoot(false, error)) return Die("cannot lay out root " + root + ": " + error);
    Log("root " + root + ": new spool root laid out, as 'dyxq init' does");
  }

  // Signals are taken by this thread alone, with sigwait, after the start.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (const int32_t rc = DYXInitialize(); rc != 0) {
    const std::string log = FailureLog();
    return Die("library start-up failed (" + std::to_string(rc) + ")" +
               (log.empty() ? std::string() : ": " + log));
  }
  Log("root " + root + ": library started");

  MonitorLink monitor;
  if (!monitor.Start()) return Die("cannot start the job monitor task");
  Log("job monitor started (task " + std::to_string(monitor.Task()) + ")");

  const SpaceRule space(ReserveKb(settings));
  const PrinterBackend backend(settings.outDir.value_or(root + "/out"), settings.printerCommand);
  // Before the leftovers of stopped prints go: a print that had landed is done.
  CompleteLandedPrints(backend);
  if (!const_cast<PrinterBackend &>(backend).Prepare(error)) return Die(error);
  PrintPipeline pipeline(settings.pace, monitor, backend);

  // Outlives every connection thread, which leaves it as its last act.
  ConnectionLimit limit(settings.maxConnections);
  // Each receiver has a budget of its own, so a client filling one shuts out
  // neither the other nor dyxq.
  const Budget budget{settings.maxConnections, PeerShare(settings),
                      std::chrono::seconds(settings.readTimeoutSeconds)};
  RaiseDescriptorLimit();
  // One host of the job actions for every front end, so a cancel under way is known to all.
  const auto actions = std::make_shared<PipelineHost>(pipeline, space);
  const LpdContext lpd{settings, space, pipeline, *actions};
  std::vector<std::unique_ptr<Receiver>> receivers;
  if (settings.raw.enabled) {
    receivers.push_back(std::make_unique<Receiver>(
        "raw", budget, [&settings, &space](int fd, const std::string &peer, const std::string &a) {
          ServeRawConnection(fd, peer, a, settings, space);
        }));
    if (!receivers.back()->Listen(settings.raw, error))
      return Die("cannot listen for raw jobs on " + settings.raw.address + ":" +
                 std::to_string(settings.raw.port) + ": " + error);
    std::printf("listening raw %s\n", receivers.back()->Bound().c_str());
  }
  if (settings.lpd.enabled) {
    receivers.push_back(std::make_unique<Receiver>(
        "lpd", budget, [&lpd](int fd, const std::string &peer, const std::string &a) {
          ServeLpdConnection(fd, peer, a, lpd);
        }));
    if (!receivers.back()->Listen(settings.lpd, error))
      return Die("cannot listen for LPD on " + settings.lpd.address + ":" +
                 std::to_string(settings.lpd.port) + ": " + error);
    std::printf("listening lpd %s\n", receivers.back()->Bound().c_str());
  }
  const std::map<std::string, int32_t> noLpd;
  const ControlContext control{root, pipeline, monitor, space,
                               settings.lpd.enabled ? settings.lpdQueues : noLpd, actions};
  ControlServer controlServer(
      limit, settings.readTimeoutSeconds,
      [&control](const std::string &line) { return HandleControlRequest(control, line); });
  if (!controlServer.Listen(dyxviews::ControlSocketPath(root), error))
    return Die("cannot make the control socket: " + error);

  // The status page: its files built in or read once, the token written before
  // it serves.
  StaticFiles webFiles;
  WebToken token;
  WebToken::RemoveFile(root);  // a token of an earlier start is void
  ipp::Service printer(settings, space, pipeline, *actions, token, root);
  const WebContext web{control, token, settings.readonly,
                       [&printer] { return EndedJobs(printer); }};
  HttpServer http(
      [&web, &webFiles](const HttpRequest &r) { return StatusPageResponse(web, webFiles, r); },
      settings.readTimeoutSeconds, [&printer](const HttpRequest &r) { return printer.Route(r); });
  http.AllowHosts(settings.httpHosts);
  if (settings.http.enabled) {
    if (!printer.Open(error)) return Die(error);
    if (!settings.webDir)
      webFiles.LoadBuiltIn();
    else if (!webFiles.Load(*settings.webDir, error))
      return Die(error);
    if (!settings.readonly && !token.Create(root, error)) return Die(error);
    if (!http.Start(settings.http, error)) {
      WebToken::RemoveFile(root);
      return Die("cannot serve the status page on " + settings.http.address + ":" +
                 std::to_string(settings.http.port) + ": " + error);
    }
    std::printf("listening http %s\n", http.Bound().c_str());
  }

  pipeline.Start();
  for (auto &r : receivers) r->Start();
  controlServer.Start();
  std::printf("ready\n");
  std::fflush(stdout);
  Log("ready: control socket " + dyxviews::ControlSocketPath(root) + ", output " +
      (settings.printerCommand.empty() ? settings.outDir.value_or(root + "/out")
                                       : "command " + settings.printerCommand));

  int signal = 0;
  sigwait(&stopSignals, &signal);
  Log(std::string("stopping (") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") + ")");
  RequestStop();
  http.Stop();
  printer.Stop();
  WebToken::RemoveFile(root);
  for (auto &r : receivers) r->Join();
  controlServer.Join();
  limit.WaitIdle();  // every connection has ended: its partial job is gone
  pipeline.Stop();
  DYXShutdown();
  Log("stopped: " + std::to_string(pipeline.Printed()) + " jobs printed, " +
      std::to_string(DurableCommit::Syncs()) + " group commits; changed records written");
  return 0;
}

}  // namespace
}  // namespace dyxd

int main(int argc, char **argv) {
  try {
    const dyxd::ParseResult parsed = dyxd::ParseSettings(argc, argv);
    if (parsed.exitNow) return *parsed.exitNow;
    return dyxd::Serve(parsed.settings);
  } catch (const dyxd::UsageError &e) {
    std::fprintf(stderr, "dyxd: %s\n", e.message.c_str());
    return dyxd::kExitUsage;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "dyxd: %s\n", e.what());
    return dyxd::kExitFailure;
  }
}
