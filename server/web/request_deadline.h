// A bound on the time one HTTP request may take to arrive. The server
// library drops a connection only after a silence, so a client that sends a
// byte now and then would hold its connection for as long as it likes; this
// drops any connection that has not sent a whole request within the time
// since it opened or since its last answer was queued.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace dyxd {

class RequestDeadline {
 public:
  explicit RequestDeadline(std::chrono::milliseconds limit);
  ~RequestDeadline();
  RequestDeadline(const RequestDeadline &) = delete;
  RequestDeadline &operator=(const RequestDeadline &) = delete;

  // A connection `key` opened on socket `fd`; the clock of its first request starts.
  void Opened(const void *key, int fd);
  // Its request has been answered: no bound until the next one begins.
  void Answered(const void *key);
  // Its request ended; the next one may begin at once.
  void RequestEnded(const void *key);
  void Closed(const void *key);

 private:
  using Clock = std::chrono::steady_clock;
  struct Watch {
    int fd;  // our own descriptor of the socket, so that it can never name another
    Clock::time_point since;
    bool waiting;  // for a whole request
  };
  void Run();

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<const void *, Watch> watched_;
  std::thread thread_;
};

}  // namespace dyxd
