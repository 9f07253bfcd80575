// dyxd's control socket: a Unix socket in the spool root, owner-only, that
// takes one JSON object per line and answers each with one JSON object per
// line. dyxq talks to it when dyxd serves the root; dyxd listens on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace dyxviews {

inline constexpr size_t kMaxRequest = 1 << 20;  // one request line
inline constexpr size_t kMaxReply = 64u << 20;  // one answer line

// The socket's host path in a root: beside the root's lock file.
std::string ControlSocketPath(const std::string &root);

// Connects to the root's dyxd: the descriptor, or -1 when no dyxd serves the
// root (no socket, or nothing listening on it: a dyxd that was killed).
int ConnectControl(const std::string &root);

bool SendLine(int fd, const std::string &line);
// One line (without its LF), at most `max` bytes; nothing on a timeout, an
// end of the stream or a line too long.
std::optional<std::string> ReadLine(int fd, size_t max, int timeoutMs);

}  // namespace dyxviews
