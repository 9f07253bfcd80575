#include "spool/spool_listing.h"

#include <cstring>

#include "dyx/runtime.h"

namespace dyx {
namespace {

int32_t AddName(const char *match, void *ctx) {
  const char *slash = std::strrchr(match, '/');
  static_cast<std::unordered_set<std::string> *>(ctx)->insert(slash ? slash + 1 : match);
  return 0;
}

}  // namespace

const std::unordered_set<std::string> &SpoolListing::Names(const std::string &dir) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) {
    std::unordered_set<std::string> names;
    FileForAllEx((dir + "*").c_str(), 3, &AddName, &names);
    it = dirs_.emplace(dir, std::move(names)).first;
  }
  return it->second;
}

bool SpoolListing::Exists(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return S_FileExists(path.c_str()) == 0;
  return Names(path.substr(0, slash + 1)).count(path.substr(slash + 1)) != 0;
}

}  // namespace dyx
