// Walking the entries of a spool directory by name pattern.
#include <algorithm>
#include <filesystem>

#include "dyx_test.h"
#include "platform/runtime_internal.h"

namespace fs = std::filesystem;
using dyxtest::WriteHostFile;

namespace {

// Tests the pattern matcher on bare strings first, and then FileForAllEx, which applies patterns
// to the entries of a real directory. The fixture lays out a small spool folder, and Collect,
// called for each match, notes the path in a Walk that also tells it whether to delete the entry
// or stop. FileForAllEx returns the number of entries handed over, or -1 when it cannot walk at
// all. Its flags select files with 1, directories with 2 and both with 3.
TEST(PlatformPatterns, MatchesQuestionMarksAndStars) {
  struct Case {
    const char *pattern, *name;
    bool match;
  } const cases[] = {
      {"1234?????.*", "1234003NQ.SPL", true},
      {"1234?????.*", "1234000NQ.TMP", true},
      {"1234?????.*", "1235000NQ.SPL", false},
      {"1234?????.*", "01234", false},
      {"1234?????.*", "1234003NQSPL", false},  // the dot is literal
      {"1234?????.*", "123400NQ.SPL", false},  // "?" is exactly one
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"?", "", false},
      {"*?", "", false},
      {"**", "x", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"a*b*c", "abcbc", true},
      {"*a", "baaa", true},
      {"*.SPL", "x.SPL.TMP", false},
      {"*.*", "noext", false},
      {".*", ".hidden", true},
      {"[ab]", "a", false},  // no bracket sets: literal
      {"[ab]", "[ab]", true},
      {"A?C", "abc", false},  // case counts
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " ~ " << c.name);
    EXPECT_EQ(dyx::rt::MatchPattern(c.pattern, c.name), c.match);
  }
}

class PlatformFileForAll : public dyxtest::RootTest {
 protected:
  void SetUp() override {
    // The base class goes first, since the files below are placed through Host.
    RootTest::SetUp();
    for (const char *name : {"1234003NQ.SPL", "1234000NQ.TMP", "1235000NQ.SPL", "01234"})
      WriteHostFile(Host(kDir + name), name);
    // The directory is not empty, so deleting it from a callback takes a recursive removal.
    fs::create_directories(Host(kDir + "1234001ND.SPL/inner"));
  }
  // Ends in a slash, so names and patterns can be appended directly.
  static inline const std::string kDir = "/scsi0/spool/lpq/g1/";
};

// Carries a test's instructions into Collect and the visited paths back out.
struct Walk {
  std::vector<std::string> paths;
  int stopAfter = 0;  // 0: never stop
  bool remove = false;
};

int32_t Collect(const char *path, void *ctx) {
  auto *walk = static_cast<Walk *>(ctx);
  walk->paths.emplace_back(path);
  if (walk->remove) {
    // A plain file and a directory need different calls to be removed.
    int32_t rc = S_FileIdentify(path) == 1 ? S_FileDelete(path) : S_DirectoryKillRecurse(path);
    EXPECT_EQ(rc, 0) << path;
  }
  // Nonzero ends the walk. The path has been added by then, so stopAfter = 2 stops on the second
  // entry and that one is counted.
  return walk->stopAfter != 0 && static_cast<int>(walk->paths.size()) >= walk->stopAfter;
}

