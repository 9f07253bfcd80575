// Whole-file reads and replacements, for the runtime's own files
// (dictionaries); the library's files go through the S_File* handles.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/runtime_internal.h"

namespace dyx::rt {
namespace {

// A name beside the file that no other writer uses: this process's id and a
// count. A left-over of an earlier run is skipped by O_EXCL.
std::string TemporaryName(const std::string &name) {
  static std::atomic<uint64_t> count{0};
  return name + ".tmp" + std::to_string(::getpid()) + "." +
         std::to_string(count.fetch_add(1, std::memory_order_relaxed));
}

bool WriteAll(int fd, std::string_view bytes) {
  const char *p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string &relative, std::string &bytes) {
  Fd fd(OpenInRoot(relative, O_RDONLY | O_NONBLOCK));
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string out;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  bytes = std::move(out);
  return true;
}

bool ReplaceFile(const std::string &relative, std::string_view bytes, bool forced) {
  if (relative.empty()) return false;  // the root is no file
  const size_t slash = relative.rfind('/');
  if (!MakeDirectories(slash == std::string::npos ? std::string() : relative.substr(0, slash)))
    return false;
  InRootEntry entry;
  if (!OpenParentInRoot(relative, entry)) return false;
  std::string temp;
  Fd fd;
  for (int tries = 0; tries < 100 && !fd; ++tries) {
    temp = TemporaryName(entry.name);
    fd = Fd(::openat(entry.dir.get(), temp.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (!fd && errno != EEXIST && errno != EINTR) return false;
  }
  if (!fd) return false;
  bool ok = WriteAll(fd.get(), bytes);
  // A dictionary holds the server's settings: its own user's, whatever the
  // process's umask.
  ok = ok && ::fchmod(fd.get(), kPrivateFileMode) == 0;
  // On the disk before the rename, so that a crash leaves the old or the new file.
  ok = ok && (!forced || ::fsync(fd.get()) == 0);
  ok = ::close(fd.release()) == 0 && ok;
  // The rename replaces whatever entry has the name, a link included: the
  // file a link named is never written.
  ok = ok && ::renameat(entry.dir.get(), temp.c_str(), entry.dir.get(), entry.name.c_str()) == 0;
  if (!ok) ::unlinkat(entry.dir.get(), temp.c_str(), 0);
  return ok;
}

}  // namespace dyx::rt
