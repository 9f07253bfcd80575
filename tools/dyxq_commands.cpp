// dyxq show and clear.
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
namespace {

void PrintError(const std::string &message) {
  std::fflush(stdout);
  std::fprintf(stderr, "dyxq: %s\n", message.c_str());
}

}  // namespace

std::string PlaceText(const JobInfo &info) {
  std::string text = StateName(info.state);
  if (info.state == DYX_STATE_QUEUED) {
    text += " in " + QueueLabel(info.queue) + ", rank " + std::to_string(info.rank);
  } else {
    text += ", queue " + std::to_string(info.queue);
  }
  return text;
}

int RunShow(const Context &, const Args &args) {
  const int32_t job = ParseNumber(args.positional[0], "JOB");
  if (args.Has("--json") && args.Has("--xml")) UsageError("--json and --xml do not go together");
  Library library;
  const JobInfo info = ReadJob(job);
  if (args.Has("--xml")) {
    DYXJobRecord record{};
    if (const int32_t rc = DYXReadJobRecord(job, &record); rc != 0)
      Fail("cannot read job " + std::to_string(job) + ": " + CodeText(rc));
    // The library writes to the same standard output through its own calls:
    // what this process buffered goes first, and the document is out before
    // anything that follows.
    std::fflush(stdout);
    const int32_t rc = DYXRecordToFile("STDOUT", &record);
    std::fflush(stdout);
    if (rc != 0) Fail("cannot write the record of job " + std::to_string(job));
    return 0;
  }
  std::fputs((args.Has("--json") ? JsonText(dyxviews::JobObject(info)) : JobTextOf(dyxviews::JobObject(info))).c_str(), stdout);
  return 0;
}

int RunClear(const Context &, const Args &args) {
  const std::optional<int32_t> only = NumberOption(args, "--queue");
  Library library;
  std::vector<int32_t> queues;
  if (only) {
    RequireValidQueue(*only);
    queues.push_back(*only);
  } else {
    queues = ValidQueues();
  }
  // Every list is walked before anything is destroyed: a destruction may move
  // a job into another queue.
  std::vector<std::pair<int32_t, std::vector<int32_t>>> found;
  for (const int32_t q : queues) found.emplace_back(q, QueueJobs(q));

  bool allRemoved = true;
  size_t total = 0;
  for (const auto &[q, jobs] : found) {
    size_t removed = 0;
    for (const int32_t job : jobs) {
      if (const int32_t rc = DYXDestroyJob(job); rc != 0) {
        PrintError("cannot remove job " + std::to_string(job) + ": " + CodeText(rc));
        allRemoved = false;
      } else {
        ++removed;
      }
    }
    total += removed;
    if (only || !jobs.empty())
      std::printf("%s: %zu job%s removed\n", QueueLabel(q).c_str(), removed, removed == 1 ? "" : "s");
  }
  if (!only) std::printf("%zu job%s removed in all\n", total, total == 1 ? "" : "s");
  return allRemoved ? 0 : kExitFailure;
}

}  // namespace dyxq
