// What the spool directories hold, listed once each during the start-up
// rather than asked path by path.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace dyx {

class SpoolListing {
 public:
  // Names are looked up by views, without building strings.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

  // Whether the controller path is in the listing of its directory (listed
  // at the first question about that directory).
  bool Exists(std::string_view path);
  // The names in a directory ("/…/dir/"), listed at the first question.
  const NameSet &Names(std::string_view dir);

 private:
  std::unordered_map<std::string, NameSet, NameHash, std::equal_to<>> dirs_;
  // The directory asked last: questions come a group directory at a time.
  std::string lastDir_;
  const NameSet *last_ = nullptr;
};

}  // namespace dyx
