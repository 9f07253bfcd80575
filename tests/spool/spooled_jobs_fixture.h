// Shared set-up of the sub-file handle and duplication tests: the eight
// queues, jobs spooled with known bytes, and the host side of their files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "queue_fixture.h"

namespace spooledtest {

// Bytes that show their own offset: a misplaced or repeated block never
// looks like the right one.
inline std::string Pattern(size_t size, uint32_t seed = 1) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>((x >> 16) ^ (i >> 8));
  }
  return out;
}

class SpooledJobsTest : public dyxtest::QueuesTest {
 protected:
  // Writes the sub-file under the job's temporary name and submits it.
  void Spool(int32_t job, int32_t index, const std::string &bytes) {
    char temp[DYX_PATH_MAX];
    ASSERT_NE(DYXGetTempPath(job, index, temp), nullptr);
    dyxtest::WriteHostFile(Host(temp), bytes);
    ASSERT_EQ(DYXSubmitSubFile(temp, job, index), 0);
  }

  // A job with one sub-file per entry of `files`, queued at the tail of q.
  int32_t SpooledJob(int32_t q, const std::vector<std::string> &files) {
    const int32_t job = DYXCreateJob(q, 3);
    EXPECT_GE(job, 0);
    for (size_t i = 0; i < files.size(); ++i) Spool(job, static_cast<int32_t>(i), files[i]);
    EXPECT_EQ(DYXAppendJob(job, q, 0), 0);
    return job;
  }

  static std::string SubFileName(int32_t job, int32_t index) {
    char path[DYX_PATH_MAX];
    const char *name = DYXGetSubFileName(job, index, path);
    return name == nullptr ? std::string() : name;
  }
  // The bytes on the disk under the sub-file's name now.
  std::string SubFileBytes(int32_t job, int32_t index) const {
    return dyxtest::ReadHostFile(Host(SubFileName(job, index)));
  }
  bool Exists(const std::string &path) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(Host(path), ec));
  }

  // Reads `count` bytes in one call: what came, empty for -1 or nothing.
  static std::string ReadSome(DYXFileHandle *h, int32_t count) {
    std::string out(static_cast<size_t>(count), '\0');
    const int32_t n = DYXSubFileRead(h, out.data(), count);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }
  // Everything from the handle's position to the end, in 4 KiB reads.
  static std::string ReadRest(DYXFileHandle *h) {
    std::string out, chunk;
    while (!(chunk = ReadSome(h, 4096)).empty()) out += chunk;
    return out;
  }
};

}  // namespace spooledtest
