// The status page's files (style, script, icon): the ones built into dyxd, or
// read once at the start from a folder that restyles the page. A request
// names one of them by its name under /static/, and no part of a URL ever
// becomes a path.
#pragma once

#include <map>
#include <string>

namespace dyxd {

struct StaticFile {
  std::string bytes;
  std::string contentType;
};

// A file built into dyxd from the tree's web folder (the build makes the table).
struct BuiltInFile {
  const char *name;
  const char *bytes;
  size_t size;
};
extern const BuiltInFile kBuiltInWebFiles[];
extern const size_t kBuiltInWebFileCount;

class StaticFiles {
 public:
  // The files built into dyxd.
  void LoadBuiltIn();
  // Every regular file of the folder (not a link, not in a sub-folder) whose
  // kind it knows (.css, .js, .svg, .png). False with `error` when the folder
  // cannot be read or holds none of them.
  bool Load(const std::string &folder, std::string &error);
  // The file of that exact name, or nothing.
  const StaticFile *Find(const std::string &name) const;
  size_t Count() const { return files_.size(); }

 private:
  std::map<std::string, StaticFile> files_;
};

}  // namespace dyxd
