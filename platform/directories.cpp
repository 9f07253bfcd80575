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

namespace dyx::rt {

bool MakeDirectories(const std::string &relative) {
  if (Fd(OpenInRoot(relative, O_PATH | O_DIRECTORY))) return true;
  // Each level in turn, each made in its parent as resolved inside the root;
  // another task may make the same level at the same moment, which is fine.
  for (size_t at = 0; at <= relative.size();) {
    size_t slash = relative.find('/', at);
    if (slash == std::string::npos) slash = relative.size();
    InRootEntry entry;
    if (!OpenParentInRoot(relative.substr(0, slash), entry)) return false;
    if (::mkdirat(entry.dir.get(), entry.name.c_str(), kPrivateDirectoryMode) != 0 && errno != EEXIST) return false;
    at = slash + 1;
  }
  return static_cast<bool>(Fd(OpenInRoot(relative, O_PATH | O_DIRECTORY)));
}

}  // namespace dyx::rt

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

}  // namespace

namespace dyx::rt {

// Links are removed, never followed, so a link in the spool pointing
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

}  // namespace dyx::rt

namespace {

// Lexically: is `path` the root-relative `dir` or below it?
bool Inside(const std::string &path, const std::string &dir) {
  if (dir.empty()) return true;
  return path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string Below(const std::string &dir, const std::string &name) {
  return dir.empty() ? name : dir + "/" + name;
}

// Copies a link as the link, like the tree removal leaves it alone.
bool CopyLink(int sourceDir, const char *name, const std::string &destination) {
  char target[PATH_MAX];
  ssize_t n = ::readlinkat(sourceDir, name, target, sizeof target);
  if (n < 0 || static_cast<size_t>(n) >= sizeof target) return false;
  target[n] = '\0';
  InRootEntry entry;
  if (!OpenParentInRoot(destination, entry)) return false;
  ::unlinkat(entry.dir.get(), entry.name.c_str(), 0);
  return ::symlinkat(target, entry.dir.get(), entry.name.c_str()) == 0;
}

// Copies the entries of the directory `source` (taken over) into the
// directory at `destination`. The source is walked by descriptors and never
// through a link; the destination is resolved inside the root. `top` is
// the copy's own top directory, which a link in the source may reach: it is
// not copied into itself.
bool CopyEntries(int source, const std::string &destination, const struct stat &top) {
  DIR *d = ::fdopendir(source);
  if (d == nullptr) {
    ::close(source);
    return false;
  }
  bool ok = true;
  std::vector<std::string> names;
  try {
    names = EntryNames(d);
  } catch (...) {
    ok = false;
  }
  const int dir = ::dirfd(d);
  for (const std::string &name : names) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    const std::string to = Below(destination, name);
    if (S_ISREG(st.st_mode)) {
      Fd in(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      ok = in && CopyToFile(in.get(), to) && ok;
    } else if (S_ISLNK(st.st_mode)) {
      ok = CopyLink(dir, name.c_str(), to) && ok;
    } else if (S_ISDIR(st.st_mode) && !SameFile(st, top)) {
      Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      ok = sub && MakeDirectories(to) && CopyEntries(sub.release(), to, top) && ok;
    }
    // Devices, fifos and sockets are not data.
  }
  ::closedir(d);
  return ok;
}

int32_t CreateDirectories(const char *path) try {
  std::string relative;
  if (!RootRelative(path, relative)) return -1;
  return MakeDirectories(relative) ? 0 : -1;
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
  if (!RootRelative(destination, to) || !RootRelative(source, from)) return -1;
  Fd in(OpenInRoot(from, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  // A copy into itself would never end.
  if (!in || Inside(to, from)) return -1;
  struct stat top, st;
  if (!MakeDirectories(to) || !StatInRoot(to, top) || ::fstat(in.get(), &st) != 0 ||
      SameFile(top, st))
    return -1;
  return CopyEntries(in.release(), to, top) ? 0 : -1;
} catch (...) {
  return -1;
}

extern "C" int32_t S_DirectoryKillRecurse(const char *path) try {
  std::string relative;
  // Never the whole controller disk (with the default root, the whole host).
  if (!RootRelative(path, relative) || relative.empty()) return -1;
  InRootEntry entry;
  if (!OpenParentInRoot(relative, entry)) return -1;
  struct stat st;
  if (::fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  return RemoveTreeAt(entry.dir.get(), entry.name.c_str()) ? 0 : -1;
} catch (...) {
  return -1;
}

extern "C" uint32_t S_GetKvarnDiskSpace(void) try {
  std::string disk;
  if (!RootRelative("/scsi0", disk)) return 0;
  struct statvfs vfs;
  Fd at(OpenInRoot(disk, O_PATH));
  bool ok = at && ::fstatvfs(at.get(), &vfs) == 0;
  if (!ok) {
    at = Fd(OpenInRoot("", O_PATH));
    ok = at && ::fstatvfs(at.get(), &vfs) == 0;
  }
  if (!ok) return 0;
  uint64_t blocks = vfs.f_bavail, unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  uint64_t kb = blocks / 1024 * unit + blocks % 1024 * unit / 1024;
  return kb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kb);
} catch (...) {
  return 0;
}
