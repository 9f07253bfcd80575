// Small whole-file helpers on host paths, for the runtime's own files
// (dictionaries); the library's files go through the S_File* handles.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime_internal.h"

namespace dyx::rt {

bool ReadWholeHostFile(const std::string &hostPath, std::string &bytes) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string out;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  bytes = std::move(out);
  return true;
}

bool MakeHostDirectories(const std::string &hostPath) {
  if (hostPath.empty()) return false;
  struct stat st;
  if (::stat(hostPath.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Create each missing level; another task may create the same level at the
  // same moment, which is fine.
  for (size_t i = 1; i <= hostPath.size(); ++i) {
    if (i != hostPath.size() && hostPath[i] != '/') continue;
    std::string prefix = hostPath.substr(0, i);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReplaceHostFile(const std::string &hostPath, std::string_view bytes) {
  size_t slash = hostPath.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".")
                    : slash == 0               ? std::string("/")
                                               : hostPath.substr(0, slash);
  if (!MakeHostDirectories(dir)) return false;
  std::string temp = hostPath + ".tmpXXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  const char *p = bytes.data();
  size_t left = bytes.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // mkostemp makes the file private; these files are ordinary shared data.
  ok = ok && ::fchmod(fd, 0644) == 0;
  // On the disk before the rename, so that a crash leaves the old or the new file.
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), hostPath.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace dyx::rt
