// The jobs of queues and of the store, as the operator's tools list them.
// Used by dyxq and dyxd alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dyxviews {

inline constexpr int kWalkLimit = 10000;  // a list longer than this is taken as a cycle

// The jobs of a queue from head to tail. A broken list (a cycle, a job number
// out of range) ends the walk; `brokenAt` then says at which job.
std::vector<int32_t> QueueJobs(int32_t queue, std::optional<int32_t> *brokenAt = nullptr);
// The valid queues, in order.
std::vector<int32_t> ValidQueues();

struct QueueEntry {
  int32_t rank;
  int32_t job;
  int32_t state;  // -1 when the record cannot be read
  std::string name;
  int64_t size;
  std::string owner;    // who sent the job (NamesOf)
  std::string title;    // what the document is called (NamesOf)
  int32_t pages = 0;    // 0 when unknown
  int32_t arrived = 0;  // runtime clock seconds
};

struct QueueListing {
  int32_t queue;
  std::vector<QueueEntry> entries;
};

std::vector<QueueListing> CollectQueues(const std::vector<int32_t> &queues);

// A job of the store, whatever its state.
struct StoreEntry {
  int32_t job;
  int32_t state;
  int32_t queue;
  std::string name;
  int64_t size;
  int32_t printTime;  // 0 when none
  std::string owner, title;  // NamesOf
};

// Every job in use (whose record names `queue`, when given), in job-number
// order. The store ends at the first number without a record.
std::vector<StoreEntry> CollectStore(const std::optional<int32_t> &queue);

}  // namespace dyxviews
