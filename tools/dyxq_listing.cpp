// dyxq list: the jobs of the queues, in the manner of lpq; dyxq queues: the
// queues themselves.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dyx/dyx.h"
#include "tools/dyxq.h"
#include "tools/dyxq_object_text.h"

namespace dyxq {

// Prints the jobs of the queues, the jobs of the store, or the queues themselves. RunList and
// RunQueues open the Library, have a JSON object built, and print either that object or the text
// made from it. ListingText walks the queues once more through QueueJobs and drops the result.
std::string ListingText(const std::vector<int32_t> &queues, bool skipEmpty) {
  for (const int32_t q : queues) QueueJobs(q);  // warns of a broken list
  return ListingTextOf(dyxviews::ListingObject("", queues), skipEmpty);
}

int RunList(const Context &ctx, const Args &args) {
  const std::optional<int32_t> only = NumberOption(args, "--queue");
  Library library;
  if (args.Has("--all")) {
    if (only) RequireValidQueue(*only);
    const Json doc = dyxviews::StoreObject(ctx.root, only);
    std::fputs((args.Has("--json") ? JsonText(doc) : StoreTextOf(doc)).c_str(), stdout);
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
    // Every queue asked for by name is shown; of all of them, the empty ones
    // share one line.
    std::fputs(ListingText(queues, !only).c_str(), stdout);
  }
  return 0;
}

int RunQueues(const Context &ctx, const Args &args) {
  Library library;
  const Json doc = dyxviews::QueuesObject(ctx.root);
  std::fputs((args.Has("--json") ? JsonText(doc) : QueuesTextOf(doc)).c_str(), stdout);
  return 0;
}

}  // namespace dyxq
