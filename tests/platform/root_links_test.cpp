// Links in the spool tree are followed as a chroot follows them: within the
// root, never out of it. A link named by a call that acts on names (delete,
// rename, tree removal, a dictionary's save) is acted on as the link.
#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "canary.h"
#include "dyx_test.h"

namespace fs = std::filesystem;
using dyxtest::MakeLink;
using dyxtest::ReadHostFile;
using dyxtest::Resolution;
using dyxtest::WriteHostFile;

namespace {

// Plants symbolic links in a temporary root, runs the runtime's file, directory and dictionary
// calls on controller paths that meet those links, and then checks the disk through host paths, so
// the calls under test do not vouch for their own results. The link cases run under both ways of
// resolving a path and expect the same outcome from each. A second fixture makes the kernel refuse
// openat2 and checks that reads, appends and refusals still come out the same. In both fixtures
// canary_ supplies the targets outside the root, and Intact() tells whether a call reached them.
class PlatformRootLinks : public dyxtest::RootTest,
                          public ::testing::WithParamInterface<Resolution> {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Set before the test makes its first runtime call. The files below are written through the
    // host, so they do not depend on the resolution under test.
    dyxtest::UseResolution(GetParam());
    Put("/scsi0/src", "inside");
    Put("/scsi0/srcdir/a", "a");
  }
  void Put(const std::string &path, const std::string &bytes) const {
    WriteHostFile(Host(path), bytes);
  }
  std::string Get(const std::string &path) const { return ReadHostFile(Host(path)); }
  bool IsLink(const std::string &path) const { return fs::is_symlink(Host(path)); }
  // Looks at the name itself and does not follow a final link, so a link whose target is missing
  // still counts as present. That matters for targets like "/scsi0/srcdir", which the host would
  // look up from its own root. With the error code, a failed lookup gives false instead of an
  // exception.
  bool Exists(const std::string &path) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(Host(path), ec));
  }
  // Writes a byte through a handle of the given mode; the handle, or 0.
  static S_FileHandle WriteThrough(const char *path, int32_t mode) {
    const S_FileHandle f = S_FileOpen(path, mode);
    if (f != 0) {
      // Opening for append or read-write leaves the bytes as they were, so an escape might go
      // unnoticed; the extra byte makes it show in the target. The handle is closed before it is
      // returned, so callers may only compare it with 0.
      S_FileWrite(f, "!", 1);
      S_FileClose(f);
    }
    return f;
  }

  dyxtest::Canary canary_;
};

// Each TEST_P of this fixture runs once per value against the same expectations, so a difference
// between the two resolutions fails one of the runs.
INSTANTIATE_TEST_SUITE_P(Resolutions, PlatformRootLinks,
                         ::testing::Values(Resolution::Kernel, Resolution::Walk),
                         dyxtest::ResolutionName);

int32_t Count(const char *, void *ctx) {
  ++*static_cast<int *>(ctx);
  return 0;
}

