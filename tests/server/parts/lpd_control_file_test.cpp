// Control files as LPD clients send them, and what dyxd takes from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/lpd/lpd_control_file.h"

namespace {

using dyxd::ParseControlFile;
using dyxd::ValidJobFileName;

// The H line ends in CR LF and the others in LF alone, so the exact host match also shows that the
// CR goes with the line end.
TEST(ServerLpdControlFile, TakesHostUserNamesAndPrintedFilesInOrder) {
  std::string error;
  const auto cf = ParseControlFile(
      "Hhost.example\r\nPalice\nJjob name\nCA\nLalice\nNfirst.ps\nldfB001host\nNsecond\n"
      "odfA001host\nUdfA001host\nUdfB001host\n",
      error);
  ASSERT_TRUE(cf) << error;
  EXPECT_EQ(cf->host, "host.example");
  EXPECT_EQ(cf->user, "alice");
  EXPECT_EQ(cf->jobName, "job name");
  EXPECT_EQ(cf->bannerUser, "alice");
  // Of the two N lines the first gives the source name; "second", which stands before the second
  // print line, doesn't replace it.
  EXPECT_EQ(cf->sourceName, "first.ps");
  // The order is that of the print lines, not of the names: l names dfB001host before o names
  // dfA001host. The U lines name the same files again and add no entries.
  EXPECT_EQ(cf->printed, (std::vector<std::string>{"dfB001host", "dfA001host"}));
}

// One refused control file. The name becomes part of the test's name, so it must be unique and
// hold no spaces or punctuation; error is just a part of the expected message.
struct BadControlFile {
  const char *name;
  std::string text;
  const char *error;
};

class ServerBadControlFile : public ::testing::TestWithParam<BadControlFile> {};

TEST_P(ServerBadControlFile, IsRefusedWithItsReason) {
  std::string error;
  EXPECT_FALSE(ParseControlFile(GetParam().text, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// The NUL case passes its length, 9 bytes for the first line and 5 for the second, because a
// string built without it would end at the NUL and the case would test nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerBadControlFile,
    ::testing::Values(
        BadControlFile{"NoPrintLine", "Hh\nPp\n", "no file to print"},
        BadControlFile{"ClimbsOut", "fdf../etc/passwd\n", "line 1 prints \"df../etc/passwd\""},
        BadControlFile{"PathInName", "fdfA/../../x\n", "not a data file of this job"},
        BadControlFile{"AbsolutePath", "f/etc/passwd\n", "not a data file of this job"},
        BadControlFile{"PrintsTheControlFile", "fcfA001h\n", "not a data file"},
        BadControlFile{"UnlinksOutside", "fdfA001h\nU../x\n", "line 2 names \"../x\""},
        BadControlFile{"NoCommandLetter", "fdfA001h\n\x01oops\n", "line 2 has no command letter"},
        BadControlFile{"NulInLine", std::string("fdfA001h\nJa\0b\n", 14), "NUL"}),
    [](const ::testing::TestParamInfo<BadControlFile> &info) { return info.param.name; });

TEST(ServerLpdControlFile, JobFileNamesAreNamesNotPaths) {
  struct Name {
    const char *name;
    char kind;
    bool valid;
  };
  // The kind must match the first letter: cfA001host passes as 'c' and fails as 'd'. The bare
  // prefix "df" is no name, and ".." is refused even without a slash.
  for (const Name &n :
       {Name{"dfA001host", 'd', true}, Name{"cfA001host", 'c', true},
        Name{"cfA001host", 'd', false}, Name{"df", 'd', false}, Name{"dfA/001", 'd', false},
        Name{"df..x", 'd', false}, Name{"dfA 001", 'd', false}, Name{"dfA\t01", 'd', false}}) {
    EXPECT_EQ(ValidJobFileName(n.name, n.kind), n.valid) << n.name;
  }
  EXPECT_FALSE(ValidJobFileName("df" + std::string(300, 'a'), 'd'));
}

}  // namespace
