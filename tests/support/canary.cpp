/*
 * Builds a temporary folder of known files and remembers it as a map from relative name to a text
 * of kind and content. The constructor and Put() write first and then retake that map; Intact()
 * takes a fresh one and lists the differences. The free functions make links that lead out of a
 * root and pick how the runtime resolves paths.
 */
#include "canary.h"

#include <stdlib.h>

#include <filesystem>

#include "dyx_test.h"
#include "platform/runtime_internal.h"

namespace fs = std::filesystem;

namespace dyxtest {

Canary::Canary() {
  std::string tmpl = (fs::temp_directory_path() / "dyxcanary.XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "no canary folder";
    return;
  }
  dir_ = tmpl;
  WriteHostFile(File(), "precious");
  WriteHostFile(Folder() + "/0000000NQ.SPL", "data 0");
  WriteHostFile(Folder() + "/0000001NQ.TMP", "data 1");
  WriteHostFile(Folder() + "/0000000ND.SPL/inner", "tile");
  WriteHostFile(Folder() + "/00000", "1 1700000000\n");
  expected_ = Snapshot();
}

Canary::~Canary() {
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

// The whole folder is taken as the new expectation, not just this file, so call it before the code
// under test runs: an earlier change would be accepted as expected.
void Canary::Put(const std::string &relative, const std::string &bytes) {
  WriteHostFile(dir_ + "/" + relative, bytes);
  expected_ = Snapshot();
}

std::map<std::string, std::string> Canary::Snapshot() const {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path &p = it->path();
    const std::string name = p.lexically_relative(dir_).string();
    // Looks at the entry itself, so a file replaced by a link to equal bytes still shows as a
    // change.
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      entries[name] = "link " + fs::read_symlink(p).string();
    } else if (fs::is_directory(st)) {
      entries[name] = "folder";
    } else {
      entries[name] = "file " + ReadHostFile(p.string());
    }
  }
  // A walk cut short by an error leaves this extra entry, so a partial listing does not pass for a
  // complete one.
  if (ec) entries["?"] = "unreadable: " + ec.message();
  return entries;
}

::testing::AssertionResult Canary::Intact() const {
  const std::map<std::string, std::string> now = Snapshot();
  if (now == expected_) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure() << "the canary outside the root changed:";
  for (const auto &[name, what] : expected_) {
    auto it = now.find(name);
    if (it == now.end())
      result << "\n  gone: " << name;
    else if (it->second != what)
      result << "\n  changed: " << name << " (" << it->second << ")";
  }
  for (const auto &[name, what] : now)
    if (expected_.count(name) == 0) result << "\n  new: " << name << " (" << what << ")";
  return result;
}

std::string ClimbingTo(const std::string &hostPath) {
  std::string up;
  // The parent of "/" is "/" itself, so surplus steps do no harm: "/tmp/x" becomes 32 times "../"
  // and then "tmp/x".
  for (int i = 0; i < 32; ++i) up += "../";
  return up + hostPath.substr(hostPath.find_first_not_of('/'));
}

void MakeLink(const std::string &target, const std::string &hostLink) {
  std::error_code ec;
  fs::create_directories(fs::path(hostLink).parent_path(), ec);
  // Creating a link fails where the name exists; an old link is removed itself, not its target.
  fs::remove_all(hostLink, ec);
  fs::create_symlink(target, hostLink);
}

void UseResolution(Resolution resolution) {
  dyx::rt::UseComponentWalk(resolution == Resolution::Walk);
}

std::string ResolutionName(const ::testing::TestParamInfo<Resolution> &info) {
  return info.param == Resolution::Kernel ? "Kernel" : "Walk";
}

void PrintTo(Resolution resolution, std::ostream *out) {
  *out << (resolution == Resolution::Kernel ? "kernel" : "walk");
}

}  // namespace dyxtest