// Every call on a name that is a link to a file outside the root: reads and
// writes find nothing, the calls on names act on the link.
TEST_P(PlatformRootLinks, NoCallReachesAnOutsideFileThroughALink) {
  const char *const link = "/scsi0/spool/link";
  // Each entry carries its own expectations and is run once per link target, so it must hold again
  // after an earlier round has left its results on the disk.
  struct Call {
    const char *what;
    std::function<void()> run;
  } const calls[] = {
      {"create", [&] { EXPECT_EQ(WriteThrough(link, S_FILE_CREATE), 0); }},
      {"create read-write", [&] { EXPECT_EQ(WriteThrough(link, S_FILE_CREATE_RW), 0); }},
      {"open read-write", [&] { EXPECT_EQ(WriteThrough(link, S_FILE_OPEN_RW), 0); }},
      {"append", [&] { EXPECT_EQ(WriteThrough(link, S_FILE_APPEND), 0); }},
      {"read", [&] { EXPECT_EQ(S_FileOpen(link, S_FILE_READ), 0); }},
      {"kind and size",
       [&] {
         EXPECT_EQ(S_FileExists(link), -1);
         EXPECT_EQ(S_FileIdentify(link), 0);
         EXPECT_EQ(S_GetFileSize(link), -1);
       }},
      {"copy from",
       [&] {
         // The destination comes first and the source second, here and in the rename and tree copy
         // calls.
         EXPECT_EQ(S_FileCopy("/scsi0/copy", link), -1);
         EXPECT_FALSE(Exists("/scsi0/copy"));
       }},
      {"copy onto", [&] { EXPECT_EQ(S_FileCopy(link, "/scsi0/src"), -1); }},
      {"rename away",
       [&] {
         // In the second round /scsi0/moved is still there from the first, so this rename also
         // replaces an existing link.
         EXPECT_EQ(S_FileRename("/scsi0/moved", link), 0);
         EXPECT_TRUE(IsLink("/scsi0/moved")) << "the link moves, not what it names";
         EXPECT_FALSE(Exists(link));
       }},
      {"rename onto",
       [&] {
         EXPECT_EQ(S_FileRename(link, "/scsi0/src"), 0);
         EXPECT_FALSE(IsLink(link));
         EXPECT_EQ(Get(link), "inside");
       }},
      {"delete",
       [&] {
         EXPECT_EQ(S_FileDelete(link), 0);
         EXPECT_FALSE(Exists(link));
       }},
      {"tree removal",
       [&] {
         EXPECT_EQ(S_DirectoryKillRecurse(link), 0);
         EXPECT_FALSE(Exists(link));
       }},
      {"dictionary save",
       [&] {
         ASSERT_EQ(dictWrite("D", "k", "v"), 0);
         EXPECT_EQ(dictSave("D", link), 0);
         EXPECT_FALSE(IsLink(link)) << "the save replaces the link";
         // A saved dictionary holds key, tab, value and newline for an entry. Finding it under the
         // link's name, with the canary intact, shows that the save put a new file there and did
         // not write through.
         EXPECT_EQ(Get(link), "k\tv\n");
       }},
      {"dictionary load", [&] { EXPECT_EQ(dictLoad("X", link), -1); }},
      {"tree copy from", [&] { EXPECT_EQ(S_DirectoryCopyRecurse("/scsi0/copied", link), -1); }},
  };
  for (const std::string &target : {canary_.File(), dyxtest::ClimbingTo(canary_.File())}) {
    for (const Call &call : calls) {
      SCOPED_TRACE(std::string(call.what) + " through a link to " + target);
      // Made afresh for each call, because the one before may have moved, deleted or replaced the
      // link.
      MakeLink(target, Host(link));
      // "rename onto" moves this file away, so it has to be put back for the calls that use it as
      // a source.
      Put("/scsi0/src", "inside");
      call.run();
      // Checked after each call, not once at the end, so that the trace names the call that did
      // the damage.
      EXPECT_TRUE(canary_.Intact());
    }
  }
}

// A linked group directory: nothing below it is found, written or removed;
// the link itself can be removed.
TEST_P(PlatformRootLinks, NoCallReachesAnOutsideFolderThroughALink) {
  const std::string g = "/scsi0/spool/lpq/00000";
  const std::string spl = g + "/0000000NQ.SPL", tmp = g + "/0000001NQ.TMP";
  struct Call {
    const char *what;
    std::function<void()> run;
  } const calls[] = {
      {"create", [&] { EXPECT_EQ(WriteThrough(spl.c_str(), S_FILE_CREATE), 0); }},
      {"append to the history",
       [&] { EXPECT_EQ(WriteThrough((g + "/00000").c_str(), S_FILE_APPEND), 0); }},
      {"kind and size",
       [&] {
         EXPECT_EQ(S_FileIdentify(spl.c_str()), 0);
         EXPECT_EQ(S_GetFileSize(spl.c_str()), -1);
       }},
      {"delete", [&] { EXPECT_EQ(S_FileDelete(spl.c_str()), -1); }},
      {"tree removal below",
       [&] { EXPECT_EQ(S_DirectoryKillRecurse((g + "/0000000ND.SPL").c_str()), -1); }},
      {"listing",
       [&] {
         int n = 0;
         // The result is -1, not 0: a folder that cannot be reached is an error, while a listing
         // that works returns its number of matches, as the 1 in LinksWithinTheRootAreFollowed.
         EXPECT_EQ(FileForAllEx((g + "/0000?????.*").c_str(), 3, Count, &n), -1);
         EXPECT_EQ(n, 0);
       }},
      {"rename out", [&] { EXPECT_EQ(S_FileRename("/scsi0/moved", tmp.c_str()), -1); }},
      {"rename in", [&] { EXPECT_EQ(S_FileRename(spl.c_str(), "/scsi0/src"), -1); }},
      {"create a folder", [&] { EXPECT_EQ(S_DirectoryCreate((g + "/new").c_str()), -1); }},
      {"copy in", [&] { EXPECT_EQ(S_FileCopy(spl.c_str(), "/scsi0/src"), -1); }},
      {"copy out", [&] { EXPECT_EQ(S_FileCopy("/scsi0/copy", spl.c_str()), -1); }},
      {"dictionary save",
       [&] {
         ASSERT_EQ(dictWrite("D", "k", "v"), 0);
         EXPECT_EQ(dictSave("D", (g + "/job0.conf").c_str()), -1);
       }},
      {"dictionary load", [&] { EXPECT_EQ(dictLoad("X", spl.c_str()), -1); }},
      {"tree copy in",
       [&] { EXPECT_EQ(S_DirectoryCopyRecurse((g + "/copy").c_str(), "/scsi0/srcdir"), -1); }},
      {"tree copy out", [&] { EXPECT_EQ(S_DirectoryCopyRecurse("/scsi0/copied", g.c_str()), -1); }},
      {"removal of the link",
       [&] {
         // Here the link is the last step of the path, so the link itself is removed; the entries
         // above go through it to a name below and must fail. The next round makes the link again.
         EXPECT_EQ(S_DirectoryKillRecurse(g.c_str()), 0);
         EXPECT_FALSE(Exists(g));
       }},
  };
  for (const std::string &target : {canary_.Folder(), dyxtest::ClimbingTo(canary_.Folder())}) {
    for (const Call &call : calls) {
      SCOPED_TRACE(std::string(call.what) + " through a folder linked to " + target);
      MakeLink(target, Host(g));
      call.run();
      EXPECT_TRUE(canary_.Intact());
    }
  }
  // The entries that move or copy out of the folder check only the returned -1. These lines add
  // that no partial destination was left behind in either round.
  EXPECT_FALSE(Exists("/scsi0/moved"));
  EXPECT_FALSE(Exists("/scsi0/copy"));
  EXPECT_FALSE(Exists("/scsi0/copied"));
}

