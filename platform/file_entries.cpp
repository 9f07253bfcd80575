// Operations on files by name: existence, kind, size, removal, renaming, copying.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/runtime_internal.h"

namespace dyx::rt {

bool CopyHostFile(const std::string &destination, const std::string &source) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st, dst;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // Copying a file onto itself must not truncate it first.
  if (::stat(destination.c_str(), &dst) == 0 && dst.st_dev == st.st_dev &&
      dst.st_ino == st.st_ino) {
    ::close(in);
    return true;
  }
  int out =
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = ::fstat(out, &dst) == 0 && S_ISREG(dst.st_mode);
  char chunk[65536];
  while (ok) {
    ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, chunk + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
  }
  ::close(in);
  ok = ::close(out) == 0 && ok;
  // A half copy would pass for the real thing later.
  if (!ok && S_ISREG(dst.st_mode)) ::unlink(destination.c_str());
  return ok;
}

}  // namespace dyx::rt

using namespace dyx::rt;

namespace {

bool StatPath(const char *path, struct stat &st) {
  std::string host;
  return MapPath(path, host) && ::stat(host.c_str(), &st) == 0;
}

}  // namespace

extern "C" int32_t S_FileExists(const char *path) try {
  struct stat st;
  return StatPath(path, st) ? 0 : -1;
} catch (...) {
  return -1;
}

extern "C" int32_t S_FileIdentify(const char *path) try {
  struct stat st;
  if (!StatPath(path, st)) return 0;
  if (S_ISREG(st.st_mode)) return 1;
  if (S_ISDIR(st.st_mode)) return 2;
  return 3;
} catch (...) {
  return 0;
}

extern "C" int32_t S_FileDelete(const char *path) try {
  std::string host;
  if (!MapPath(path, host)) return -1;
  struct stat st;
  // Directories have their own call; a link is removed, not what it names.
  if (::lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return ::unlink(host.c_str()) == 0 ? 0 : -1;
} catch (...) {
  return -1;
}

extern "C" int32_t S_FileRename(const char *newPath, const char *oldPath) try {
  std::string to, from;
  if (!MapPath(newPath, to) || !MapPath(oldPath, from)) return -1;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
} catch (...) {
  return -1;
}

extern "C" int32_t S_FileCopy(const char *destination, const char *source) try {
  std::string to, from;
  if (!MapPath(destination, to) || !MapPath(source, from)) return -1;
  return CopyHostFile(to, from) ? 0 : -1;
} catch (...) {
  return -1;
}

extern "C" int32_t S_GetFileSize64(const char *path, int64_t *size) try {
  struct stat st;
  if (size == nullptr || !StatPath(path, st) || !S_ISREG(st.st_mode)) return -1;
  *size = st.st_size;
  return 0;
} catch (...) {
  return -1;
}

extern "C" int32_t S_GetFileSize(const char *path) {
  int64_t size = 0;
  if (S_GetFileSize64(path, &size) != 0) return -1;
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}
