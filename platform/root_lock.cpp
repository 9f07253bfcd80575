// Ownership of the spool root: one process at a time works on a root.
//
// The library's cache, index and queue table live in one process, so a second
// process on the same root would hand out the same job numbers and remove
// files that the first one had just spooled. The owner holds an exclusive
// flock() on a lock file of the spool tree through a descriptor that stays
// open for the life of the process: a killed owner frees the root with its
// descriptors. flock belongs to the open file description, not to the
// process, so closing some other descriptor of the file never drops it, and a
// fork()ed child (a copy of the owner's library state) keeps the root owned
// for as long as it lives; the descriptor is close-on-exec, so a program the
// owner starts does not. The owner writes its process id into the file so
// that a refused process can name it.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/runtime_internal.h"

namespace dyx::rt {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

struct RootLock {
  std::mutex takeMu;  // one taker at a time: two descriptions would refuse each other
  std::mutex mu;      // guards the fields below
  int fd = -1;        // the held lock; never closed
  int32_t waitSeconds = 0;
  S_RootWaitListener waiting = nullptr;
  void *ctx = nullptr;
};

// Never destroyed: the lock is held until the process ends.
RootLock &State() {
  static RootLock &s = *new RootLock;
  return s;
}

// 1 taken, 0 held by another description, -1 the file cannot be locked.
int TryLock(int fd) {
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return 1;
  return errno == EWOULDBLOCK ? 0 : -1;
}

int32_t ReadOwnerOnce(int fd) {
  char text[32];
  ssize_t n;
  do n = ::pread(fd, text, sizeof text - 1, 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  text[n] = '\0';
  char *end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end != text && pid > 0 && pid <= INT32_MAX ? static_cast<int32_t>(pid) : 0;
}

// A new owner writes its id just after it took the lock: an empty file is
// read again for a moment before the owner is called unknown.
int32_t ReadOwner(int fd) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (const int32_t pid = ReadOwnerOnce(fd); pid != 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

// Overwrites the id in place with a fixed width, so that a reader sees the
// previous owner's id or this one's, never a cut one.
void WriteOwner(int fd) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  if (n <= 0) return;
  ssize_t done;
  do done = ::pwrite(fd, text, static_cast<size_t>(n), 0);
  while (done < 0 && errno == EINTR);
  if (done != n) return;
  // What a longer file held after the id goes; a file no longer than the id
  // (the usual case: every owner writes the same width) needs no truncation,
  // which costs more than a look at its size.
  struct stat st;
  // A failed cut leaves a longer file, which the next owner cuts again.
  if ((::fstat(fd, &st) != 0 || st.st_size > n) && ::ftruncate(fd, n) != 0) return;
}

int OpenLockFile(const std::string &relative) {
  int fd;
  do fd = OpenInRoot(relative, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int32_t TakeRootLock(const char *lockPath, int32_t *owner) {
  RootLock &s = State();
  std::lock_guard<std::mutex> taking(s.takeMu);
  if (owner != nullptr) *owner = 0;
  int32_t waitSeconds;
  S_RootWaitListener waiting;
  void *ctx;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.fd >= 0) return 0;
    waitSeconds = s.waitSeconds;
    waiting = s.waiting;
    ctx = s.ctx;
  }

  std::string relative;
  if (!RootRelative(lockPath, relative)) return -1;
  int fd = OpenLockFile(relative);
  if (fd < 0) {
    // A spool tree laid out without its folder yet: the folder is the library's.
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos && slash > 0) MakeDirectories(relative.substr(0, slash));
    fd = OpenLockFile(relative);
  }
  if (fd < 0) return -1;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  bool told = false;
  for (;;) {
    const int taken = TryLock(fd);
    if (taken == 1) break;
    if (taken < 0 || std::chrono::steady_clock::now() >= deadline) {
      if (taken == 0 && owner != nullptr) *owner = ReadOwner(fd);
      ::close(fd);  // never locked through this description: closing it frees nothing
      return taken < 0 ? -1 : 1;
    }
    if (!told && waiting != nullptr) {
      waiting(ctx, ReadOwner(fd));
      told = true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  WriteOwner(fd);
  std::lock_guard<std::mutex> lock(s.mu);
  s.fd = fd;
  return 0;
}

}  // namespace dyx::rt

extern "C" DYX_EXPORT int32_t S_SetRootLockWait(int32_t seconds, S_RootWaitListener waiting,
                                                void *ctx) {
  if (seconds < 0) return -1;
  dyx::rt::RootLock &s = dyx::rt::State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.waitSeconds = seconds;
  s.waiting = waiting;
  s.ctx = ctx;
  return 0;
}
