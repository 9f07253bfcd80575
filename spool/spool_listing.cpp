#include "spool/spool_listing.h"

#include "dyx/runtime.h"
#include "platform/runtime_internal.h"

namespace dyx {

const SpoolListing::NameSet &SpoolListing::Names(std::string_view dir) {
  if (last_ != nullptr && dir == lastDir_) return *last_;
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) {
    NameSet names;
    const std::string path(dir);
    rt::ListDirectory(path.c_str(), 3, [&](std::string_view name) { names.emplace(name); });
    it = dirs_.emplace(path, std::move(names)).first;
  }
  lastDir_ = dir;
  last_ = &it->second;
  return it->second;
}

bool SpoolListing::Exists(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return S_FileExists(std::string(path).c_str()) == 0;
  const NameSet &names = Names(path.substr(0, slash + 1));
  return names.find(path.substr(slash + 1)) != names.end();
}

}  // namespace dyx