TEST_P(PlatformRootLinks, TreeRemovalTakesLinksAtAnyDepthNeverWhatTheyName) {
  const std::string tree = "/scsi0/spool/lpq/00012/1234000ND.SPL";
  Put(tree + "/page", "p");
  Put(tree + "/a/b/page", "p");
  MakeLink(canary_.File(), Host(tree + "/file"));
  MakeLink(canary_.Folder(), Host(tree + "/folder"));
  MakeLink(dyxtest::ClimbingTo(canary_.File()), Host(tree + "/a/file"));
  MakeLink(dyxtest::ClimbingTo(canary_.Folder()), Host(tree + "/a/folder"));
  MakeLink(canary_.Folder(), Host(tree + "/a/b/folder"));
  MakeLink("/scsi0/srcdir", Host(tree + "/a/b/inside"));  // inside the root: kept as well

  EXPECT_EQ(S_DirectoryKillRecurse(tree.c_str()), 0);
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(canary_.Intact());
  // This link resolves to a real folder within the root, so confinement alone would not protect
  // it. The file survives only if the removal unlinks the link without descending into it.
  EXPECT_EQ(Get("/scsi0/srcdir/a"), "a");
}

TEST_P(PlatformRootLinks, TreeCopyTakesLinksAsLinksAndReadsNothingOutside) {
  MakeLink(canary_.File(), Host("/scsi0/srcdir/file"));
  MakeLink(canary_.Folder(), Host("/scsi0/srcdir/sub/folder"));
  EXPECT_EQ(S_DirectoryCopyRecurse("/scsi0/dst", "/scsi0/srcdir"), 0);
  EXPECT_EQ(Get("/scsi0/dst/a"), "a");
  ASSERT_TRUE(IsLink("/scsi0/dst/file"));
  // The copy keeps the target text unchanged, even though it names a place outside the root.
  EXPECT_EQ(fs::read_symlink(Host("/scsi0/dst/file")), canary_.File());
  ASSERT_TRUE(IsLink("/scsi0/dst/sub/folder"));
  EXPECT_EQ(fs::read_symlink(Host("/scsi0/dst/sub/folder")), canary_.Folder());
  EXPECT_TRUE(canary_.Intact());

  // A destination that links out is not written through.
  MakeLink(canary_.File(), Host("/scsi0/dst2/a"));
  // Copying "a" would land on the link at dst2/a. In the dst3 case below, the link is the parent
  // folder of the destination instead.
  EXPECT_EQ(S_DirectoryCopyRecurse("/scsi0/dst2", "/scsi0/srcdir"), -1);
  MakeLink(canary_.Folder(), Host("/scsi0/dst3"));
  EXPECT_EQ(S_DirectoryCopyRecurse("/scsi0/dst3/copy", "/scsi0/srcdir"), -1);
  EXPECT_TRUE(canary_.Intact());
}

