// The status page's token. It is written with the host's calls, as the
// control socket beside it is made: the runtime's file calls create files
// with the process's umask and cannot give one mode 0600 from its creation,
// and the token must never be readable by others, not even for a moment.
#include "server/web/web_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dyxd {
namespace {

constexpr size_t kTokenBytes = 32;
constexpr const char *kFolder = "/scsi0/spool";
constexpr const char *kName = "dyxd.token";
constexpr const char *kTemporary = "dyxd.token.new";

}  // namespace

std::string WebToken::PathIn(const std::string &root) {
  return root + kFolder + "/" + kName;
}

bool WebToken::Create(const std::string &root, std::string &error) {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("no random bytes for the token: ") + std::strerror(errno);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  const std::string folder = root + kFolder;
  const int dir = open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  if (dir < 0) {
    error = "cannot open " + folder + ": " + std::strerror(errno);
    return false;
  }
  unlinkat(dir, kTemporary, 0);  // left by a start that stopped halfway
  const int fd =
      openat(dir, kTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  if (ok) {
    const std::string line = token + "\n";
    ok = fchmod(fd, 0600) == 0 && write(fd, line.data(), line.size()) == ssize_t(line.size()) &&
         fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
  }
  ok = ok && renameat(dir, kTemporary, dir, kName) == 0;
  if (!ok) {
    error = "cannot write the token " + PathIn(root) + ": " + std::strerror(errno);
    unlinkat(dir, kTemporary, 0);
  }
  close(dir);
  if (ok) token_ = token;
  return ok;
}

void WebToken::RemoveFile(const std::string &root) {
  unlink(PathIn(root).c_str());
}

bool WebToken::Matches(const std::string &candidate) const {
  if (token_.empty()) return false;
  // Every byte of the token is looked at whatever the candidate holds, so the
  // time taken says nothing of how much of it was right.
  unsigned char difference = candidate.size() == token_.size() ? 0 : 1;
  for (size_t i = 0; i < token_.size(); ++i) {
    const unsigned char c = i < candidate.size() ? static_cast<unsigned char>(candidate[i]) : 0;
    difference |= static_cast<unsigned char>(c ^ static_cast<unsigned char>(token_[i]));
  }
  return difference == 0;
}

}  // namespace dyxd
