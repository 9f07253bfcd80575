// What a link out of the spool root would reach, for the tests of links in
// the spool tree: a folder beside the test's root (never under it) holding a
// file and files under spool names. Intact() compares it, kind and bytes of
// every entry, with what was put there.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace dyxtest {

class Canary {
 public:
  Canary();  // made at once: a test may link to it before its SetUp
  ~Canary();
  Canary(const Canary &) = delete;
  Canary &operator=(const Canary &) = delete;

  // Host paths.
  const std::string &Dir() const { return dir_; }
  std::string File() const { return dir_ + "/canary"; }
  // Holds the names a job's files have: sub-files, a sub-directory, a history file.
  std::string Folder() const { return dir_ + "/folder"; }

  // Adds a file (path relative to Dir()) to what must stay as it is.
  void Put(const std::string &relative, const std::string &bytes);
  ::testing::AssertionResult Intact() const;

 private:
  std::map<std::string, std::string> Snapshot() const;

  std::string dir_;
  std::map<std::string, std::string> expected_;
};

// A relative link target that climbs to the host's "/" and down to a host
// path: on the host it reaches that path, inside a root it stays there.
std::string ClimbingTo(const std::string &hostPath);

// Makes a symbolic link (its folder too); replaces what was at the link's place.
void MakeLink(const std::string &target, const std::string &hostLink);

// How the runtime resolves paths inside the root: with the kernel's help
// (openat2), or by its own walk, as on kernels without it. Tests of links run
// under both.
enum class Resolution { Kernel, Walk };
void UseResolution(Resolution resolution);
std::string ResolutionName(const ::testing::TestParamInfo<Resolution> &info);
void PrintTo(Resolution resolution, std::ostream *out);

}  // namespace dyxtest
