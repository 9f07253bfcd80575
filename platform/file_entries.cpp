// Operations on files by name: existence, kind, size, removal, renaming, copying.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/runtime_internal.h"

namespace dyx::rt {

bool CopyToFile(int source, const std::string &destination) {
  struct stat st, dst = {};
  if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Copying a file onto itself must not truncate it first.
  if (StatInRoot(destination, dst) && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino)
    return true;
  Fd out(OpenInRoot(destination, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, kPrivateFileMode));
  if (!out) return false;
  dst = {};
  bool ok = ::fstat(out.get(), &dst) == 0 && S_ISREG(dst.st_mode);
  char chunk[65536];
  while (ok) {
    ssize_t n = ::read(source, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out.get(), chunk + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
  }
  ok = ::close(out.release()) == 0 && ok;
  // A half copy would pass for the real thing later.
  InRootEntry entry;
  if (!ok && S_ISREG(dst.st_mode) && OpenParentInRoot(destination, entry))
    ::unlinkat(entry.dir.get(), entry.name.c_str(), 0);
  return ok;
}

bool StatPath(const char *path, struct stat &st) {
  std::string relative;
  return RootRelative(path, relative) && StatInRoot(relative, st);
}

}  // namespace dyx::rt

using namespace dyx::rt;

namespace {

// The directory holding the path's last component, and that name.
bool ParentOf(const char *path, InRootEntry &entry) {
  std::string relative;
  return RootRelative(path, relative) && !relative.empty() && OpenParentInRoot(relative, entry);
}

}  // namespace

namespace dyx::rt {

Removal RemoveEntry(int dir, const char *name) {
  if (::unlinkat(dir, name, 0) == 0) return Removal::Removed;
  switch (errno) {
    case ENOENT: case ENOTDIR: return Removal::Missing;
    case EISDIR: case EPERM: return Removal::NotAFile;  // unlink refuses a directory
    default: return Removal::Failed;
  }
}

Removal RemoveFile(const char *path) {
  InRootEntry entry;
  if (!ParentOf(path, entry)) return Removal::Missing;
  return RemoveEntry(entry.dir.get(), entry.name.c_str());
}

namespace {

// Renames the entry `source` (the root-relative `from`) to `to`.
bool RenameEntry(const InRootEntry &source, const std::string &from, const std::string &to) {
  if (to.empty() || from.empty()) return false;
  InRootEntry target;
  int targetDir = source.dir.get();
  // A submission renames within its group directory: one descriptor of the
  // directory serves both names.
  const size_t slash = to.rfind('/');
  if (from.rfind('/') == slash && to.compare(0, slash + 1, from, 0, slash + 1) == 0) {
    target.name = to.substr(slash + 1);
  } else if (OpenParentInRoot(to, target)) {
    targetDir = target.dir.get();
  } else {
    return false;
  }
  // Names are renamed, never followed: a link given as the old path moves as
  // the link, and what it points to stays where it is.
  return ::renameat(source.dir.get(), source.name.c_str(), targetDir, target.name.c_str()) == 0;
}

}  // namespace

bool PathInRoot::Open(const char *controllerPath) {
  return RootRelative(controllerPath, relative_) && OpenParentInRoot(relative_, entry_);
}

bool PathInRoot::Stat(struct stat &st) const {
  // The entry itself, looked at in its directory; only a link (or the root,
  // which has no name in a directory) needs the whole path resolved.
  if (relative_.empty()) return StatInRoot(relative_, st);
  if (::fstatat(entry_.dir.get(), entry_.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return !S_ISLNK(st.st_mode) || StatInRoot(relative_, st);
}

bool PathInRoot::RenameTo(const char *newPath) const {
  std::string to;
  return RootRelative(newPath, to) && RenameEntry(entry_, relative_, to);
}

}  // namespace dyx::rt

extern "C" int32_t S_FileExists(const char *path) try {
  // Opening the name (through its links, inside the root) answers it; what
  // it is does not matter here.
  std::string relative;
  if (!RootRelative(path, relative)) return -1;
  Fd found(OpenInRoot(relative, O_PATH));
  return found ? 0 : -1;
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
  InRootEntry entry;
  if (!ParentOf(path, entry)) return -1;
  // Directories have their own call (unlink refuses them); a link is
  // removed, not what it names.
  return ::unlinkat(entry.dir.get(), entry.name.c_str(), 0) == 0 ? 0 : -1;
} catch (...) {
  return -1;
}

extern "C" int32_t S_FileRename(const char *newPath, const char *oldPath) try {
  std::string to, from;
  if (!RootRelative(newPath, to) || !RootRelative(oldPath, from) || to.empty() || from.empty())
    return -1;
  InRootEntry source;
  if (!OpenParentInRoot(from, source)) return -1;
  return RenameEntry(source, from, to) ? 0 : -1;
} catch (...) {
  return -1;
}

extern "C" int32_t S_FileCopy(const char *destination, const char *source) try {
  std::string to, from;
  if (!RootRelative(destination, to) || !RootRelative(source, from)) return -1;
  Fd in(OpenInRoot(from, O_RDONLY | O_NONBLOCK));
  return in && CopyToFile(in.get(), to) ? 0 : -1;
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
