// Listening on the control socket.
#include "server/control/control_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/control_channel.h"
#include "server/log.h"
#include "server/sockets.h"

namespace dyxd {
namespace {
// Per thread, because connections are served at the same time: Serve sets it before the first
// request, and the handler reads it through ControlPeerUid on that same thread.
thread_local uid_t currentPeer = static_cast<uid_t>(-1);
}

uid_t ControlPeerUid() {
  return currentPeer;
}

ControlServer::ControlServer(ConnectionLimit &limit, int readTimeoutSeconds, Handler handler)
    : limit_(limit), timeoutMs_(readTimeoutSeconds * 1000), handler_(std::move(handler)) {}

// The accept thread must end before its listener is closed. path_ is set once Listen has
// succeeded, so a failed Listen removes nothing here.
ControlServer::~ControlServer() {
  Join();
  if (listener_ >= 0) close(listener_);
  if (!path_.empty()) unlink(path_.c_str());
}

bool ControlServer::Listen(const std::string &path, std::string &error) {
  sockaddr_un addr{};
  // The terminating zero must fit as well: with the 108 bytes Linux gives sun_path, 107 characters
  // pass and 108 do not.
  if (path.size() >= sizeof addr.sun_path) {
    error = "the control socket's path is too long for a Unix socket: " + path;
    return false;
  }
  // A socket left by a dyxd that was killed: this process owns the root now.
  struct stat st {};
  // lstat does not follow a link, so a link at this path is refused as no socket instead of
  // leading to its target.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = path + " exists and is not a socket";
      return false;
    }
    unlink(path.c_str());
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Owner-only from its first moment, not after a chmod.
  const mode_t old = umask(0077);
  const int bound = bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  umask(old);
  if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(listener_, 64) != 0) {
    error = std::strerror(errno);
    return false;
  }
  path_ = path;
  return true;
}

void ControlServer::Start() {
  thread_ = std::thread([this] { AcceptLoop(); });
}

void ControlServer::Join() {
  if (thread_.joinable()) thread_.join();
}

void ControlServer::AcceptLoop() {
  while (!Stopping()) {
    // Waiting on the stop descriptor too, with no timeout, lets a stop end the loop without a
    // further connection arriving.
    pollfd p[2] = {{listener_, POLLIN, 0}, {StopFd(), POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents != 0) break;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
        (peer.uid != geteuid() && peer.uid != 0)) {
      Log("control: a process of user " + std::to_string(peer.uid) + " refused");
      close(fd);
      continue;
    }
    // At the limit the peer is closed without an answer. A slot taken here is given back by the
    // connection's thread once Serve has closed fd.
    if (!limit_.Enter()) {
      close(fd);
      continue;
    }
    std::thread([this, fd, uid = peer.uid] {
      Serve(fd, uid);
      limit_.Leave();
    }).detach();
  }
}

void ControlServer::Serve(int fd, uid_t peer) {
  currentPeer = peer;
  while (!Stopping()) {
    // An idle client (a status --watch between two frames) never holds up a stop.
    pollfd p[2] = {{fd, POLLIN, 0}, {StopFd(), POLLIN, 0}};
    const int ready = poll(p, 2, timeoutMs_);
    if (ready < 0 && errno == EINTR) continue;
    // Zero means that the peer sent nothing for the whole timeout, which ends the connection like
    // a stop or an error.
    if (ready <= 0 || p[1].revents != 0) break;
    const std::optional<std::string> request =
        dyxviews::ReadLine(fd, dyxviews::kMaxRequest, timeoutMs_);
    if (!request) break;
    if (!dyxviews::SendLine(fd, handler_(*request))) break;
  }
  close(fd);
}

}  // namespace dyxd
