// The controller disk under DYX_ROOT: lexical mapping and refusal of paths
// that climb above the root.
#include <stdlib.h>

#include <filesystem>

#include "dyx_test.h"
#include "platform/runtime_internal.h"

namespace fs = std::filesystem;
using dyxtest::ReadHostFile;
using dyxtest::WriteHostFile;

namespace {

class PlatformPaths : public dyxtest::RootTest {};

struct MapCase {
  const char *controller;
  const char *host;  // under the root; nullptr: refused
};

TEST_F(PlatformPaths, MapsLexicallyUnderTheRoot) {
  const MapCase cases[] = {
      {"/scsi0/spool/lpq", "/scsi0/spool/lpq"},
      {"scsi0/spool", "/scsi0/spool"},  // relative to "/"
      {"/a/./b//c/../d", "/a/b/d"},
      {"//a///b/", "/a/b"},
      {"/a/b/..", "/a"},
      {"/a/..", ""},
      {"/", ""},
      {"/...", "/..."},  // a name, not a step up
      {"/a..b/..c", "/a..b/..c"},
      {"/..", nullptr},
      {"/../etc/passwd", nullptr},
      {"/a/../../x", nullptr},
      {"a/b/../../..", nullptr},
      {"/a/b/../../../b", nullptr},
      {"", nullptr},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.controller);
    std::string host = "unchanged";
    bool mapped = dyx::rt::MapPath(c.controller, host);
    if (c.host == nullptr) {
      EXPECT_FALSE(mapped);
      EXPECT_EQ(host, "unchanged");
    } else {
      EXPECT_TRUE(mapped);
      EXPECT_EQ(host, root_ + c.host);
    }
  }
  std::string host;
  EXPECT_FALSE(dyx::rt::MapPath(nullptr, host));
}

TEST_F(PlatformPaths, UnderTheHostRootPathsStayAsTheyAre) {
  const MapCase cases[] = {
      {"/etc/hosts", "/etc/hosts"},
      {"/", "/"},
      {"x/./y", "/x/y"},
      {"/../etc", nullptr},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.controller);
    std::string host;
    bool mapped = dyx::rt::MapPathUnder("/", c.controller, host);
    EXPECT_EQ(mapped, c.host != nullptr);
    if (c.host != nullptr) {
      EXPECT_EQ(host, c.host);
    }
  }
}

TEST_F(PlatformPaths, RootIsReadOnceAtTheFirstUse) {
  ASSERT_EQ(setenv("DYX_ROOT", (root_ + "///").c_str(), 1), 0);
  EXPECT_FALSE(dyx::rt::RuntimeStarted());
  EXPECT_EQ(S_FileExists("/scsi0/dev0/dicts/KW9_SYSTEM.dict"), 0);
  EXPECT_TRUE(dyx::rt::RuntimeStarted());
  EXPECT_EQ(dyx::rt::Root(), root_);  // trailing slashes dropped

  ASSERT_EQ(setenv("DYX_ROOT", "/somewhere/else", 1), 0);
  std::string host;
  ASSERT_TRUE(dyx::rt::MapPath("/x", host));
  EXPECT_EQ(host, root_ + "/x");
}

TEST_F(PlatformPaths, WithoutDyxRootTheRootIsTheHostRoot) {
  ASSERT_EQ(unsetenv("DYX_ROOT"), 0);
  EXPECT_EQ(dyx::rt::Root(), "/");
  std::string host;
  ASSERT_TRUE(dyx::rt::MapPath("/tmp/x", host));
  EXPECT_EQ(host, "/tmp/x");
  EXPECT_EQ(S_FileIdentify("/tmp"), 2);
}

// The root is a folder inside the test's directory, with a file "secret"
// both above the root and directly in it: a path climbing out must find
// neither, whether the mapping let it escape or clamped it at the root.
class PlatformPathsAboveRoot : public dyxtest::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    outer_ = root_;
    root_ = outer_ + "/inner";
    ASSERT_EQ(setenv("DYX_ROOT", root_.c_str(), 1), 0);
    WriteHostFile(outer_ + "/secret", "outside");
    WriteHostFile(root_ + "/secret", "inside");
    fs::create_directories(outer_ + "/dir");
  }
  void TearDown() override {
    root_ = outer_;
    RootTest::TearDown();
  }
  std::string outer_;
};

int32_t CountMatch(const char *, void *ctx) {
  ++*static_cast<int *>(ctx);
  return 0;
}

TEST_F(PlatformPathsAboveRoot, EveryCallTreatsTheClimbAsMissing) {
  ASSERT_EQ(S_FileIdentify("/secret"), 1);  // the root itself works
  for (const char *path : {"/../secret", "/a/../../secret", "../secret", "/./../inner/../secret"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(S_FileExists(path), -1);
    EXPECT_EQ(S_FileIdentify(path), 0);
    EXPECT_EQ(S_GetFileSize(path), -1);
    int64_t size = 0;
    EXPECT_EQ(S_GetFileSize64(path, &size), -1);
    EXPECT_EQ(S_FileOpen(path, S_FILE_READ), 0);
    EXPECT_EQ(S_FileOpen(path, S_FILE_OPEN_RW), 0);
    EXPECT_EQ(S_FileOpen(path, S_FILE_CREATE), 0);
    EXPECT_EQ(S_FileOpen(path, S_FILE_APPEND), 0);
    EXPECT_EQ(S_FileDelete(path), -1);
    EXPECT_EQ(S_FileCopy("/copy", path), -1);
    EXPECT_EQ(S_FileCopy(path, "/secret"), -1);
    EXPECT_EQ(S_FileRename("/moved", path), -1);
    EXPECT_EQ(S_FileRename(path, "/secret"), -1);
    EXPECT_EQ(S_DirectoryKillRecurse(path), -1);
    EXPECT_EQ(dictLoad("stolen", path), -1);
  }
  EXPECT_EQ(S_DirectoryCreate("/../dir/new"), -1);
  EXPECT_EQ(S_DirectoryCreateEx("/x/../../dir/new"), -1);
  EXPECT_EQ(S_DirectoryCopyRecurse("/copied", "/../dir"), -1);
  EXPECT_EQ(S_DirectoryKillRecurse("/../dir"), -1);
  int matches = 0;
  EXPECT_EQ(FileForAllEx("/../*", 3, CountMatch, &matches), -1);
  EXPECT_EQ(matches, 0);
  ASSERT_EQ(dictWrite("D", "k", "v"), 0);
  EXPECT_EQ(dictSave("D", "/../saved.dict"), -1);

  // Nothing above or at the root was touched.
  EXPECT_EQ(ReadHostFile(outer_ + "/secret"), "outside");
  EXPECT_EQ(ReadHostFile(root_ + "/secret"), "inside");
  EXPECT_TRUE(fs::is_directory(outer_ + "/dir"));
  EXPECT_FALSE(fs::exists(outer_ + "/dir/new"));
  EXPECT_FALSE(fs::exists(outer_ + "/saved.dict"));
  EXPECT_FALSE(fs::exists(root_ + "/copy"));
  EXPECT_FALSE(fs::exists(root_ + "/moved"));
  EXPECT_FALSE(fs::exists(root_ + "/copied"));
  EXPECT_FALSE(fs::exists(root_ + "/dir"));
}

}  // namespace
