// The accept loop shared by the receivers.
#include "server/receiver.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "server/log.h"
#include "server/sockets.h"

namespace dyxd {

// Serves accepted connections on detached threads, within a total budget and a share per peer
// address. The accept loop admits a connection under the mutex: it gets a thread, a place in its
// address's line, or a close. A thread that finishes takes the next connection in that line, or
// gives up its slot and nudges the loop. ConnectionLimit is a separate, simpler counter. For a
// Receiver, Listen must succeed before Start, and Join must return before it is destroyed.
bool ConnectionLimit::Enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_ >= max_) return false;
  ++active_;
  return true;
}

void ConnectionLimit::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--active_ == 0) idle_.notify_all();
}

void ConnectionLimit::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

Receiver::Receiver(std::string kind, Budget budget, Serve serve)
    : kind_(std::move(kind)),
      budget_(budget),
      serve_(std::move(serve)),
      nudge_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // The total is fixed first because it is the upper bound of the share: 0 and 64 become 1 and 1.
  budget_.connections = std::max(1, budget_.connections);
  budget_.perPeer = std::clamp(budget_.perPeer, 1, budget_.connections);
}

Receiver::~Receiver() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (listener_ >= 0) close(listener_);
  if (nudge_ >= 0) close(nudge_);
}

bool Receiver::Listen(const Endpoint &where, std::string &error) {
  if (nudge_ < 0) {
    error = "cannot make an event descriptor";
    return false;
  }
  listener_ = ListenTcp(where, bound_, error);
  return listener_ >= 0;
}

void Receiver::Start() {
  thread_ = std::thread([this] { AcceptLoop(); });
}

void Receiver::Join() {
  if (thread_.joinable()) thread_.join();
  std::unique_lock<std::mutex> lock(mutex_);
  // Connection threads are detached, so this count is the only way to wait for them. The accept
  // thread is joined first, so nothing can raise it again.
  idle_.wait(lock, [this] { return served_ == 0; });
}

void Receiver::Nudge() {
  const uint64_t one = 1;
  // An eventfd keeps a count, so a nudge sent before the loop waits is not lost, and several merge
  // into one wake.
  [[maybe_unused]] const ssize_t n = write(nudge_, &one, sizeof one);
}

int Receiver::DropOverdue() {
  const Clock::time_point now = Clock::now();
  Clock::time_point next = Clock::time_point::max();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    std::deque<Waiting> &line = it->second;
    // A line is in order of arrival and every wait is equally long, so only its front can be the
    // next overdue.
    while (!line.empty() && now - line.front().since >= budget_.wait) {
      Log(kind_ + " " + line.front().peer + ": dropped, waited " +
          std::to_string(budget_.wait.count() / 1000) + " s for its turn (" + it->first +
          " holds its " + std::to_string(budget_.perPeer) + " connections)");
      close(line.front().fd);
      line.pop_front();
      --waitingCount_;
    }
    if (line.empty()) {
      it = waiting_.erase(it);
      continue;
    }
    next = std::min(next, line.front().since + budget_.wait);
    ++it;
  }
  if (next == Clock::time_point::max()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
  // The extra millisecond makes up for the rounding down: 250.7 ms left gives 251, not a wake just
  // before the deadline. Longer waits are cut to a minute and worked out again.
  return static_cast<int>(std::clamp<int64_t>(left + 1, 1, 60000));
}

void Receiver::Admit(int fd, const std::string &peer, const std::string &address) {
  // A new address starts at 0, and the share is at least 1, so only an address with served
  // connections ever reaches the waiting path.
  int &mine = servedBy_[address];
  if (mine < budget_.perPeer) {
    ++mine;
    ++served_;
    std::thread([this, fd, peer, address] { Run(fd, peer, address); }).detach();
    return;
  }
  if (waitingCount_ >= budget_.Waiting()) {
    Log(kind_ + " " + peer + ": refused, " + address + " holds its " +
        std::to_string(budget_.perPeer) + " connections and " +
        std::to_string(waitingCount_) + " wait");
    close(fd);
    return;
  }
  waiting_[address].push_back({fd, peer, Clock::now()});
  ++waitingCount_;
}

void Receiver::Run(int fd, std::string peer, std::string address) {
  for (;;) {
    serve_(fd, peer, address);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto line = waiting_.find(address);
    // The slot passes on with the counts unchanged. During a stop the line is left for AcceptLoop
    // to close.
    if (line != waiting_.end() && !line->second.empty() && !Stopping()) {
      // The peer's next connection takes this one's slot.
      fd = line->second.front().fd;
      peer = line->second.front().peer;
      line->second.pop_front();
      --waitingCount_;
      if (line->second.empty()) waiting_.erase(line);
      continue;
    }
    if (--servedBy_[address] == 0) servedBy_.erase(address);
    --served_;
    // At the full budget the loop does not watch the listener, so it has to be woken to see the
    // free slot.
    Nudge();
    if (served_ == 0) idle_.notify_all();
    return;  // nothing of this object is touched past the mutex
  }
}

void Receiver::AcceptLoop() {
  int timeoutMs = -1;
  while (!Stopping()) {
    bool room = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      timeoutMs = DropOverdue();
      room = served_ < budget_.connections;
    }
    // At the budget the listener is not watched: the kernel holds the rest.
    const Woken w = WaitForListener(room ? listener_ : -1, nudge_, timeoutMs);
    if (w == Woken::Stop) break;
    if (w == Woken::Nudge) {
      uint64_t count = 0;
      // Reading resets the count; otherwise the descriptor stays readable and the loop spins.
      [[maybe_unused]] const ssize_t n = read(nudge_, &count, sizeof count);
      continue;
    }
    if (w != Woken::Connection) continue;
    std::string peer, address;
    bool failed = false;
    const int fd = TakeConnection(listener_, peer, address, failed);
    if (failed) {
      Log(kind_ + ": the listener failed; no more connections");
      break;
    }
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    Admit(fd, peer, address);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Stop accepting at once: a client now gets a refusal, not a wait.
  close(listener_);
  // Keeps the destructor from closing the same descriptor number twice.
  listener_ = -1;
  for (auto &[address, line] : waiting_)
    for (const Waiting &w : line) close(w.fd);
  waiting_.clear();
  waitingCount_ = 0;
}

}  // namespace dyxd
