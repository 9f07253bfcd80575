// The created jobs and their timeout.
#include "server/ipp/ipp_created_jobs.h"

#include "server/log.h"

namespace dyxd::ipp {

// Keeps jobs in a map by id, each with a deadline, and aborts overdue ones from a thread the
// constructor starts. Take claims a job for a request and Return ends the claim. One mutex guards
// the map and the stop flag; Run releases it while it destroys jobs and calls back.
CreatedJobs::CreatedJobs(std::chrono::seconds timeout, Aborted aborted)
    : timeout_(timeout), aborted_(std::move(aborted)), thread_([this] { Run(); }) {}

CreatedJobs::~CreatedJobs() {
  Stop();
}

void CreatedJobs::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Jobs that never got their last document go with the server.
  DropAll();
}

void CreatedJobs::Add(int32_t id, std::unique_ptr<CreatedJob> job) {
  std::lock_guard lock(mutex_);
  jobs_[id] = Entry{std::move(job), Clock::now() + timeout_};
  wake_.notify_all();
}

CreatedJobs::Claim CreatedJobs::Take(int32_t id, std::unique_ptr<CreatedJob> &out) {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return Claim::Absent;
  if (!it->second.job) return Claim::Busy;
  // The entry stays with a null job: a second Take gets Busy, Has stays true, and Run passes over
  // it whatever its deadline.
  out = std::move(it->second.job);
  return Claim::Taken;
}

void CreatedJobs::Return(int32_t id, std::unique_ptr<CreatedJob> job) {
  std::lock_guard lock(mutex_);
  // Null means the job is done with: its id goes, and a later Take answers Absent.
  if (!job) {
    jobs_.erase(id);
    return;
  }
  jobs_[id] = Entry{std::move(job), Clock::now() + timeout_};
  wake_.notify_all();
}

bool CreatedJobs::Has(int32_t id) {
  std::lock_guard lock(mutex_);
  return jobs_.count(id) != 0;
}

size_t CreatedJobs::Count() {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void CreatedJobs::DropAll() {
  // Outlives the lock below, so the jobs are destroyed with the mutex free.
  std::map<int32_t, Entry> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(jobs_);
  }
}

void CreatedJobs::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    // Sleep a second at most, less for a nearer deadline: with 0.4 s left, next becomes now + 0.4
    // s.
    Clock::time_point next = now + std::chrono::seconds(1);
    std::vector<std::pair<int32_t, std::unique_ptr<CreatedJob>>> expired;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (it->second.job && it->second.deadline <= now) {
        expired.emplace_back(it->first, std::move(it->second.job));
        it = jobs_.erase(it);
        continue;
      }
      if (it->second.job && it->second.deadline < next) next = it->second.deadline;
      ++it;
    }
    if (!expired.empty()) {
      lock.unlock();
      for (auto &[id, job] : expired) {
        const int32_t number = job->number;
        job->job.reset();  // destroys the job with every file it has
        Log("ipp: job " + std::to_string(number) + " (id " + std::to_string(id) +
            ") aborted: no last document in time; nothing kept");
        aborted_(id, *job);
      }
      lock.lock();
      // The map and stopping_ may have changed while unlocked, so check both again before
      // sleeping.
      continue;
    }
    wake_.wait_until(lock, next);
  }
}

}  // namespace dyxd::ipp
