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
  json.Key("root");
  json.String(root);
  json.Key("queues");
  json.BeginArray();
  for (const QueueListing &l : listings) {
    json.BeginObject();
    json.Key("queue");
    json.Number(l.queue);
    json.Key("type");
    json.String(QueueTypeName(DYXGetQueueType(l.queue)));
    json.Key("jobs");
    json.BeginArray();
    for (const Entry &e : l.entries) {
      json.BeginObject();
      json.Key("queue");
      json.Number(l.queue);
      json.Key("position");
      json.Number(e.rank);
      json.Key("job");
      json.Number(e.job);
      json.Key("state");
      json.String(e.state < 0 ? "?" : StateName(e.state));
      json.Key("name");
      json.String(e.name);
      json.Key("size");
      json.Number(e.size);
      json.EndObject();
    }
    json.EndArray();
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
