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

struct Entry {
  int32_t rank;
  int32_t job;
  int32_t state;  // -1 when the record cannot be read
  std::string name;
  int64_t size;
};

struct QueueListing {
  int32_t queue;
  std::vector<Entry> entries;
};

std::vector<QueueListing> Collect(const std::vector<int32_t> &queues) {
  std::vector<QueueListing> listings;
  for (const int32_t q : queues) {
    QueueListing listing{q, {}};
    int32_t rank = 0;
    for (const int32_t job : QueueJobs(q)) {
      DYXJobRecord record{};
      Entry e{++rank, job, -1, {}, 0};
      if (DYXReadJobRecord(job, &record) == 0) {
        e.state = record.JobState;
        e.name = FieldText(record.UserDescriptor, sizeof record.UserDescriptor);
        e.size = record.JobSize64;
      }
      listing.entries.push_back(e);
    }
    listings.push_back(std::move(listing));
  }
  return listings;
}

std::string EntriesWord(size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

std::string ListingJson(const std::string &root, const std::vector<QueueListing> &listings) {
  JsonWriter json;
  json.BeginObject();
  json.Member("root", root);
  json.Key("queues");
  json.BeginArray();
  for (const QueueListing &l : listings) {
    json.BeginObject();
    json.Member("queue", l.queue);
    json.Member("type", QueueTypeName(DYXGetQueueType(l.queue)));
    json.Key("jobs");
    json.BeginArray();
    for (const Entry &e : l.entries) {
      json.BeginObject();
      json.Member("queue", l.queue);
      json.Member("position", e.rank);
      json.Member("job", e.job);
      json.Member("state", e.state < 0 ? "?" : StateName(e.state));
      json.Member("name", e.name);
      json.Member("size", e.size);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

// A job of the store, whatever its state.
struct StoreEntry {
  int32_t job;
  int32_t state;
  int32_t queue;
  std::string name;
  int64_t size;
  int32_t printTime;  // 0 when none
};

// Every job in use (whose record names `queue`, when given), in job-number
// order. The store ends at the first number without a record.
std::vector<StoreEntry> CollectStore(const std::optional<int32_t> &queue) {
  std::vector<StoreEntry> entries;
  DYXJobRecord r{};
  for (int32_t job = 0; job < DYX_MAX_JOBS && DYXReadJobRecord(job, &r) == 0; ++job) {
    if (r.JobState == DYX_STATE_UNUSED) continue;
    if (queue && r.QueueNumber != *queue) continue;
    entries.push_back({job, r.JobState, r.QueueNumber,
                       FieldText(r.UserDescriptor, sizeof r.UserDescriptor), r.JobSize64,
                       r.jobPrintTime > 0 ? r.jobPrintTime : 0});
  }
  return entries;
}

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

std::string StoreJson(const std::string &root, const std::vector<StoreEntry> &entries,
                      const std::optional<int32_t> &queue) {
  JsonWriter json;
  json.BeginObject();
  json.Member("root", root);
  json.MemberOrNull("queue", queue.has_value(), queue.value_or(-1));
  json.Key("jobs");
  json.BeginArray();
  for (const StoreEntry &e : entries) {
    json.BeginObject();
    json.Member("job", e.job);
    json.Member("state", StateName(e.state));
    json.Member("state_code", e.state);
    json.Member("queue", e.queue);
    json.Member("name", e.name);
    json.Member("size", e.size);
    json.MemberOrNull("print_time", e.printTime > 0, e.printTime);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

}  // namespace

std::string ListingText(const std::vector<int32_t> &queues, bool skipEmpty) {
  std::string out;
  std::vector<int32_t> empty;  // the queues left out, with skipEmpty
  for (const QueueListing &l : Collect(queues)) {
    if (l.entries.empty()) {
      if (skipEmpty) empty.push_back(l.queue);
      else out += QueueLabel(l.queue) + ": no entries\n";
      continue;
    }
    out += QueueLabel(l.queue) + ": " + EntriesWord(l.entries.size()) + "\n";
    Table table({"Queue", "Rank", "Job", "State", "Size", "Name"},
                {true, true, true, false, true, false});
    for (const Entry &e : l.entries) {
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
    const std::vector<StoreEntry> entries = CollectStore(only);
    const std::string text =
        args.Has("--json") ? StoreJson(ctx.root, entries, only) : StoreText(entries, only);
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
    std::fputs(ListingJson(ctx.root, Collect(queues)).c_str(), stdout);
  } else {
    std::fputs(ListingText(queues, false).c_str(), stdout);
  }
  return 0;
}

}  // namespace dyxq