// Links that stay inside the root work as they would under a chroot: an
// absolute target is a controller path, ".." stops at the root.
TEST_P(PlatformRootLinks, LinksWithinTheRootAreFollowed) {
  Put("/scsi0/real/file", "payload");
  MakeLink("/scsi0/real/file", Host("/scsi0/a/absolute"));
  MakeLink("../real/file", Host("/scsi0/a/relative"));
  // From /scsi0/a two steps up reach the root and the other five stay there, so the target comes
  // out as /scsi0/real/file.
  MakeLink("../../../../../../../scsi0/real/file", Host("/scsi0/a/climbing"));
  MakeLink("absolute", Host("/scsi0/a/chain"));
  MakeLink("/scsi0/real", Host("/scsi0/folder"));
  MakeLink("../../real", Host("/scsi0/a/b/folder"));
  const char *const paths[] = {"/scsi0/a/absolute", "/scsi0/a/relative",  "/scsi0/a/climbing",
                               "/scsi0/a/chain",    "/scsi0/folder/file", "/scsi0/a/b/folder/file"};
  std::string appended;
  for (const char *path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(S_FileIdentify(path), 1);
    // All six paths name one file of 7 bytes, and each turn appends one more, so the third path,
    // for example, must report 9.
    EXPECT_EQ(S_GetFileSize(path), static_cast<int32_t>(7 + appended.size()));
    const S_FileHandle f = S_FileOpen(path, S_FILE_READ);
    ASSERT_NE(f, 0);
    char bytes[7] = {};
    EXPECT_EQ(S_FileRead(f, bytes, 7), 7);
    EXPECT_EQ(std::string(bytes, 7), "payload");
    S_FileClose(f);
    EXPECT_NE(WriteThrough(path, S_FILE_APPEND), 0);
    appended += "!";
    EXPECT_EQ(Get("/scsi0/real/file"), "payload" + appended);
    EXPECT_EQ(S_FileCopy("/scsi0/copy", path), 0);
    EXPECT_EQ(Get("/scsi0/copy"), "payload" + appended);
  }
  std::vector<std::string> listed;
  auto collect = [](const char *p, void *ctx) -> int32_t {
    static_cast<std::vector<std::string> *>(ctx)->emplace_back(p);
    return 0;
  };
  EXPECT_EQ(FileForAllEx("/scsi0/folder/*", 1, collect, &listed), 1);
  // The listing reports the name as the caller spelled it, through the link, and not
  // /scsi0/real/file.
  EXPECT_EQ(listed, std::vector<std::string>{"/scsi0/folder/file"});
  ASSERT_EQ(dictWrite("D", "k", "v"), 0);
  EXPECT_EQ(dictSave("D", "/scsi0/folder/saved.dict"), 0);
  EXPECT_EQ(Get("/scsi0/real/saved.dict"), "k\tv\n");
  // Both levels are missing beforehand, so this creates "new" and "deeper" in one call, on the far
  // side of the link.
  EXPECT_EQ(S_DirectoryCreate("/scsi0/folder/new/deeper"), 0);
  EXPECT_TRUE(fs::is_directory(Host("/scsi0/real/new/deeper")));
  EXPECT_EQ(S_FileRename("/scsi0/folder/renamed", "/scsi0/src"), 0);
  EXPECT_EQ(Get("/scsi0/real/renamed"), "inside");
  EXPECT_TRUE(canary_.Intact());
}

// A copy whose destination lies inside its source by way of a link ends,
// leaving its own top directory out of the copy.
TEST_P(PlatformRootLinks, TreeCopyIntoItselfThroughALinkEnds) {
  MakeLink("/scsi0/srcdir", Host("/scsi0/alias"));
  // The destination is really /scsi0/srcdir/inside, a folder within the source. If the walk did
  // not leave it out, it would copy inside into inside/inside, and so on without end.
  EXPECT_EQ(S_DirectoryCopyRecurse("/scsi0/alias/inside", "/scsi0/srcdir"), 0);
  EXPECT_EQ(Get("/scsi0/srcdir/inside/a"), "a");
  EXPECT_FALSE(Exists("/scsi0/srcdir/inside/inside"));
  EXPECT_EQ(S_DirectoryCopyRecurse("/scsi0/alias", "/scsi0/srcdir"), -1);  // onto itself
}

