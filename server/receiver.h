// What every receiver shares: its listener, the limit of connections served
// at once, and a thread per connection, each one ended before dyxd stops.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "server/settings.h"

namespace dyxd {

class ConnectionLimit {
 public:
  explicit ConnectionLimit(int max) : max_(max) {}
  // Once WaitIdle has returned, the last connection thread may still be
  // leaving: its Leave holds the mutex until it no longer needs this object.
  ~ConnectionLimit() { std::lock_guard<std::mutex> lock(mutex_); }
  bool Enter();  // false when the limit is reached
  void Leave();
  void WaitIdle();  // until every connection has left

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int max_;
  int active_ = 0;
};

// A listener whose accept loop hands each connection to `serve` on a thread
// of its own.
class Receiver {
 public:
  using Serve =
      std::function<void(int fd, const std::string &peer, const std::string &peerAddress)>;
  Receiver(std::string kind, ConnectionLimit &limit, Serve serve);
  ~Receiver();
  // Binds; false (and `error`) when the endpoint cannot be had.
  bool Listen(const Endpoint &where, std::string &error);
  const std::string &Bound() const { return bound_; }
  void Start();
  void Join();  // once a stop is requested: the accept loop has ended

 private:
  void AcceptLoop();
  std::string kind_;
  ConnectionLimit &limit_;
  Serve serve_;
  int listener_ = -1;
  std::string bound_;
  std::thread thread_;
};

}  // namespace dyxd
