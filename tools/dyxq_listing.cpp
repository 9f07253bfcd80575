// dyxq list: the jobs of the queues, in the manner of lpq.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dyx/dyx.h"
#include "tools/dyxq.h"

namespace dyxq {
namespace {

using dyxviews::CollectQueues;
using dyxviews::CollectStore;
using dyxviews::QueueEntry;
using dyxviews::QueueListing;
using dyxviews::StoreEntry;

std::string EntriesWord(size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

std::string StoreText(const std::vector<StoreEntry> &entries, const std::optional<int32_t> &queue) {
  const std::string where =
      (queue ? " of queue " + std::to_string(*queue) : std::string()) + " in the store\n";
  if (entries.empty()) return "no jobs" + where;
  bool anyTime = false;
  for (const StoreEntry &e : entries) anyTime = anyTime || e.printTime > 0;
  std::vector<std::string> header = {"Job", "State", "Queue", "Size"};
  std::vector<bool> right = {true, false, true, true};
  if (anyTime) {
    header.push_back("Print time");
    right.push_back(false);
  }
  header.push_back("Name");
  right.push_back(false);
  Table table(header, right);
  for (const StoreEntry &e : entries) {
    std::vector<std::string> row = {std::to_string(e.job), StateName(e.state),
                                    std::to_string(e.queue), std::to_string(e.size)};
    if (anyTime) row.push_back(e.printTime > 0 ? FormatTime(e.printTime) : "-");
    row.push_back(Printable(e.name));
    table.Add(row);
  }
  const size_t n = entries.size();
  return std::to_string(n) + (n == 1 ? " job" : " jobs") + where + table.Render("  ");
}

}  // namespace

std::string ListingText(const std::vector<int32_t> &queues, bool skipEmpty) {
  std::string out;
  std::vector<int32_t> empty;  // the queues left out, with skipEmpty
  for (const QueueListing &l : CollectQueues(queues)) {
    if (l.entries.empty()) {
      if (skipEmpty) empty.push_back(l.queue);
      else out += QueueLabel(l.queue) + ": no entries\n";
      continue;
    }
    out += QueueLabel(l.queue) + ": " + EntriesWord(l.entries.size()) + "\n";
    Table table({"Queue", "Rank", "Job", "State", "Size", "Name"},
                {true, true, true, false, true, false});
    for (const QueueEntry &e : l.entries) {
      table.Add({std::to_string(l.queue), std::to_string(e.rank), std::to_string(e.job),
                 e.state < 0 ? "(unreadable)" : StateName(e.state), std::to_string(e.size),
                 Printable(e.name)});
    }
    out += table.Render("  ");
  }
  if (!empty.empty()) {
    out += empty.size() == 1 ? "no entries in queue " : "no entries in queues ";
    for (size_t i = 0; i < empty.size(); ++i) out += (i ? ", " : "") + std::to_string(empty[i]);
    out += "\n";
  }
  return out;
}

int RunList(const Context &ctx, const Args &args) {
  const std::optional<int32_t> only = NumberOption(args, "--queue");
  Library library;
  if (args.Has("--all")) {
    if (only) RequireValidQueue(*only);
    const std::string text = args.Has("--json") ? JsonText(dyxviews::StoreObject(ctx.root, only))
                                                : StoreText(CollectStore(only), only);
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::vector<int32_t> queues;
  if (only) {
    RequireValidQueue(*only);
    queues.push_back(*only);
  } else {
    queues = ValidQueues();
  }
  if (args.Has("--json")) {
    std::fputs(JsonText(dyxviews::ListingObject(ctx.root, queues)).c_str(), stdout);
  } else {
    std::fputs(ListingText(queues, false).c_str(), stdout);
  }
  return 0;
}

}  // namespace dyxq
