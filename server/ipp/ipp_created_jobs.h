// Jobs made by Create-Job that wait for their documents (Send-Document,
// Close-Job). One request at a time works on such a job; one that gets no
// request within the timeout is aborted and its data removed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/job_intake.h"

namespace dyxd::ipp {

struct CreatedJob {
  std::unique_ptr<IncomingJob> job;
  JobFields fields;
  std::vector<int32_t> slots;  // the documents received, in order
  int32_t number = -1;
  int copies = 0;  // as Create-Job asked; 0: none named
  std::vector<std::pair<std::string, std::string>> templates;
};

class CreatedJobs {
 public:
  using Clock = std::chrono::steady_clock;
  // `aborted` is told of each job the timeout ends, after its data is gone.
  using Aborted = std::function<void(int32_t id, const CreatedJob &job)>;
  CreatedJobs(std::chrono::seconds timeout, Aborted aborted);
  ~CreatedJobs();
  CreatedJobs(const CreatedJobs &) = delete;
  CreatedJobs &operator=(const CreatedJobs &) = delete;

  void Add(int32_t id, std::unique_ptr<CreatedJob> job);
  enum class Claim { Taken, Busy, Absent };
  // Takes the job for one request; give it back with Return (or drop it).
  Claim Take(int32_t id, std::unique_ptr<CreatedJob> &out);
  // Puts a taken job back: its timeout starts again.
  void Return(int32_t id, std::unique_ptr<CreatedJob> job);
  bool Has(int32_t id);
  size_t Count();
  // Destroys every job waiting for its documents.
  void DropAll();
  void Stop();

 private:
  struct Entry {
    std::unique_ptr<CreatedJob> job;  // null while a request has it
    Clock::time_point deadline;
  };
  void Run();
  const std::chrono::seconds timeout_;
  Aborted aborted_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<int32_t, Entry> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dyxd::ipp
