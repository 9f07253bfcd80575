// Directories: creation, whole-tree copy and removal, and the spool disk's
// free space.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>

#include "platform/runtime_internal.h"

using namespace dyx::rt;

namespace {

// The entry names of an open directory stream, without "." and "..".
// Gathered first, so that the tree may change under the walk.
std::vector<std::string> EntryNames(DIR *d) {
  std::vector<std::string> names;
  while (struct dirent *e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// Removes `name` under the directory `at` and, for a directory, all below
// it. Links are removed, never followed, so a link in the spool pointing
// elsewhere cannot take anything outside the tree with it.
bool RemoveTreeAt(int at, const char *name) {
  struct stat st;
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(at, name, 0) == 0 || errno == ENOENT;
  int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR *d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  std::vector<std::string> names;
  try {
    names = EntryNames(d);
  } catch (...) {
    ok = false;
  }
  // Go on after a failure: remove as much as can be removed.
  for (const std::string &entry : names) ok = RemoveTreeAt(::dirfd(d), entry.c_str()) && ok;
  ::closedir(d);
  return ::unlinkat(at, name, AT_REMOVEDIR) == 0 && ok;
}

bool Inside(const std::string &path, const std::string &dir) {
  if (dir == "/") return true;
  return path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

bool CopyTree(const std::string &destination, const std::string &source) {
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return CopyHostFile(destination, source);
  if (S_ISLNK(st.st_mode)) {
    // A link is copied as the link, like the tree removal leaves it alone.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    ::unlink(destination.c_str());
    return ::symlink(target.c_str(), destination.c_str()) == 0;
  }
  if (!S_ISDIR(st.st_mode)) return true;  // devices, fifos and sockets are not data
  if (!MakeHostDirectories(destination)) return false;
  DIR *d = ::opendir(source.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> names = EntryNames(d);
  ::closedir(d);
  bool ok = true;
  for (const std::string &name : names)
    ok = CopyTree(destination + "/" + name, source + "/" + name) && ok;
  return ok;
}

int32_t CreateDirectories(const char *path) try {
  std::string host;
  if (!MapPath(path, host)) return -1;
  return MakeHostDirectories(host) ? 0 : -1;
} catch (...) {
  return -1;
}

}  // namespace

extern "C" int32_t S_DirectoryCreate(const char *path) {
  return CreateDirectories(path);
}

extern "C" int32_t S_DirectoryCreateEx(const char *path) {
  return CreateDirectories(path);
}

extern "C" int32_t S_DirectoryCopyRecurse(const char *destination, const char *source) try {
  std::string to, from;
  if (!MapPath(destination, to) || !MapPath(source, from)) return -1;
  struct stat st;
  if (::stat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  // A copy into itself would never end.
  if (Inside(to, from)) return -1;
  return CopyTree(to, from) ? 0 : -1;
} catch (...) {
  return -1;
}

extern "C" int32_t S_DirectoryKillRecurse(const char *path) try {
  std::string host;
  if (!MapPath(path, host)) return -1;
  // Never the whole controller disk (with the default root, the whole host).
  if (host == Root()) return -1;
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return -1;
  return RemoveTreeAt(AT_FDCWD, host.c_str()) ? 0 : -1;
} catch (...) {
  return -1;
}

extern "C" uint32_t S_GetKvarnDiskSpace(void) try {
  std::string host;
  struct statvfs vfs;
  bool ok = MapPath("/scsi0", host) && ::statvfs(host.c_str(), &vfs) == 0;
  if (!ok) ok = ::statvfs(Root().c_str(), &vfs) == 0;
  if (!ok) return 0;
  uint64_t blocks = vfs.f_bavail, unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  uint64_t kb = blocks / 1024 * unit + blocks % 1024 * unit / 1024;
  return kb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kb);
} catch (...) {
  return 0;
}
