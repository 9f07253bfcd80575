// LPD send queue state (what lpq shows) and remove jobs (what lprm asks).
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "common/job_info.h"
#include "common/names.h"
#include "common/queue_walk.h"
#include "dyx/dyx.h"
#include "server/log.h"
#include "server/lpd/lpd_receiver.h"

namespace dyxd {
namespace {

struct Listed {
  std::string rank;  // "active", "1st", "2nd", ...
  dyxviews::JobInfo info;
};

std::string Ordinal(int n) {
  const int tens = n % 100;
  const char *suffix = "th";
  if (tens < 11 || tens > 13) {
    if (n % 10 == 1)
      suffix = "st";
    else if (n % 10 == 2)
      suffix = "nd";
    else if (n % 10 == 3)
      suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

// Every text of a job reaches the peer's terminal as it is shown there.
std::string Owner(const dyxviews::JobInfo &info) {
  return info.submittedBy.empty() ? std::string("-") : dyxviews::TerminalText(info.submittedBy);
}

// The job in print (when it came from this queue), then the queue, head first.
std::vector<Listed> QueueEntries(const LpdContext &ctx, int32_t queue) {
  std::vector<Listed> entries;
  if (const auto active = ctx.pipeline.Active(); active && active->queue == queue) {
    dyxviews::JobInfo info;
    if (dyxviews::ReadJobInfo(active->job, info) == 0) entries.push_back({"active", info});
  }
  int rank = 0;
  for (const int32_t job : dyxviews::QueueJobs(queue)) {
    dyxviews::JobInfo info;
    if (dyxviews::ReadJobInfo(job, info) == 0) entries.push_back({Ordinal(++rank), info});
  }
  return entries;
}

std::optional<int32_t> JobNumber(const std::string &word) {
  int32_t n = -1;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n, 10);
  if (word.empty() || ec != std::errc() || end != word.data() + word.size() || n < 0)
    return std::nullopt;
  return n;
}

// An entry the list names: by job number or by user; an empty list names all.
bool Named(const Listed &e, const std::vector<std::string> &list) {
  if (list.empty()) return true;
  for (const std::string &word : list) {
    if (const auto n = JobNumber(word)) {
      if (*n == e.info.job) return true;
    } else if (word == e.info.submittedBy) {
      return true;
    }
  }
  return false;
}

std::string FileText(const dyxviews::JobInfo &info) {
  return info.document.empty() ? std::string("(standard input)")
                               : dyxviews::TerminalText(info.document);
}

// The sizes of the job's sub-files, in print order; -1 for one that cannot be read.
std::vector<int64_t> SubFileSizes(const dyxviews::JobInfo &info) {
  constexpr int32_t kMaxListed = 1000;  // a job holds at most this many
  std::vector<int64_t> sizes;
  for (int32_t i = 0; i < info.fileCount && i < kMaxListed; ++i) {
    int64_t size = -1;
    if (DYXFileHandle *h = DYXSubFileOpen(info.job, i, S_FILE_READ); h != nullptr) {
      size = DYXSubFileSize(h);
      DYXSubFileClose(h);
    }
    sizes.push_back(size);
  }
  return sizes;
}

// The source port of "127.0.0.1:721" or "[::1]:721"; -1 when there is none.
int PeerPort(const std::string &peer) {
  const size_t colon = peer.rfind(':');
  if (colon == std::string::npos) return -1;
  int port = -1;
  const char *from = peer.data() + colon + 1;
  const char *to = peer.data() + peer.size();
  const auto [end, ec] = std::from_chars(from, to, port, 10);
  return from == to || ec != std::errc() || end != to ? -1 : port;
}

bool Loopback(const std::string &address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

}  // namespace

void SendQueueState(Connection &conn, const LpdContext &ctx, const std::string &queueName,
                    const std::vector<std::string> &list, bool longForm) {
  const std::optional<int32_t> queue = LpdQueue(ctx.settings, queueName);
  if (!queue) {
    conn.Send("dyxd: unknown printer " + dyxviews::TerminalText(queueName) + "\n");
    return;
  }
  std::vector<Listed> entries;
  for (Listed &e : QueueEntries(ctx, *queue))
    if (Named(e, list)) entries.push_back(std::move(e));
  // A queue that does not print (hold, printed, error ...) says what it is;
  // one that prints says so only while its own job is in print.
  std::string out;
  if (DYXOkayToPrint(*queue) != 1) {
    const int32_t type = DYXGetQueueType(*queue);
    out = queueName + (type == DYX_QTYPE_HOLD ? " is held: its jobs print once released\n"
                                              : std::string(" does not print (a ") +
                                                    dyxviews::QueueTypeName(type) + " queue)\n");
  } else {
    const std::optional<ActiveJob> active = ctx.pipeline.Active();
    const bool printing = active && active->queue == *queue;
    out = queueName + " is ready" + (printing ? " and printing" : "") + "\n";
  }
  if (entries.empty()) {
    conn.Send(out + "no entries\n");
    return;
  }
  char line[512];
  if (!longForm) {
    out += "Rank   Owner      Job  Files                                 Total Size\n";
    for (const Listed &e : entries) {
      std::snprintf(line, sizeof line, "%-7s%-11.10s%-5d%-38.37s%lld bytes\n", e.rank.c_str(),
                    Owner(e.info).c_str(), static_cast<int>(e.info.job), FileText(e.info).c_str(),
                    static_cast<long long>(e.info.size));
      out += line;
    }
  } else {
    for (const Listed &e : entries) {
      std::snprintf(line, sizeof line, "\n%s: %-7s [job %03d%s]\n", Owner(e.info).c_str(),
                    e.rank.c_str(), static_cast<int>(e.info.job),
                    dyxviews::TerminalText(e.info.lpdhost).c_str());
      out += line;
      // Each file of the job: the record keeps the first file's name only, so
      // the others are named by their place in the job.
      const std::vector<int64_t> sizes = SubFileSizes(e.info);
      for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = i == 0 ? FileText(e.info) : "file " + std::to_string(i + 1);
        if (sizes[i] < 0)
          std::snprintf(line, sizeof line, "        %-32s (unreadable)\n", name.c_str());
        else
          std::snprintf(line, sizeof line, "        %-32s %lld bytes\n", name.c_str(),
                        static_cast<long long>(sizes[i]));
        out += line;
      }
    }
  }
  conn.Send(out);
}

void RemoveJobs(Connection &conn, const LpdContext &ctx, const std::string &peer,
                const std::string &peerAddress, const std::string &queueName,
                const std::string &agent, const std::vector<std::string> &list) {
  const std::string who = "lpd " + peer;
  const std::optional<int32_t> queue = LpdQueue(ctx.settings, queueName);
  if (!queue) {
    conn.Send("dyxd: unknown printer " + dyxviews::TerminalText(queueName) + "\n");
    return;
  }
  // The agent and user names are a client's word only when it sends from a
  // reserved port, which only root can bind; from any other port any local
  // user could name anyone.
  const int port = PeerPort(peer);
  if (!ctx.settings.lpdRemoveAnyPort && (port < 0 || port >= 1024)) {
    conn.Send("dyxd: Permission denied: remove requests are taken from a reserved port only\n");
    Log(who + ": remove request by " + dyxviews::TerminalText(agent) +
        " refused: not from a reserved port");
    return;
  }
  // Only the job's own user removes it, or root from this host: LPD has no
  // login, so a remote "root" is just a name.
  // "-all" is what lprm sends for root's "lprm -": every job.
  const bool everything = agent == "-all";
  const bool superuser = (agent == "root" || everything) && Loopback(peerAddress);
  std::vector<Listed> entries = QueueEntries(ctx, *queue);
  std::vector<Listed> targets;
  if (everything && superuser) {
    targets = entries;
  } else if (list.empty()) {
    // No list: the job printing now (or first in line), if it is the agent's.
    if (!entries.empty()) targets.push_back(entries.front());
  } else {
    for (Listed &e : entries)
      if (Named(e, list)) targets.push_back(std::move(e));
  }
  std::string out;
  for (const Listed &e : targets) {
    const std::string label = "job " + std::to_string(e.info.job);
    if (!(superuser || (!agent.empty() && agent == e.info.submittedBy))) {
      if (!list.empty()) out += label + ": Permission denied\n";
      Log(who + ": " + dyxviews::TerminalText(agent) + " may not remove " + label + " of " +
          Owner(e.info));
      continue;
    }
    // The action logs the removal with who asked.
    const dyxactions::Result r = dyxactions::Cancel(
        ctx.actions, dyxactions::Asker{"lpd " + peerAddress + " " + dyxviews::TerminalText(agent)},
        e.info.job);
    if (!r.Ok()) {
      out += label + ": cannot remove it\n";
      Log(who + ": cannot remove " + label + ": " + r.message);
      continue;
    }
    out += label + " (" + FileText(e.info) + ") dequeued\n";
  }
  conn.Send(out);
}

}  // namespace dyxd
