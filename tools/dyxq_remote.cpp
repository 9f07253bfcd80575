// dyxq on a root that dyxd serves: the command goes to dyxd's control socket
// as one JSON object, and dyxd's answer is printed as the command's own.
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
const std::set<std::string> kServed = {"list", "queues", "show", "status",  "pipeline", "submit",
                                       "rm",   "move",   "hold", "release", "set"};

class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}
  ~Channel() { close(fd_); }
  Channel(const Channel &) = delete;
  Channel &operator=(const Channel &) = delete;

  Json Ask(const Json &request) const {
    if (!dyxviews::SendLine(fd_, request.dump()))
      Fail("cannot send the command to dyxd: " + std::string(std::strerror(errno)));
    const std::optional<std::string> line =
        dyxviews::ReadLine(fd_, dyxviews::kMaxReply, kReplyTimeoutMs);
    if (!line) Fail("dyxd did not answer");
    Json reply = Json::parse(*line, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) Fail("dyxd's answer is not a JSON object");
    return reply;
  }

 private:
  int fd_;
};

Json RequestOf(const std::string &command, const Args &args) {
  Json request = Json::object();
  request["command"] = command;
  request["positional"] = args.positional;
  request["options"] = args.values;
  request["flags"] = std::vector<std::string>(args.flags.begin(), args.flags.end());
  return request;
}

// What dyxq checks and resolves itself before dyxd does the work: files are
// read by dyxd (of the same user), so they go as absolute paths; times go as
// seconds of the clock.
void PrepareSubmit(Args &args) {
  if (args.positional.size() > 1000) Fail("too many files: a job holds at most 1000 sub-files");
  for (std::string &file : args.positional) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec) Fail("cannot read " + file + ": " + ec.message());
    if (fs::is_directory(status)) Fail("cannot read " + file + ": a directory");
    if (access(file.c_str(), R_OK) != 0) Fail("cannot read " + file + ": " + std::strerror(errno));
    file = fs::absolute(file, ec).string();
  }
  const std::string document = fs::path(args.positional.front()).filename().string();
  args.values["--document"] = document;
  if (!args.values.count("--name")) args.values["--name"] = document;
  if (const auto at = args.Value("--at"))
    args.values["--at"] = std::to_string(ParsePrintTime(*at, false));
}

void PrepareSet(Args &args) {
  const std::string &field = args.positional[1];
  std::string &value = args.positional[2];
  if (field == "pages") {
    if (ParseNumber(value) < 0) UsageError("pages must be 0 or more, not " + value);
  } else if (field == "mode") {
    const int32_t named = dyxviews::ModeByName(value);
    value = std::to_string(named >= 0 ? named : ParseNumber(value));
  } else if (field == "printtime") {
    value = std::to_string(ParsePrintTime(value, true));
  }
}

void PreparePipeline(Args &args) {
  if (args.positional.size() % 3 != 0) UsageError("CODE KEY JOB come in threes");
  for (size_t i = 0; i < args.positional.size(); i += 3)
    args.positional[i] = std::to_string(ParseUpdateCode(args.positional[i]));
}

// Prints dyxd's answer as the command's own output; its exit status.
int Print(const std::string &command, const Args &args, const Json &reply) {
  const int exit = reply.value("exit", kExitFailure);
  const std::string out = reply.value("out", "");
  const std::string error = reply.value("error", "");
  std::fputs(out.c_str(), stdout);
  if (exit != 0 || !error.empty()) {
    std::fflush(stdout);
    std::string text = error.empty() ? "dyxd refused the command" : error;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // One "dyxq: " line per line of dyxd's message.
    size_t at = 0;
    while (at <= text.size()) {
      const size_t end = text.find('\n', at);
      std::fprintf(stderr, "dyxq: %s\n", text.substr(at, end - at).c_str());
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // A success with a warning goes on to print its result.
    if (exit != 0) return exit;
  }
  const Json &result = reply["result"];
  if (result.is_null()) return 0;
  if (args.Has("--json")) {
    std::fputs(JsonText(result).c_str(), stdout);
    return 0;
  }
  std::fputs(ObjectText(command, args, result).c_str(), stdout);
  return 0;
}

}  // namespace

void BeginWatchFrame(bool first) {
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\033[H\033[2J", stdout);  // home and clear: the frame replaces the last
  } else if (!first) {
    std::fputs("\n", stdout);
  }
}

std::optional<int> RunOnServer(const Context &ctx, const std::string &command, const Args &args) {
  if (!kServed.count(command) && !kRootOnly.count(command)) return std::nullopt;
  const int fd = dyxviews::ConnectControl(ctx.root);
  if (fd < 0) return std::nullopt;
  const Channel channel(fd);
  if (kRootOnly.count(command))
    Fail("dyxd serves this root (" + dyxviews::ControlSocketPath(ctx.root) + "); " + command +
         " needs the root itself: stop dyxd first");
  Args sent = args;
  if (command == "submit") PrepareSubmit(sent);
  if (command == "set") PrepareSet(sent);
  if (command == "pipeline") PreparePipeline(sent);
  sent.flags.erase("--watch");
  const Json request = RequestOf(command, sent);
  if (command == "status" && args.Has("--watch")) {
    for (bool first = true;; first = false) {
      const Json reply = channel.Ask(request);
      BeginWatchFrame(first);
      if (const int exit = Print(command, args, reply); exit != 0) return exit;
      std::fflush(stdout);
      sleep(kWatchSeconds);
    }
  }
  return Print(command, args, channel.Ask(request));
}

}  // namespace dyxq
