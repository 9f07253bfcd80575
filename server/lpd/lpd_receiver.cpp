// An LPD connection: its one command.
#include "server/lpd/lpd_receiver.h"

#include <vector>

#include "server/log.h"
#include "server/lpd/job_receipt.h"

namespace dyxd {
namespace {

// A longer line is answered with a refusal and never parsed.
constexpr size_t kMaxLine = 1024;  // a command line
// One byte of value 1: LPD takes a zero byte as acceptance and any other as refusal.
const std::string kNak(1, '\1');

enum : char { kPrintWaiting = 1, kReceiveJob = 2, kShortState = 3, kLongState = 4, kRemove = 5 };

}  // namespace

// An optional, so that queue number 0 stays distinct from a name that is not mapped.
std::optional<int32_t> LpdQueue(const Settings &settings, const std::string &name) {
  const auto it = settings.lpdQueues.find(name);
  if (it == settings.lpdQueues.end()) return std::nullopt;
  return it->second;
}

// Runs of blanks count as one separator and leave no empty words: " lp  root 12" gives "lp",
// "root", "12", and blank text gives an empty list.
std::vector<std::string> Operands(const std::string &text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    const size_t end = text.find_first_of(" \t", start);
    words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    at = end == std::string::npos ? text.size() : end;
  }
  return words;
}

void ServeLpdConnection(int fd, const std::string &peer, const std::string &peerAddress,
                        const LpdContext &ctx) {
  Connection conn(fd, ctx.settings.readTimeoutSeconds);
  const std::string who = "lpd " + peer;
  std::string line;
  const ReadResult r = conn.Line(line, kMaxLine);
  if (r != ReadResult::Ok) {
    if (r == ReadResult::TooLong) conn.Send(kNak);
    // A client that closes without sending a command is not logged; timeouts and other failures
    // are.
    if (r != ReadResult::End) Log(who + ": no command: " + ReadResultText(r));
    return;
  }
  if (line.empty()) {
    Log(who + ": empty command");
    return;
  }
  const char command = line[0];
  // The command byte is cut off first, so "\5lp root 12" leaves queue "lp" and then "root" and
  // "12" in rest.
  const std::vector<std::string> words = Operands(line.substr(1));
  if (words.empty()) {
    conn.Send(kNak);
    Log(who + ": command " + std::to_string(static_cast<unsigned char>(command)) +
        " without a queue name");
    return;
  }
  const std::string &queueName = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  switch (command) {
    case kPrintWaiting:
      // The wake concerns the whole pipeline: the queue name must be present but is not looked up,
      // and nothing is answered.
      ctx.pipeline.Wake();
      return;
    case kReceiveJob: {
      // Resolved here because ReceiveJob takes the number; the state and remove commands look the
      // name up themselves and answer an unknown one with text.
      const std::optional<int32_t> queue = LpdQueue(ctx.settings, queueName);
      if (!queue) {
        conn.Send(kNak);
        Log(who + ": receive job for unknown queue \"" + queueName + "\" refused");
        return;
      }
      ReceiveJob(conn, ctx, who, peerAddress, queueName, *queue);
      return;
    }
    case kShortState:
    case kLongState:
      SendQueueState(conn, ctx, queueName, rest, command == kLongState);
      return;
    case kRemove:
      if (rest.empty()) {
        Log(who + ": remove jobs without an agent refused");
        return;
      }
      // The first word after the queue is the agent; an empty remainder selects the job in print
      // or the first in line.
      RemoveJobs(conn, ctx, peer, peerAddress, queueName, rest[0],
                 std::vector<std::string>(rest.begin() + 1, rest.end()));
      return;
    default:
      conn.Send(kNak);
      Log(who + ": unknown command " + std::to_string(static_cast<unsigned char>(command)));
  }
}

}  // namespace dyxd
