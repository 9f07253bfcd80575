// Resolution of controller paths inside the root, as a chroot resolves them.
//
// Producers put whole folders into the spool (unpacked data), and a link in
// such a folder may point anywhere on the host. Every path is therefore
// resolved relative to a descriptor of the root: links are followed, but an
// absolute target starts again at the root and ".." stops there, so a link
// can lead elsewhere in the spool and never out of it. The kernel does this
// with openat2(RESOLVE_IN_ROOT); where a kernel or a seccomp filter refuses
// that call, the same walk is done here, one component at a time.
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <deque>

#include "platform/runtime_internal.h"

namespace dyx::rt {

Fd &Fd::operator=(Fd &&other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Host: the root is the host's "/", whose own resolution is already the
// wanted one. Kernel: openat2 resolves in the root. Walk: resolved here.
enum class Resolver { Host, Kernel, Walk };

constexpr uint64_t kInRoot = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
// As many links as the kernel follows in one resolution.
constexpr int kMaxLinks = 40;

struct RootState {
  std::string host = "/";
  std::atomic<int> fd{-1};
  std::atomic<Resolver> resolver{Resolver::Host};
  std::atomic<bool> walkForced{false};
};

// Never destroyed: detached tasks may still open files while the process exits.
RootState &State() {
  static RootState &s = *new RootState;
  return s;
}

Resolver Current() {
  RootState &s = State();
  if (s.walkForced.load(std::memory_order_relaxed)) return Resolver::Walk;
  return s.resolver.load(std::memory_order_relaxed);
}

int RootFd() {
  RootState &s = State();
  int fd = s.fd.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  // The root did not exist at start-up; it may have been made since.
  int opened = ::open(s.host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return -1;
  if (!s.fd.compare_exchange_strong(fd, opened, std::memory_order_acq_rel)) {
    ::close(opened);
    return fd;
  }
  return opened;
}

long OpenAt2(int dir, const char *path, int flags, mode_t mode) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;  // openat2 refuses a mode it would not use
  how.resolve = kInRoot;
  return ::syscall(SYS_openat2, dir, path, &how, sizeof how);
}

// Older kernels do not have openat2 (ENOSYS); seccomp filters that do not
// know it refuse it (EPERM, sometimes ENOSYS); a kernel without the resolve
// flags says EINVAL.
bool KernelResolvesInRoot() {
  long fd = OpenAt2(AT_FDCWD, ".", O_PATH | O_CLOEXEC, 0);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return true;
  }
  return errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG;
}

int KernelOpen(int root, const char *path, int flags, mode_t mode) {
  for (int tries = 0;; ++tries) {
    long fd = OpenAt2(root, path, flags, mode);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a rename raced with a ".." step and the kernel asks for a retry.
    if (errno == EINTR || (errno == EAGAIN && tries < 16)) continue;
    return -1;
  }
}

int OpenName(int dir, const std::string &name, int flags, mode_t mode) {
  int fd;
  do fd = ::openat(dir, name.c_str(), flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Puts the components of `path` in front of what is still to be resolved.
void PushComponents(std::deque<std::string> &todo, std::string_view path) {
  const std::vector<std::string_view> parts = PathComponents(path);
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

// The target of the link that `link` (O_PATH | O_NOFOLLOW) stands for.
bool ReadLink(int link, std::string &target) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlinkat(link, "", buffer, sizeof buffer);
  if (n < 0) return false;
  if (static_cast<size_t>(n) >= sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  target.assign(buffer, static_cast<size_t>(n));
  return true;
}

// The walk itself. Every step opens one name without following it, so each
// link is seen here and resolved against the root, never by the host.
int WalkOpen(int root, const std::string &relative, int flags, mode_t mode) {
  std::deque<std::string> todo;
  PushComponents(todo, relative);
  std::vector<Fd> dirs;  // the directories stepped into below the root
  int links = 0;
  auto here = [&] { return dirs.empty() ? root : dirs.back().get(); };
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == "..") {
      if (!dirs.empty()) dirs.pop_back();  // never above the root
      continue;
    }
    const bool last = todo.empty();
    Fd step(OpenName(here(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!step) {
      if (last && errno == ENOENT && (flags & O_CREAT) != 0)
        return OpenName(here(), name, flags | O_NOFOLLOW, mode);
      return -1;
    }
    struct stat st;
    if (::fstat(step.get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      if (last && (flags & O_NOFOLLOW) != 0) {
        if ((flags & O_PATH) != 0) return step.release();
        errno = ELOOP;
        return -1;
      }
      if (last && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        errno = EEXIST;
        return -1;
      }
      if (++links > kMaxLinks) {
        errno = ELOOP;
        return -1;
      }
      std::string target;
      if (!ReadLink(step.get(), target)) return -1;
      if (target.empty()) {
        errno = ENOENT;
        return -1;
      }
      if (target.front() == '/') dirs.clear();  // absolute: from the root on
      PushComponents(todo, target);
      continue;
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
      }
      dirs.push_back(std::move(step));
      continue;
    }
    if ((flags & O_PATH) != 0) {
      if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
      }
      return step.release();
    }
    // Opened for real by its name; should a link have taken its place
    // meanwhile, O_NOFOLLOW refuses it rather than following it.
    return OpenName(here(), name, flags | O_NOFOLLOW, mode);
  }
  // The path ends at a directory already stepped into (the root, or "..").
  if ((flags & O_CREAT) != 0) {
    errno = EISDIR;
    return -1;
  }
  return OpenName(here(), ".", flags, 0);
}

}  // namespace

void OpenRoot(const std::string &hostRoot) {
  RootState &s = State();
  s.host = hostRoot;
  s.resolver.store(hostRoot == "/"          ? Resolver::Host
                   : KernelResolvesInRoot() ? Resolver::Kernel
                                            : Resolver::Walk,
                   std::memory_order_relaxed);
  RootFd();
}

std::string HostRoot() {
  StartRuntime();
  return State().host;
}

int OpenInRoot(const std::string &relative, int flags, mode_t mode) {
  const int root = RootFd();
  if (root < 0) return -1;
  flags |= O_CLOEXEC;
  const char *path = relative.empty() ? "." : relative.c_str();
  switch (Current()) {
    case Resolver::Host: {
      // A relative path from the host's "/": the host's own resolution.
      int fd;
      do fd = ::openat(root, path, flags, mode);
      while (fd < 0 && errno == EINTR);
      return fd;
    }
    case Resolver::Kernel:
      return KernelOpen(root, path, flags, mode);
    case Resolver::Walk:
      return WalkOpen(root, relative, flags, mode);
  }
  return -1;
}

bool OpenParentInRoot(const std::string &relative, InRootEntry &entry) {
  const size_t slash = relative.rfind('/');
  if (relative.empty()) {
    entry.name = ".";
  } else {
    entry.name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  const std::string dir = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  entry.dir = Fd(OpenInRoot(dir, O_PATH | O_DIRECTORY));
  return static_cast<bool>(entry.dir);
}

bool StatInRoot(const std::string &relative, struct stat &st) {
  if (Current() == Resolver::Host) {
    // The host's "/" needs no resolution of its own: one call, as ever.
    const int root = RootFd();
    return root >= 0 && ::fstatat(root, relative.empty() ? "." : relative.c_str(), &st, 0) == 0;
  }
  Fd fd(OpenInRoot(relative, O_PATH));
  return fd && ::fstat(fd.get(), &st) == 0;
}

void UseComponentWalk(bool on) {
  State().walkForced.store(on, std::memory_order_relaxed);
}

}  // namespace dyx::rt
