// dyxq on a root that dyxd serves: the command goes to dyxd's control socket
// as one typed request (an action or a view), and dyxd's answer is printed as
// the command's own.
// dyxd runs when its socket in the root accepts a connection; a socket left
// by a dyxd that was killed refuses it, and dyxq then works on the root itself.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/action_requests.h"
#include "common/control_channel.h"
#include "dyx/runtime.h"
#include "tools/dyxq.h"
#include "tools/dyxq_object_text.h"

namespace fs = std::filesystem;

namespace dyxq {
namespace {

constexpr int kReplyTimeoutMs = 120000;  // a submit of large files takes its time

// Commands that need the root itself: they fail at once instead of waiting
// for the lock that dyxd holds for as long as it runs.
const std::set<std::string> kRootOnly = {"export", "import", "clear"};
const std::set<std::string> kViews = {"list", "queues", "show", "status", "pipeline"};
const std::set<std::string> kActions = {"submit",  "rm",    "move",   "hold",   "release", "set",
                                        "reprint", "pause", "resume", "reject", "accept"};

// The view's request: its typed arguments from the command line.
Json ViewRequest(const std::string &command, const Args &args) {
  Json request = Json::object();
  request["action"] = command;
  if (command == "list") {
    const std::optional<int32_t> queue = NumberOption(args, "--queue");
    request["queue"] = queue ? Json(*queue) : Json(nullptr);
    request["all"] = args.Has("--all");
  } else if (command == "show") {
    if (args.Has("--json") && args.Has("--xml")) UsageError("--json and --xml do not go together");
    if (args.Has("--xml")) Fail("show --xml is not available while dyxd serves the root");
    request["job"] = ParseNumber(args.positional[0], "JOB");
  } else if (command == "pipeline") {
    if (args.positional.size() % 3 != 0) UsageError("CODE KEY JOB come in threes");
    Json steps = Json::array();
    for (size_t i = 0; i < args.positional.size(); i += 3) {
      Json step = Json::object();
      step["code"] = ParseUpdateCode(args.positional[i]);
      step["key"] = ParseNumber(args.positional[i + 1], "KEY");
      step["job"] = ParseNumber(args.positional[i + 2], "JOB");
      steps.push_back(std::move(step));
    }
    request["steps"] = std::move(steps);
  }
  return request;
}

// Prints dyxd's answer to a view as the command's own output; its exit status.
int Print(const std::string &command, const Args &args, const Json &reply) {
  const dyxactions::Result r = dyxactions::ResultOf(reply);
  if (!r.Ok()) {
    std::fflush(stdout);
    std::fprintf(stderr, "dyxq: %s\n", r.message.empty() ? "dyxd refused the command"
                                                         : r.message.c_str());
    return kExitFailure;
  }
  const Json &result = reply.contains("result") ? reply["result"] : Json(nullptr);
  if (result.is_null()) return 0;
  if (args.Has("--json")) {
    std::fputs(JsonText(result).c_str(), stdout);
    return 0;
  }
  std::fputs(ObjectText(command, args, result).c_str(), stdout);
  return 0;
}

}  // namespace

ServerChannel::~ServerChannel() {
  close(fd_);
}

Json ServerChannel::Ask(const Json &request) const {
  if (!dyxviews::SendLine(fd_, request.dump(-1, ' ', false, Json::error_handler_t::replace)))
    Fail("cannot send the command to dyxd: " + std::string(std::strerror(errno)));
  const std::optional<std::string> line =
      dyxviews::ReadLine(fd_, dyxviews::kMaxReply, kReplyTimeoutMs);
  if (!line) Fail("dyxd did not answer");
  Json reply = Json::parse(*line, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) Fail("dyxd's answer is not a JSON object");
  return reply;
}

std::shared_ptr<ServerChannel> ConnectServer(const std::string &root, const std::string &command) {
  if (!kViews.count(command) && !kActions.count(command) && !kRootOnly.count(command))
    return nullptr;
  const int fd = dyxviews::ConnectControl(root);
  if (fd < 0) return nullptr;
  auto channel = std::make_shared<ServerChannel>(fd);
  if (kRootOnly.count(command))
    Fail("dyxd serves this root (" + dyxviews::ControlSocketPath(root) + "); " + command +
         " needs the root itself: stop dyxd first");
  return channel;
}

void BeginWatchFrame(bool first) {
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\033[H\033[2J", stdout);  // home and clear: the frame replaces the last
  } else if (!first) {
    std::fputs("\n", stdout);
  }
}

std::optional<int> RunViewOnServer(const Context &ctx, const std::string &command,
                                   const Args &args) {
  if (!ctx.server || !kViews.count(command)) return std::nullopt;
  const Json request = ViewRequest(command, args);
  if (command == "status" && args.Has("--watch")) {
    for (bool first = true;; first = false) {
      const Json reply = ctx.server->Ask(request);
      BeginWatchFrame(first);
      if (const int exit = Print(command, args, reply); exit != 0) return exit;
      std::fflush(stdout);
      sleep(kWatchSeconds);
    }
  }
  return Print(command, args, ctx.server->Ask(request));
}

}  // namespace dyxq
