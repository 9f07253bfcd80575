// A throw-away controller root for a benchmark process.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace dyxbench {

// Makes a fresh DYX_ROOT with a system dictionary naming the record file and
// two normal queues, 1 and 2; returns the root's host path. Root() makes it
// once per process (the library starts once), before the library's first use.
inline std::string MakeRoot() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "dyxbench.XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) abort();
  setenv("DYX_ROOT", tmpl.c_str(), 1);
  fs::create_directories(tmpl + "/scsi0/dev0/dicts");
  fs::create_directories(tmpl + "/scsi0/spool");
  fs::create_directories(tmpl + "/scsi0/tmp");
  std::ofstream(tmpl + "/scsi0/dev0/dicts/KW9_SYSTEM.dict")
      << "DYXREC\t/scsi0/spool/dyxrec.dat\nDYXQSTAT\tNO\nDYXPASSWD\tNO\n"
      << "ENABLEQUEUES\tYES\n1PSQUEUEDIR\t/scsi0/spool/queues/q1\n"
      << "2PSQUEUEDIR\t/scsi0/spool/queues/q2\n";
  return tmpl;
}

// A benchmark's temporary folder, removed when the process ends (record
// files and journals of a few runs add up to gigabytes).
struct RemovedAtExit {
  std::string path;
  ~RemovedAtExit() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline const std::string &Root() {
  static const RemovedAtExit root{MakeRoot()};
  return root.path;
}

}  // namespace dyxbench
