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
  const char *relative;  // to the root; nullptr: refused
};

TEST_F(PlatformPaths, MapsLexicallyUnderTheRoot) {
  const MapCase cases[] = {
      {"/scsi0/spool/lpq", "scsi0/spool/lpq"},
      {"scsi0/spool", "scsi0/spool"},  // relative to "/"
      {"/a/./b//c/../d", "a/b/d"},
      {"//a///b/", "a/b"},
      {"/a/b/..", "a"},
      {"/a/..", ""},
      {"/", ""},
      {"/...", "..."},  // a name, not a step up
      {"/a..b/..c", "a..b/..c"},
      {"/..", nullptr},
      {"/../etc/passwd", nullptr},
      {"/a/../../x", nullptr},
      {"a/b/../../..", nullptr},
      {"/a/b/../../../b", nullptr},
      {"", nullptr},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.controller);
    std::string relative = "unchanged";
    bool mapped = dyx::rt::RootRelative(c.controller, relative);
    if (c.relative == nullptr) {
      EXPECT_FALSE(mapped);
      EXPECT_EQ(relative, "unchanged");
    } else {
      EXPECT_TRUE(mapped);
      EXPECT_EQ(relative, c.relative);
    }
  }
  std::string relative;
  EXPECT_FALSE(dyx::rt::RootRelative(nullptr, relative));
}

TEST_F(PlatformPaths, RootIsReadOnceAtTheFirstUse) {
  WriteHostFile(root_ + "/x", "here");
  ASSERT_EQ(setenv("DYX_ROOT", (root_ + "///").c_str(), 1), 0);
  EXPECT_FALSE(dyx::rt::RuntimeStarted());
  EXPECT_EQ(S_FileExists("/scsi0/dev0/dicts/KW9_SYSTEM.dict"), 0);
  EXPECT_TRUE(dyx::rt::RuntimeStarted());

  ASSERT_EQ(setenv("DYX_ROOT", "/somewhere/else", 1), 0);
  EXPECT_EQ(S_GetFileSize("/x"), 4);
}

// With the host's "/" as root, paths and links are the host's own: an
// absolute link target is a host path.
TEST_F(PlatformPaths, WithoutDyxRootTheRootIsTheHostRoot) {
  ASSERT_EQ(unsetenv("DYX_ROOT"), 0);
  WriteHostFile(root_ + "/file", "12345");
  fs::create_symlink(root_ + "/file", root_ + "/link");
  EXPECT_EQ(S_FileIdentify("/tmp"), 2);
  EXPECT_EQ(S_FileIdentify((root_ + "/file").c_str()), 1);
  EXPECT_EQ(S_GetFileSize((root_ + "/link").c_str()), 5);
  S_FileHandle f = S_FileOpen((root_ + "/link").c_str(), S_FILE_APPEND);
  ASSERT_NE(f, 0);
  EXPECT_EQ(S_FileWrite(f, "6", 1), 1);
  EXPECT_EQ(S_FileClose(f), 0);
  EXPECT_EQ(ReadHostFile(root_ + "/file"), "123456");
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
