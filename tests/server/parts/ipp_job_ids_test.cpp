// The id table: a job read just before the library destroyed it never gets
// a second id, and a number given again gets a new one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "server/ipp/ipp_job_ids.h"

namespace {

namespace fs = std::filesystem;
using dyxd::ipp::JobIds;
using dyxd::ipp::JobKey;

class IppJobIds : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/ippids.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // The runtime's root, for the spool folders the table is synced with.
    setenv("DYX_ROOT", (dir_ + "/root").c_str(), 1);
    fs::create_directories(dir_ + "/root/scsi0/spool");
    std::string error;
    ASSERT_TRUE(ids_.Open(dir_ + "/ids.db", error)) << error;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string dir_;
  JobIds ids_;
};

TEST_F(IppJobIds, AJobThatWentWhileItWasReadGetsNoSecondId) {
  const JobKey job{7, 1000};
  // The job arrives over IPP: its id is made inside its own commit.
  const int32_t first = ids_.IdOfArriving(job);
  ASSERT_GT(first, 0);
  const uint32_t before = ids_.Generation(7);
  EXPECT_EQ(ids_.IdOf(job, before), first);
  // Read by a look, then destroyed before the look asks for its id.
  ids_.Destroyed(7);
  EXPECT_EQ(ids_.IdOf(job, before), 0);
  EXPECT_FALSE(ids_.JobOf(first).has_value());      // its row is retired
  EXPECT_FALSE(ids_.JobOf(first + 1).has_value());  // and no new one was made
  // The number given again, to a job of the same second: a new id.
  const int32_t next = ids_.IdOfArriving(job);
  EXPECT_GT(next, first);
  EXPECT_EQ(ids_.IdOf(job, ids_.Generation(7)), next);
  EXPECT_EQ(ids_.JobOf(next), job);
}

}  // namespace
