// Files and directories by name: kinds, sizes, removal, renaming, copies of
// files and trees, and the spool disk's free space.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

#include "dyx_test.h"

namespace fs = std::filesystem;
using dyxtest::ReadHostFile;
using dyxtest::WriteHostFile;

namespace {

// Runs the S_ file calls on controller paths and checks the outcome on the host through
// std::filesystem, so that the calls are not judged by one another. Put, Get and Exists translate
// a controller path with Host before they touch the disk. Where a call must fail, the tests
// usually go on to check that nothing was created, changed or removed by it. The copy and rename
// calls take the destination first and the source second.
class PlatformDirectories : public dyxtest::RootTest {
 protected:
  // The tests count on missing parent directories being made, as for /src/a/b/two.
  void Put(const std::string &path, const std::string &bytes) const {
    WriteHostFile(Host(path), bytes);
  }
  std::string Get(const std::string &path) const { return ReadHostFile(Host(path)); }
  // Looks at the entry itself and does not follow links, so a link counts as present even when its
  // target is gone. The delete tests need this to tell a removed link from a broken one.
  bool Exists(const std::string &path) const { return fs::exists(fs::symlink_status(Host(path))); }
};

TEST_F(PlatformDirectories, IdentifiesWhatAPathIs) {
  Put("/plain", "x");
  fs::create_directories(Host("/dir"));
  // A FIFO is neither a file nor a directory and stands for the remaining kind, 3.
  ASSERT_EQ(mkfifo(Host("/fifo").c_str(), 0600), 0);
  // Link targets are controller paths: the root is "/" to them.
  fs::create_symlink("/plain", Host("/link"));
  // The target does not exist, so the link must be reported as 0, like a missing path.
  fs::create_symlink("/gone", Host("/dangling"));
  struct Case {
    const char *path;
    int32_t kind;
  } const cases[] = {
      {"/plain", 1}, {"/dir", 2},      {"/dir/", 2},    {"/fifo", 3}, {"/missing", 0},
      {"/link", 1},  {"/dangling", 0}, {"/plain/x", 0}, {"/", 2},     {"", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(S_FileIdentify(c.path), c.kind);
    // Existence follows from the kind: anything but 0 exists, including the FIFO.
    EXPECT_EQ(S_FileExists(c.path), c.kind != 0 ? 0 : -1);
  }
  EXPECT_EQ(S_FileIdentify(nullptr), 0);
  EXPECT_EQ(S_FileExists(nullptr), -1);
}

TEST_F(PlatformDirectories, FileSizes) {
  Put("/f", std::string(12345, 'z'));
  Put("/empty", "");
  fs::create_directories(Host("/dir"));
  // A value no call would store, so the loop below can see that a failed call leaves the output
  // alone.
  int64_t size = -7;
  EXPECT_EQ(S_GetFileSize("/f"), 12345);
  EXPECT_EQ(S_GetFileSize64("/f", &size), 0);
  EXPECT_EQ(size, 12345);
  // An empty file is size 0 and not an error; errors are -1.
  EXPECT_EQ(S_GetFileSize("/empty"), 0);
  for (const char *path : {"/dir", "/missing", ""}) {
    SCOPED_TRACE(path);
    size = -7;
    EXPECT_EQ(S_GetFileSize(path), -1);
    EXPECT_EQ(S_GetFileSize64(path, &size), -1);
    EXPECT_EQ(size, -7);
  }
  EXPECT_EQ(S_GetFileSize64("/f", nullptr), -1);
  EXPECT_EQ(S_GetFileSize(nullptr), -1);
}

TEST_F(PlatformDirectories, DeleteRemovesPlainFilesOnly) {
  Put("/f", "x");
  Put("/dir/inner", "y");
  fs::create_symlink(Host("/dir"), Host("/link"));
  EXPECT_EQ(S_FileDelete("/f"), 0);
  EXPECT_FALSE(Exists("/f"));
  EXPECT_EQ(S_FileDelete("/f"), -1);
  // A directory is refused and its content stays; removing trees is the work of
  // S_DirectoryKillRecurse.
  EXPECT_EQ(S_FileDelete("/dir"), -1);
  EXPECT_TRUE(Exists("/dir/inner"));
  EXPECT_EQ(S_FileDelete("/link"), 0);  // the link goes, what it names stays
  EXPECT_FALSE(Exists("/link"));
  EXPECT_TRUE(Exists("/dir/inner"));
  EXPECT_EQ(S_FileDelete(nullptr), -1);
}

TEST_F(PlatformDirectories, RenameTakesTheDestinationFirst) {
  Put("/old", "content");
  Put("/taken", "replaced");
  EXPECT_EQ(S_FileRename("/new", "/old"), 0);
  EXPECT_FALSE(Exists("/old"));
  EXPECT_EQ(Get("/new"), "content");
  // An existing destination is replaced, not refused.
  EXPECT_EQ(S_FileRename("/taken", "/new"), 0);
  EXPECT_EQ(Get("/taken"), "content");
  EXPECT_EQ(S_FileRename("/x", "/missing"), -1);
  EXPECT_FALSE(Exists("/x"));
  // Missing directories on the way to the destination are not created.
  EXPECT_EQ(S_FileRename("/no/such/dir/x", "/taken"), -1);
  EXPECT_EQ(S_FileRename(nullptr, "/taken"), -1);
  EXPECT_EQ(S_FileRename("/x", nullptr), -1);
  // The failed renames above that named /taken as their source must not have lost it.
  EXPECT_EQ(Get("/taken"), "content");
}

TEST_F(PlatformDirectories, CopyCopiesTheBytesOfPlainFiles) {
  std::string bytes(200000, '\0');
  // The pattern repeats every 251 bytes, which does not divide evenly into power-of-two block
  // sizes, so a block that is lost, repeated or out of place changes the result.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  Put("/src", bytes);
  Put("/dst", "old content that is longer than nothing");
  EXPECT_EQ(S_FileCopy("/dst", "/src"), 0);
  EXPECT_EQ(Get("/dst"), bytes);
  EXPECT_EQ(Get("/src"), bytes);
  EXPECT_EQ(S_FileCopy("/new", "/src"), 0);
  EXPECT_EQ(Get("/new"), bytes);

  EXPECT_EQ(S_FileCopy("/src", "/src"), 0);  // onto itself: left whole
  EXPECT_EQ(Get("/src"), bytes);

  fs::create_directories(Host("/dir"));
  EXPECT_EQ(S_FileCopy("/fromdir", "/dir"), -1);
  EXPECT_EQ(S_FileCopy("/frommissing", "/missing"), -1);
  EXPECT_EQ(S_FileCopy("/no/such/dir/x", "/src"), -1);
  // A directory as destination is an error; the file is not placed inside it.
  EXPECT_EQ(S_FileCopy("/dir", "/src"), -1);
  // A source that cannot be copied must not leave an empty destination behind.
  EXPECT_FALSE(Exists("/fromdir"));
  EXPECT_FALSE(Exists("/frommissing"));
  EXPECT_TRUE(fs::is_directory(Host("/dir")));
  EXPECT_EQ(S_FileCopy(nullptr, "/src"), -1);
  EXPECT_EQ(S_FileCopy("/x", nullptr), -1);
}

TEST_F(PlatformDirectories, DirectoryCreateMakesEveryMissingLevel) {
  using Create = int32_t (*)(const char *);
  // Both calls must meet the same expectations, so they run through one body.
  for (Create create : {&S_DirectoryCreate, &S_DirectoryCreateEx}) {
    // The second round would otherwise find the directories made by the first and test nothing
    // new.
    fs::remove_all(Host("/a"));
    Put("/a/file", "x");
    EXPECT_EQ(create("/a/b/c/d"), 0);
    EXPECT_TRUE(fs::is_directory(Host("/a/b/c/d")));
    EXPECT_EQ(create("/a/b/c/d"), 0);  // already there
    EXPECT_EQ(create("/a/b/"), 0);
    // A plain file in the way, as the last level or an earlier one, is an error and keeps its
    // content.
    EXPECT_EQ(create("/a/file"), -1);
    EXPECT_EQ(create("/a/file/sub"), -1);
    EXPECT_EQ(Get("/a/file"), "x");
    EXPECT_EQ(create(""), -1);
    EXPECT_EQ(create(nullptr), -1);
  }
}

TEST_F(PlatformDirectories, CopyRecurseCopiesAWholeTree) {
  Put("/src/top", "top");
  Put("/src/a/one", "1");
  Put("/src/a/b/two", std::string(70000, '2'));
  fs::create_directories(Host("/src/empty"));
  // The target is relative to the link's own directory, so the copied link names /dst/a/one and
  // not the source's file.
  fs::create_symlink("a/one", Host("/src/link"));
  Put("/dst/already", "kept");

  EXPECT_EQ(S_DirectoryCopyRecurse("/dst", "/src"), 0);
  EXPECT_EQ(Get("/dst/top"), "top");
  EXPECT_EQ(Get("/dst/a/one"), "1");
  EXPECT_EQ(Get("/dst/a/b/two"), std::string(70000, '2'));
  EXPECT_TRUE(fs::is_directory(Host("/dst/empty")));
  // The link is copied as a link, with its target text unchanged.
  EXPECT_TRUE(fs::is_symlink(Host("/dst/link")));
  EXPECT_EQ(fs::read_symlink(Host("/dst/link")), "a/one");
  // Copying into an existing directory merges: entries the source does not have stay.
  EXPECT_EQ(Get("/dst/already"), "kept");
  EXPECT_EQ(Get("/src/a/one"), "1");

  EXPECT_EQ(S_DirectoryCopyRecurse("/fresh/deep/copy", "/src/a"), 0);
  EXPECT_EQ(Get("/fresh/deep/copy/b/two"), std::string(70000, '2'));

  EXPECT_EQ(S_DirectoryCopyRecurse("/src/a/inside", "/src"), -1);  // would never end
  EXPECT_EQ(S_DirectoryCopyRecurse("/src", "/src"), -1);
  // The refusal has to come before any directory is made, or the source would have gained a new
  // entry.
  EXPECT_FALSE(Exists("/src/a/inside"));
  EXPECT_EQ(S_DirectoryCopyRecurse("/x", "/src/top"), -1);
  EXPECT_EQ(S_DirectoryCopyRecurse("/x", "/missing"), -1);
  EXPECT_FALSE(Exists("/x"));
  EXPECT_EQ(S_DirectoryCopyRecurse(nullptr, "/src"), -1);
  EXPECT_EQ(S_DirectoryCopyRecurse("/x", nullptr), -1);
}

TEST_F(PlatformDirectories, KillRecurseRemovesTheTreeButNothingItLinksTo) {
  Put("/outside/precious", "keep");
  Put("/tree/a/b/c", "x");
  Put("/tree/file", "y");
  fs::create_directories(Host("/tree/empty"));
  // These targets are host paths that really lead to /outside, so a removal that followed them
  // would destroy the file checked below.
  fs::create_directory_symlink(Host("/outside"), Host("/tree/a/linkdir"));
  fs::create_symlink(Host("/outside/precious"), Host("/tree/linkfile"));

  EXPECT_EQ(S_DirectoryKillRecurse("/tree/"), 0);
  EXPECT_FALSE(Exists("/tree"));
  EXPECT_EQ(Get("/outside/precious"), "keep");
  EXPECT_EQ(S_DirectoryKillRecurse("/tree"), -1);

  // A link to a directory is removed itself, not followed.
  fs::create_directory_symlink(Host("/outside"), Host("/link"));
  EXPECT_EQ(S_DirectoryKillRecurse("/link"), 0);
  EXPECT_FALSE(Exists("/link"));
  EXPECT_EQ(Get("/outside/precious"), "keep");
}

TEST_F(PlatformDirectories, KillRecurseNeverTakesTheWholeDisk) {
  Put("/scsi0/spool/x", "x");
  // Different spellings that come down to the root, such as /scsi0/.. after its dots are resolved,
  // and the empty path, which must be refused as well.
  for (const char *path : {"/", "", "/.", "/scsi0/..", "//"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(S_DirectoryKillRecurse(path), -1);
  }
  EXPECT_EQ(S_DirectoryKillRecurse(nullptr), -1);
  EXPECT_EQ(Get("/scsi0/spool/x"), "x");
}

TEST_F(PlatformDirectories, DiskSpaceIsTheFreeSpaceOfTheSpoolDisk) {
  fs::create_directories(Host("/scsi0"));
  struct statvfs vfs;
  ASSERT_EQ(statvfs(Host("/scsi0").c_str(), &vfs), 0);
  // Free blocks times block size gives bytes, and the call reports units of 1024: 1000000 blocks
  // of 4096 bytes are 4000000. Floating point keeps the product from overflowing.
  long double expected = static_cast<long double>(vfs.f_bavail) * vfs.f_frsize / 1024;
  // The result has 32 bits, so a larger disk must be reported as the highest value and not wrap
  // around to a small one.
  if (expected > UINT32_MAX) expected = UINT32_MAX;
  uint32_t got = S_GetKvarnDiskSpace();
  // Other processes use the same disk meanwhile: close, not equal.
  EXPECT_NEAR(static_cast<long double>(got), expected, expected / 10 + 10240);
  EXPECT_GT(got, 0u);

  fs::remove_all(Host("/scsi0"));  // without the spool disk, the root's disk
  // /scsi0 was an ordinary directory below the root and so on the same file system, which is why
  // the earlier figure still holds.
  EXPECT_NEAR(static_cast<long double>(S_GetKvarnDiskSpace()), expected, expected / 10 + 10240);
}

}  // namespace