TEST_P(PlatformRootLinks, LinkLoopsAndOverlongChainsEnd) {
  MakeLink("loop2", Host("/scsi0/loop1"));
  MakeLink("loop1", Host("/scsi0/loop2"));
  EXPECT_EQ(S_FileExists("/scsi0/loop1"), -1);
  // Create normally accepts a missing file, but here following the links never arrives at a name
  // to create, so it has to fail.
  EXPECT_EQ(S_FileOpen("/scsi0/loop1", S_FILE_CREATE), 0);
  EXPECT_EQ(S_FileOpen("/scsi0/loop1/x", S_FILE_CREATE), 0);
  EXPECT_EQ(S_FileDelete("/scsi0/loop1"), 0);  // the link itself

  // As many links in a row as the kernel follows, and one more.
  Put("/scsi0/chain/end", "end");
  MakeLink("end", Host("/scsi0/chain/l40"));
  // Builds l0 -> l1 -> ... -> l40 -> end. Starting at l1 follows l1 to l40, which is 40 links, and
  // reads the 3 bytes of "end"; starting at l0 adds one more and must fail under both resolutions.
  for (int i = 39; i >= 0; --i)
    MakeLink("l" + std::to_string(i + 1), Host("/scsi0/chain/l" + std::to_string(i)));
  EXPECT_EQ(S_GetFileSize("/scsi0/chain/l1"), 3) << "40 links";
  EXPECT_EQ(S_GetFileSize("/scsi0/chain/l0"), -1) << "41 links";
}

// A process whose seccomp filter refuses openat2, as older kernels and
// container filters do: the runtime notices at its start and walks the
// paths itself, with the same result.
class PlatformRootWithoutOpenat2 : public dyxtest::RootTest,
                                   public ::testing::WithParamInterface<int> {
 protected:
  // Refuses openat2 with `error`; everything else passes. The system call
  // number alone is looked at, which is enough for a test on one machine.
  static bool RefuseOpenat2(int error) {
    // Loads the system call number and compares it with openat2. On a match it falls through to
    // the errno return, whose low 16 bits carry the error; otherwise it skips one instruction and
    // allows the call.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    // Without no_new_privs an unprivileged process may not install a filter, so it is set first. A
    // filter cannot be taken off again: it stays on the calling thread and passes to threads
    // started later, but not to those already running.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
  }
  dyxtest::Canary canary_;
};

INSTANTIATE_TEST_SUITE_P(Refusals, PlatformRootWithoutOpenat2, ::testing::Values(ENOSYS, EPERM),
                         [](const ::testing::TestParamInfo<int> &info) {
                           // Names the runs by error; without this they would be numbered by
                           // index.
                           return std::string(info.param == ENOSYS ? "ENOSYS" : "EPERM");
                         });

TEST_P(PlatformRootWithoutOpenat2, TheRuntimeWalksThePathsItself) {
  WriteHostFile(Host("/scsi0/real/file"), "payload");
  MakeLink("/scsi0/real", Host("/scsi0/folder"));
  MakeLink(canary_.File(), Host("/scsi0/out"));
  // Has to come before the first runtime call, since the runtime decides at its start how to
  // resolve paths. The setup above uses host helpers only.
  if (!RefuseOpenat2(GetParam())) GTEST_SKIP() << "no seccomp filters here";
  ASSERT_EQ(syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0), -1);
  // The call above passes no open_how and a size of 0, which an unfiltered kernel refuses too,
  // with EINVAL. The errno is therefore what shows that the filter is at work.
  ASSERT_EQ(errno, GetParam());

  EXPECT_EQ(S_GetFileSize("/scsi0/folder/file"), 7);
  const S_FileHandle f = S_FileOpen("/scsi0/folder/file", S_FILE_APPEND);
  ASSERT_NE(f, 0);
  EXPECT_EQ(S_FileWrite(f, "!", 1), 1);
  EXPECT_EQ(S_FileClose(f), 0);
  EXPECT_EQ(ReadHostFile(Host("/scsi0/real/file")), "payload!");
  EXPECT_EQ(S_FileOpen("/scsi0/out", S_FILE_CREATE), 0);
  EXPECT_EQ(S_FileExists("/scsi0/out"), -1);
  EXPECT_TRUE(canary_.Intact());
}

}  // namespace
