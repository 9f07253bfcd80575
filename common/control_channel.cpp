// The control socket's path, connection and line framing.
#include "common/control_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dyxviews {

// Root "/" is turned into an empty prefix, giving "/scsi0/spool/dyxd.sock" without a doubled
// slash.
std::string ControlSocketPath(const std::string &root) {
  return (root == "/" ? std::string() : root) + "/scsi0/spool/dyxd.sock";
}

int ConnectControl(const std::string &root) {
  const std::string path = ControlSocketPath(root);
  sockaddr_un addr{};
  // Uses >= because the terminating NUL must also fit in sun_path; the memcpy below copies size()
  // + 1 bytes.
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendLine(int fd, const std::string &line) {
  const std::string bytes = line + "\n";
  size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer a failed send rather than a SIGPIPE that ends the process.
    // send may take only part of the bytes, so `at` keeps the place for the next round.
    const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> ReadLine(int fd, size_t max, int timeoutMs) {
  std::string line;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The timeout applies to each wait for more bytes, not to the whole line.
    const int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    // Byte by byte up to the LF would be slow; peek, then take what ends the line.
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    const auto *lf = static_cast<const char *>(std::memchr(buffer, '\n', static_cast<size_t>(n)));
    // Bytes after the LF stay in the socket for the next ReadLine: with "ab\ncd" peeked, take is
    // 3, "ab" is appended and "cd" remains.
    const size_t take = lf ? static_cast<size_t>(lf - buffer) + 1 : static_cast<size_t>(n);
    if (recv(fd, buffer, take, 0) != static_cast<ssize_t>(take)) return std::nullopt;
    line.append(buffer, lf ? take - 1 : take);
    if (line.size() > max) return std::nullopt;
    if (lf) return line;
  }
}

}  // namespace dyxviews
