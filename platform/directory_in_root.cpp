// One directory resolved once for a listing and the removals that follow it:
// a job's spool files and its history file all live in its group directory.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/runtime_internal.h"

namespace dyx::rt {

bool DirectoryInRoot::Open(const char *controllerDir) {
  if (!RootRelative(controllerDir, relative_)) return false;
  // Opened as a listing opens it, so that the names come from this descriptor.
  fd_ = Fd(OpenInRoot(relative_, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  return static_cast<bool>(fd_);
}

std::vector<std::string> DirectoryInRoot::Matching(std::string_view pattern, int32_t flags) {
  std::vector<std::string> names;
  if (!fd_) return names;
  // A second listing reads the directory from its start again.
  if (listed_ && ::lseek(fd_.get(), 0, SEEK_SET) != 0) return names;
  listed_ = true;
  ListOpenDirectory(fd_.get(), relative_, flags, [&](std::string_view name) {
    if (MatchPattern(pattern, name)) names.emplace_back(name);
  });
  std::sort(names.begin(), names.end());
  return names;
}

Removal DirectoryInRoot::RemoveFile(const std::string &name) const {
  if (!fd_) return Removal::Missing;
  return RemoveEntry(fd_.get(), name.c_str());
}

bool DirectoryInRoot::RemoveTree(const std::string &name) const {
  struct stat st;
  if (!fd_ || ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return RemoveTreeAt(fd_.get(), name.c_str());
}

bool DirectoryInRoot::CreateEmptyFile(const std::string &name) const {
  if (!fd_) return false;
  Fd made(::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                   kPrivateFileMode));
  return static_cast<bool>(made);
}

bool DirectoryInRoot::RenameEntry(const std::string &from, const std::string &to) const {
  return fd_ && ::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) == 0;
}

}  // namespace dyx::rt
