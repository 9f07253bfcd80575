// What the spool directories hold, listed once each during the start-up
// rather than asked path by path.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace dyx {

class SpoolListing {
 public:
  // Whether the controller path is in the listing of its directory (listed
  // at the first question about that directory).
  bool Exists(const std::string &path);
  // The names in a directory ("/…/dir/"), listed at the first question.
  const std::unordered_set<std::string> &Names(const std::string &dir);

 private:
  std::unordered_map<std::string, std::unordered_set<std::string>> dirs_;
};

}  // namespace dyx
