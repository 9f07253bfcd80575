// The accept loop shared by the receivers.
#include "server/receiver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "server/log.h"
#include "server/sockets.h"

namespace dyxd {

// Accepts connections on one listener and serves each on a detached thread, within a limit that
// receivers can share. AcceptLoop takes a place with Enter before it starts the thread, which
// gives it back with Leave after serving; at the limit the new socket is closed at once. The
// detached threads still use the Receiver, so Join and then WaitIdle must finish before it is
// destroyed.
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

Receiver::Receiver(std::string kind, ConnectionLimit &limit, Serve serve)
    : kind_(std::move(kind)), limit_(limit), serve_(std::move(serve)) {}

Receiver::~Receiver() {
  if (thread_.joinable()) thread_.join();
  // Only a listener whose accept loop never ran is still open here; the loop resets listener_ when
  // it ends.
  if (listener_ >= 0) close(listener_);
}

bool Receiver::Listen(const Endpoint &where, std::string &error) {
  listener_ = ListenTcp(where, bound_, error);
  return listener_ >= 0;
}

void Receiver::Start() {
  thread_ = std::thread([this] { AcceptLoop(); });
}

void Receiver::Join() {
  if (thread_.joinable()) thread_.join();
}

void Receiver::AcceptLoop() {
  while (!Stopping()) {
    std::string peer, address;
    const int fd = AcceptConnection(listener_, peer, &address);
    if (fd < 0) break;
    if (!limit_.Enter()) {
      Log(kind_ + " " + peer + ": refused, " + "too many connections at once");
      close(fd);
      continue;
    }
    std::thread([this, fd, peer, address] {
      serve_(fd, peer, address);
      limit_.Leave();
    }).detach();
  }
  // Stop accepting at once: a client now gets a refusal, not a wait.
  close(listener_);
  listener_ = -1;
}

}  // namespace dyxd
