// Shared set-up of the spool storage tests: job records written through the
// library, and host files placed under controller paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "record_helpers.h"

namespace spooltest {

namespace fs = std::filesystem;

class SpoolTest : public dyxtest::RootTest {
 protected:
  // Writes a record for `job` through the library and returns it.
  DYXJobRecord PutJob(int32_t job, int32_t state, int32_t source = 3, int32_t realJob = -1) {
    DYXJobRecord r = dyxtest::MakeRecord(job, state);
    r.SourceID = source;
    r.RealJobNumber = realJob;
    EXPECT_EQ(DYXWriteJobRecord(job, &r), 0) << "job " << job;
    return r;
  }
  void PutRecord(DYXJobRecord &r) {
    EXPECT_EQ(DYXWriteJobRecord(r.LocalJobNumber, &r), 0) << "job " << r.LocalJobNumber;
  }
  DYXJobRecord Record(int32_t job) {
    DYXJobRecord r{};
    EXPECT_EQ(DYXReadJobRecord(job, &r), 0) << "job " << job;
    return r;
  }

  void Touch(const std::string &path, const std::string &bytes = "") {
    dyxtest::WriteHostFile(Host(path), bytes);
  }
  void MakeDir(const std::string &path) { fs::create_directories(Host(path)); }
  bool Exists(const std::string &path) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(Host(path), ec));
  }
  std::string Contents(const std::string &path) const { return dyxtest::ReadHostFile(Host(path)); }
};

// The result of a buffer export as a string; "<null>" for a NULL result.
inline std::string Text(const char *result) { return result == nullptr ? "<null>" : result; }

}  // namespace spooltest
