// Walking the entries of one directory whose names match a pattern such as
// "/scsi0/spool/lpq/g12/1234?????.*".
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/runtime_internal.h"

namespace dyx::rt {

bool MatchPattern(std::string_view pattern, std::string_view name) {
  // Greedy with one point to come back to: the last "*" seen takes one more
  // character whenever the rest fails to match.
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// The entries of an open directory, read straight from the kernel (no
// directory stream: that would ask the descriptor's flags twice first).
struct KernelEntry {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

template <typename Visit>
bool ForEachEntry(int dir, Visit visit) {
  alignas(8) char buffer[32768];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (long at = 0; at < n;) {
      const auto *e = reinterpret_cast<const KernelEntry *>(buffer + at);
      visit(std::string_view(e->name), e->type);
      at += e->length;
    }
  }
}

}  // namespace
}  // namespace dyx::rt

using namespace dyx::rt;

namespace dyx::rt {

void ListOpenDirectory(int dir, const std::string &relative, int32_t flags,
                       const std::function<void(std::string_view name)> &visit) {
  // A read of the directory that fails ends the listing, as its end would.
  ForEachEntry(dir, [&](std::string_view name, unsigned char type) {
    if (name == "." || name == "..") return;
    // The entry's type from the directory itself where the file system
    // gives it; a link is looked at through the link, inside the root.
    bool file = type == DT_REG, directory = type == DT_DIR;
    if (!file && !directory) {
      const std::string entry(name);
      struct stat st;
      if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      if (S_ISLNK(st.st_mode) &&
          !StatInRoot(relative.empty() ? entry : relative + "/" + entry, st)) {
        // A link that leads nowhere inside the root (out of it, say) is
        // nothing but the link: handed over like a file, so that removing
        // a job's files takes such a link of the job's along.
        file = true;
      } else {
        file = S_ISREG(st.st_mode);
        directory = S_ISDIR(st.st_mode);
      }
    }
    if ((file && (flags & 1)) || (directory && (flags & 2))) visit(name);
  });
}

bool ListDirectory(const char *controllerDir, int32_t flags,
                   const std::function<void(std::string_view name)> &visit) {
  std::string dir;
  if (!RootRelative(controllerDir, dir)) return false;
  Fd opened(OpenInRoot(dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  if (!opened) return false;
  ListOpenDirectory(opened.get(), dir, flags, visit);
  return true;
}

}  // namespace dyx::rt

extern "C" int32_t FileForAllEx(const char *pattern, int32_t flags, S_FileForAllCallback callback,
                                void *ctx) try {
  if (pattern == nullptr || callback == nullptr || flags < 1 || flags > 3) return -1;
  std::string_view whole = pattern;
  size_t slash = whole.rfind('/');
  // The callback is given controller paths: the pattern's own directory part
  // with the entry's name after it.
  std::string prefix(slash == std::string_view::npos ? std::string_view()
                                                     : whole.substr(0, slash + 1));
  std::string_view namePattern = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
  std::vector<std::string> matches;
  if (!ListDirectory(prefix.empty() ? "/" : prefix.c_str(), flags, [&](std::string_view name) {
        if (MatchPattern(namePattern, name)) matches.emplace_back(name);
      }))
    return -1;
  // Matches are gathered before any callback runs, since callbacks usually
  // delete what they are handed; name order keeps the walk repeatable.
  std::sort(matches.begin(), matches.end());
  int32_t handed = 0;
  for (const std::string &name : matches) {
    std::string path = prefix + name;
    ++handed;
    if (callback(path.c_str(), ctx) != 0) break;
    if (handed == INT32_MAX) break;
  }
  return handed;
} catch (...) {
  return -1;
}
