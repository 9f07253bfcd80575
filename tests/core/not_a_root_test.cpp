// A start-up on a folder that is no laid-out spool root (DYX_ROOT forgotten
// or wrong) fails before it creates anything there, and says which folder it
// looked at.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dyx/dyx.h"
#include "dyx_test.h"

namespace fs = std::filesystem;

namespace {

// Every entry under the folder, as paths relative to it.
std::vector<std::string> Contents(const std::string &folder) {
  std::vector<std::string> found;
  for (const auto &e : fs::recursive_directory_iterator(folder))
    found.push_back(fs::relative(e.path(), folder).string());
  return found;
}

class CoreNotARoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dyxtest.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    ASSERT_EQ(setenv("DYX_ROOT", root_.c_str(), 1), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string root_;
};

TEST_F(CoreNotARoot, EmptyFolderStaysEmptyAndTheFailureNamesIt) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DYXInitialize(), DYX_E_NO_DATABASE);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Contents(root_), std::vector<std::string>{}) << "nothing is created in the folder";
  EXPECT_NE(said.find("Not a spool root: " + root_ + " has no system dictionary"),
            std::string::npos)
      << said;
  // The library stays unusable and still creates nothing.
  EXPECT_LT(DYXCreateJob(1, 3), 0);
  EXPECT_EQ(Contents(root_), std::vector<std::string>{});
}

// A folder with the failure log's folder but no system dictionary: the
// message goes into the log, and the log is all that is written.
TEST_F(CoreNotARoot, FailureLogInItsFolderNamesTheRoot) {
  fs::create_directories(root_ + "/scsi0/tmp");
  EXPECT_EQ(DYXInitialize(), DYX_E_NO_DATABASE);
  EXPECT_EQ(Contents(root_), (std::vector<std::string>{"scsi0", "scsi0/tmp", "scsi0/tmp/dyxfailed"}));
  EXPECT_EQ(dyxtest::ReadHostFile(root_ + "/scsi0/tmp/dyxfailed"),
            "Not a spool root: " + root_ +
                " has no system dictionary (/scsi0/dev0/dicts/KW9_SYSTEM.dict); set DYX_ROOT to a "
                "laid-out root\n");
}

// A system dictionary without the record file's key is a root laid out
// wrong: the start-up fails with its own message, still before the lock.
TEST_F(CoreNotARoot, MissingKeyFailsBeforeTheLockIsCreated) {
  fs::create_directories(root_ + "/scsi0/tmp");
  dyxtest::WriteDictFile(root_ + "/scsi0/dev0/dicts/KW9_SYSTEM.dict",
                         {{"DYXQSTAT", "NO"}, {"DYXPASSWD", "NO"}});
  EXPECT_EQ(DYXInitialize(), DYX_E_NO_DATABASE);
  EXPECT_EQ(dyxtest::ReadHostFile(root_ + "/scsi0/tmp/dyxfailed"),
            "Failed to find DYXREC in system dictionary\n");
  EXPECT_FALSE(fs::exists(root_ + "/scsi0/spool")) << "no lock file, no spool folder";
}

}  // namespace
