// Sockets with poll(2): each wait also watches the stop descriptor.
#include "server/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace dyxd {
namespace {

// Pairs with the stop descriptor: the descriptor wakes a poll, this flag tells afterwards that the
// cause was a stop and not a failure.
std::atomic<bool> stopping{false};

// Connections past a receiver's budget wait here, in the kernel, until it
// takes them (the kernel bounds it by net.core.somaxconn).
constexpr int kListenQueue = 4096;

int MakeStopFd() {
  return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Waits until fd is ready for `events`, the stop, or the timeout.
// 1 ready, 0 timed out, -1 stopping or failed.
int Wait(int fd, short events, int timeoutMs) {
  // The stop descriptor is polled beside the caller's. Nothing here reads its count back, so after
  // one request it stays readable and later waits end at once too.
  pollfd p[2] = {{fd, events, 0}, {StopFd(), POLLIN, 0}};
  for (;;) {
    const int n = poll(p, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    // Checked before fd, so a stop wins when both are ready.
    if (p[1].revents != 0) return -1;
    // An error or hangup on fd also counts as ready; the recv or send that follows then reports
    // it.
    return 1;
  }
}

std::string AddressText(const sockaddr_storage &a, bool withPort) {
  char text[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (a.ss_family == AF_INET) {
    const auto *in = reinterpret_cast<const sockaddr_in *>(&a);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
    return withPort ? std::string(text) + ":" + std::to_string(port) : std::string(text);
  }
  const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&a);
  inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  port = ntohs(in6->sin6_port);
  // The brackets keep the port apart from the address's own colons, as in "[::1]:9100".
  return withPort ? "[" + std::string(text) + "]:" + std::to_string(port) : std::string(text);
}

}  // namespace

bool Stopping() {
  return stopping.load();
}

int StopFd() {
  // Made on the first call and shared from then on, so one write reaches every waiter.
  static const int fd = MakeStopFd();
  return fd;
}

void RequestStop() {
  // Set before the write: a reader woken by the descriptor must already find Stopping() true, or
  // Fill would report Error instead of Stopped.
  stopping.store(true);
  const uint64_t one = 1;
  // Async-signal-safe: only write(2).
  [[maybe_unused]] const ssize_t n = write(StopFd(), &one, sizeof one);
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int ListenTcp(const Endpoint &where, std::string &bound, std::string &error) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = AF_INET;
  auto *in = reinterpret_cast<sockaddr_in *>(&addr);
  auto *in6 = reinterpret_cast<sockaddr_in6 *>(&addr);
  // inet_pton takes literals only, so a name such as "localhost" ends in "bad address". Both
  // pointers view the same storage, and the family that parses sets its length.
  if (inet_pton(AF_INET, where.address.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(where.port);
    len = sizeof *in;
  } else if (inet_pton(AF_INET6, where.address.c_str(), &in6->sin6_addr) == 1) {
    family = AF_INET6;
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(where.port);
    len = sizeof *in6;
  } else {
    error = "bad address " + where.address;
    return -1;
  }
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  const int yes = 1;
  // Lets a restart bind the port while old connections still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Non-blocking, so a connection that went away between the wait and the
  // accept never blocks the accept loop.
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(fd, kListenQueue) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    // Read before close, which may change errno.
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  sockaddr_storage got{};
  socklen_t gotLen = sizeof got;
  // With port 0 only the kernel knows the port, so the bound address is read back from the socket.
  getsockname(fd, reinterpret_cast<sockaddr *>(&got), &gotLen);
  bound = AddressText(got, true);
  return fd;
}

Woken WaitForListener(int listener, int nudge, int timeoutMs) {
  // poll skips negative descriptors, which is how a listener of -1 goes unwatched.
  pollfd p[3] = {{StopFd(), POLLIN, 0}, {nudge, POLLIN, 0}, {listener, POLLIN, 0}};
  for (;;) {
    const int n = poll(p, 3, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Woken::Stop;
    if (n == 0) return Woken::Timeout;
    if (p[0].revents != 0) return Woken::Stop;
    // A connection that is ready at the same time stays in the queue for the next call. The caller
    // has to drain the nudge, or it is reported again.
    if (p[1].revents != 0) return Woken::Nudge;
    return Woken::Connection;
  }
}

int TakeConnection(int listener, std::string &peer, std::string &peerAddress, bool &failed) {
  failed = false;
  for (;;) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = accept4(listener, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // An aborted connection says nothing about the others in the queue, so the next one is
      // tried.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: wait a little instead of spinning.
        Wait(listener, 0, 100);
        return -1;
      }
      // EAGAIN only means an empty queue; what remains is a fault of the listener itself.
      failed = errno != EAGAIN && errno != EWOULDBLOCK;
      return -1;
    }
    peer = AddressText(addr, true);
    peerAddress = AddressText(addr, false);
    return fd;
  }
}

const char *ReadResultText(ReadResult r) {
  switch (r) {
    case ReadResult::Ok:
      return "ok";
    case ReadResult::End:
      return "the connection ended";
    case ReadResult::Timeout:
      return "read timed out";
    case ReadResult::Error:
      return "read failed";
    case ReadResult::TooLong:
      return "line too long";
    case ReadResult::Stopped:
      return "dyxd is stopping";
  }
  return "?";
}

Connection::~Connection() {
  close(fd_);
}

void Connection::Abort() {
  // On with zero seconds: close drops unsent data and sends a reset. The close itself comes in the
  // destructor.
  const linger reset{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

ReadResult Connection::Fill() {
  // Callers come here only with the buffer used up. Emptying the range first means a failed read
  // leaves no stale bytes behind.
  start_ = end_ = 0;
  const int w = Wait(fd_, POLLIN, timeoutMs_);
  if (w == 0) return ReadResult::Timeout;
  if (w < 0) return Stopping() ? ReadResult::Stopped : ReadResult::Error;
  for (;;) {
    const ssize_t n = recv(fd_, buffer_, sizeof buffer_, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::Error;
    if (n == 0) return ReadResult::End;
    end_ = static_cast<size_t>(n);
    return ReadResult::Ok;
  }
}

ReadResult Connection::Some(char *buffer, size_t max, size_t &got) {
  got = 0;
  if (start_ == end_) {
    if (const ReadResult r = Fill(); r != ReadResult::Ok) return r;
  }
  // Hands out what is buffered without waiting for more: with 100 bytes left and a max of 4096,
  // got is 100.
  got = std::min(max, end_ - start_);
  std::memcpy(buffer, buffer_ + start_, got);
  start_ += got;
  return ReadResult::Ok;
}

ReadResult Connection::Exact(char *buffer, size_t count) {
  size_t at = 0;
  // Each refill has its own timeout, so the limit is on silence, not on the whole transfer.
  while (at < count) {
    size_t got = 0;
    const ReadResult r = Some(buffer + at, count - at, got);
    if (r != ReadResult::Ok) return r;
    at += got;
  }
  return ReadResult::Ok;
}

ReadResult Connection::Line(std::string &line, size_t max) {
  line.clear();
  for (;;) {
    if (start_ == end_) {
      if (const ReadResult r = Fill(); r != ReadResult::Ok) return r;
    }
    const char *from = buffer_ + start_;
    const auto *lf = static_cast<const char *>(std::memchr(from, '\n', end_ - start_));
    const size_t take = lf ? static_cast<size_t>(lf - from) : end_ - start_;
    // Checked before appending, so the line never outgrows max. With max 10, 8 bytes held and 3
    // more before the LF make 11: TooLong.
    if (line.size() + take > max) return ReadResult::TooLong;
    line.append(from, take);
    start_ += take;
    if (lf) {
      // Steps over the LF; bytes after it stay buffered for the next read of any kind.
      ++start_;
      return ReadResult::Ok;
    }
  }
}

bool Connection::Send(const std::string &bytes) {
  return Send(bytes.data(), bytes.size());
}

bool Connection::Send(const char *data, size_t count) {
  size_t at = 0;
  while (at < count) {
    const int w = Wait(fd_, POLLOUT, timeoutMs_);
    if (w != 1) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE. send may
    // take only part, so the loop goes on from there; on false, some bytes may already be out.
    const ssize_t n = send(fd_, data + at, count - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace dyxd