TEST_F(PlatformFileForAll, HandsOverMatchingEntriesOfTheWantedKinds) {
  const std::string files[] = {kDir + "1234000NQ.TMP", kDir + "1234003NQ.SPL"};
  const std::string dir = kDir + "1234001ND.SPL";
  struct Case {
    int32_t flags;
    std::vector<std::string> expected;
  } const cases[] = {
      {1, {files[0], files[1]}},
      {2, {dir}},
      {3, {files[0], dir, files[1]}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    Walk walk;
    EXPECT_EQ(FileForAllEx((kDir + "1234?????.*").c_str(), c.flags, Collect, &walk),
              static_cast<int32_t>(c.expected.size()));
    std::vector<std::string> got = walk.paths;
    // The tests do not rely on the order in which a directory is read, so the paths are sorted
    // before comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(PlatformFileForAll, CallbacksMayDeleteWhatTheyAreHanded) {
  Walk walk;
  walk.remove = true;
  // Removing the current entry must not make the walk skip or repeat others: all three matches are
  // still handed over.
  EXPECT_EQ(FileForAllEx((kDir + "1234?????.*").c_str(), 3, Collect, &walk), 3);
  EXPECT_EQ(walk.paths.size(), 3u);
  EXPECT_EQ(S_FileExists((kDir + "1234003NQ.SPL").c_str()), -1);
  EXPECT_EQ(S_FileExists((kDir + "1234000NQ.TMP").c_str()), -1);
  EXPECT_EQ(S_FileExists((kDir + "1234001ND.SPL").c_str()), -1);
  EXPECT_EQ(S_FileExists((kDir + "1235000NQ.SPL").c_str()), 0);
  EXPECT_EQ(S_FileExists((kDir + "01234").c_str()), 0);
}

TEST_F(PlatformFileForAll, StopsWhenACallbackSaysSo) {
  Walk walk;
  walk.stopAfter = 2;
  // "*" matches all five entries, so a result of 2 comes from the stop and not from running out.
  EXPECT_EQ(FileForAllEx((kDir + "*").c_str(), 3, Collect, &walk), 2);
  EXPECT_EQ(walk.paths.size(), 2u);
}

TEST_F(PlatformFileForAll, DotEntriesNeverMatch) {
  WriteHostFile(Host(kDir + ".hidden"), "h");
  Walk dirs;
  // "." and ".." are directories too, but only the real one is handed over.
  EXPECT_EQ(FileForAllEx((kDir + "*").c_str(), 2, Collect, &dirs), 1);
  EXPECT_EQ(dirs.paths, std::vector<std::string>{kDir + "1234001ND.SPL"});
  Walk dotted;
  // The pattern fits "." and ".." as text. They must still be left out, or a callback that deletes
  // would be handed the folder itself or its parent.
  EXPECT_EQ(FileForAllEx((kDir + ".*").c_str(), 3, Collect, &dotted), 1);
  EXPECT_EQ(dotted.paths, std::vector<std::string>{kDir + ".hidden"});
}

TEST_F(PlatformFileForAll, PathsKeepTheCallersSpelling) {
  Walk walk;
  // The fixture makes no directory x, so the dots have to be resolved in the path's text. The
  // callback still gets the path as the caller wrote it.
  EXPECT_EQ(FileForAllEx("/scsi0/spool/lpq/x/../g1/01*", 1, Collect, &walk), 1);
  EXPECT_EQ(walk.paths, std::vector<std::string>{"/scsi0/spool/lpq/x/../g1/01234"});
}

TEST_F(PlatformFileForAll, RefusesWhatCannotBeWalked) {
  Walk walk;
  EXPECT_EQ(FileForAllEx("/scsi0/spool/lpq/none/*", 3, Collect, &walk), -1);
  EXPECT_EQ(FileForAllEx((kDir + "01234/*").c_str(), 3, Collect, &walk), -1);  // a file
  EXPECT_EQ(FileForAllEx(nullptr, 3, Collect, &walk), -1);
  EXPECT_EQ(FileForAllEx((kDir + "*").c_str(), 3, nullptr, &walk), -1);
  // 0 selects no kind, 4 is not one of the kinds, and -1 has bits set beyond them.
  for (int32_t flags : {0, 4, -1})
    EXPECT_EQ(FileForAllEx((kDir + "*").c_str(), flags, Collect, &walk), -1) << flags;
  EXPECT_TRUE(walk.paths.empty());
  // A folder that can be walked but holds no match gives 0, not -1.
  EXPECT_EQ(FileForAllEx((kDir + "nothing?").c_str(), 3, Collect, &walk), 0);
  EXPECT_EQ(FileForAllEx(kDir.c_str(), 3, Collect, &walk), 0);  // an empty name matches nothing
  EXPECT_TRUE(walk.paths.empty());
}

}  // namespace
