#include "server/web/request_deadline.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "server/log.h"

namespace dyxd {

RequestDeadline::RequestDeadline(std::chrono::milliseconds limit)
    : limit_(limit), thread_([this] { Run(); }) {}

RequestDeadline::~RequestDeadline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  for (auto &[key, watch] : watched_) close(watch.fd);
}

void RequestDeadline::Opened(const void *key, int fd) {
  // A duplicate keeps the socket ours to shut down until we close it, even
  // after the server library has closed its own descriptor and the number
  // has gone to another file.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;  // out of descriptors: only the silence bound holds
  std::lock_guard<std::mutex> lock(mutex_);
  watched_[key] = {own, Clock::now(), true};
}

void RequestDeadline::Answered(const void *key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = watched_.find(key); it != watched_.end()) it->second.waiting = false;
}

void RequestDeadline::RequestEnded(const void *key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = watched_.find(key); it != watched_.end()) {
    it->second.waiting = true;
    it->second.since = Clock::now();
  }
}

void RequestDeadline::Closed(const void *key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = watched_.find(key); it != watched_.end()) {
    close(it->second.fd);
    watched_.erase(it);
  }
}

void RequestDeadline::Run() {
  const auto step =
      std::clamp(limit_ / 8, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, step);
    const Clock::time_point now = Clock::now();
    for (auto &[key, watch] : watched_) {
      if (!watch.waiting || now - watch.since < limit_) continue;
      // The server library sees the end of the stream and closes the
      // connection itself, with everything it holds for it.
      shutdown(watch.fd, SHUT_RDWR);
      watch.waiting = false;
      Log("http: a request did not arrive whole within " + std::to_string(limit_.count() / 1000) +
          " s; connection dropped");
    }
  }
}

}  // namespace dyxd
