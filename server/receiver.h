// What every receiver shares: its listener, its budget of connections served
// at once with each peer address's share of it, and a thread per connection,
// each one ended before dyxd stops.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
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

// How many connections a receiver serves at once, and how many of them one
// peer address may hold.
struct Budget {
  int connections = 256;
  int perPeer = 64;
  // How long a connection over its peer's share waits for its turn.
  std::chrono::milliseconds wait{60000};
  // How many such connections wait at once: 16 times the budget, at most
  // 4096 (as many as the kernel's listen queue holds), so a burst from one
  // address waits instead of being closed. Descriptors are cheap; threads
  // are what the budget bounds.
  int Waiting() const { return std::min(16 * connections, 4096); }
};

// A listener whose accept loop hands each connection to `serve` on a thread
// of its own. At its budget it stops accepting, so the rest wait in the
// kernel's listen queue and are taken as connections end. A connection whose
// peer holds its share already waits, unread, until one of that peer's
// connections ends (at most the wait, and at most Budget::Waiting of them,
// past which such a peer's new ones are closed), so that one client cannot
// shut out the others.
class Receiver {
 public:
  using Serve =
      std::function<void(int fd, const std::string &peer, const std::string &peerAddress)>;
  Receiver(std::string kind, Budget budget, Serve serve);
  // Once Join has returned, the last connection thread may still be leaving:
  // it holds the mutex until it no longer needs this object.
  ~Receiver();
  // Binds; false (and `error`) when the endpoint cannot be had.
  bool Listen(const Endpoint &where, std::string &error);
  const std::string &Bound() const { return bound_; }
  void Start();
  // Once a stop is requested: the accept loop has ended and every connection
  // with it (waiting ones closed, served ones ended).
  void Join();

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    int fd;
    std::string peer;
    Clock::time_point since;
  };
  void AcceptLoop();
  // Serves one connection or makes it wait; under the mutex.
  void Admit(int fd, const std::string &peer, const std::string &address);
  // The thread of one peer's connection: serves it, then the peer's next
  // waiting one, if any, while it has its slot.
  void Run(int fd, std::string peer, std::string address);
  // Closes the waiting connections whose wait is over; the time until the
  // next one's is over (-1: none waits). Under the mutex.
  int DropOverdue();
  void Nudge();  // wakes the accept loop: a slot came free

  std::string kind_;
  Budget budget_;
  Serve serve_;
  int listener_ = -1;
  int nudge_ = -1;
  std::string bound_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable idle_;
  int served_ = 0;
  std::map<std::string, int> servedBy_;  // by peer address
  std::map<std::string, std::deque<Waiting>> waiting_;
  int waitingCount_ = 0;
};

}  // namespace dyxd
