// Walking the entries of one directory whose names match a pattern such as
// "/scsi0/spool/lpq/g12/1234?????.*".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

}  // namespace dyx::rt

using namespace dyx::rt;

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
  std::string dir;
  if (!RootRelative(prefix.empty() ? "/" : prefix.c_str(), dir)) return -1;
  Fd opened(OpenInRoot(dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  if (!opened) return -1;
  DIR *d = ::fdopendir(opened.get());
  if (d == nullptr) return -1;
  opened.release();
  std::vector<std::string> matches;
  try {
    while (struct dirent *e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == ".." || !MatchPattern(namePattern, name)) continue;
      // The entry's type from the directory itself where the file system
      // gives it; a link is looked at through the link, inside the root.
      bool file = e->d_type == DT_REG, directory = e->d_type == DT_DIR;
      if (!file && !directory) {
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode) &&
            !StatInRoot(dir.empty() ? std::string(name) : dir + "/" + e->d_name, st)) {
          // A link that leads nowhere inside the root (out of it, say) is
          // nothing but the link: handed over like a file, so that removing
          // a job's files takes such a link of the job's along.
          file = true;
        } else {
          file = S_ISREG(st.st_mode);
          directory = S_ISDIR(st.st_mode);
        }
      }
      bool wanted = (file && (flags & 1)) || (directory && (flags & 2));
      if (wanted) matches.emplace_back(name);
    }
  } catch (...) {
    ::closedir(d);
    throw;
  }
  ::closedir(d);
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
