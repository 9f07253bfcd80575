// Finding the spool root.
#include "common/spool_root.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace dyxviews {

std::optional<std::string> LocateRoot(const std::optional<std::string> &rootOption,
                                      std::string &error) {
  std::string root;
  if (rootOption) {
    root = *rootOption;
  } else if (const char *env = std::getenv("DYX_ROOT"); env != nullptr && *env != '\0') {
    // An empty DYX_ROOT counts as unset, and the search goes on.
    root = env;
  } else if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    // Taken only when it starts with a slash; a relative value falls through to HOME.
    root = std::string(xdg) + "/dyxq";
  } else if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    root = std::string(home) + "/.local/share/dyxq";
  } else {
    error = "no spool root: give --root DIR or set DYX_ROOT";
    return std::nullopt;
  }
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(root), ec);
  if (ec) {
    error = "bad root " + root + ": " + ec.message();
    return std::nullopt;
  }
  // Normalising works on the text alone and keeps a trailing slash, so "/srv/a/../b/" becomes
  // "/srv/b/" and the loop then makes it "/srv/b". A lone "/" is kept.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string SystemDictHostFile(const std::string &root) {
  // For the root "/" the prefix is dropped, or the path would begin with two slashes.
  return (root == "/" ? std::string() : root) + "/scsi0/dev0/dicts/KW9_SYSTEM.dict";
}

bool RootInitialised(const std::string &root) {
  std::error_code ec;
  // With `ec` given, a lookup error yields false instead of an exception.
  return fs::is_regular_file(SystemDictHostFile(root), ec);
}

}  // namespace dyxviews
