// The start-up's listing of the spool directories: every name of a directory
// is found again, no other name is, whatever the names have in common.
#include "spool/spool_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dyx_test.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> SpoolNames(int32_t count) {
  std::vector<std::string> names;
  for (int32_t job = 0; job < count; ++job) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d%03dNQ.SPL", job % 10000, job / 10000);
    names.emplace_back(name);
  }
  return names;
}

// Names in, then every question: each name is there once, in the order
// given; its neighbours in spelling (a prefix, one more character, one
// character changed) are not, unless they are names of the list too.
TEST(SpoolNameList, FindsExactlyItsNames) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a"},
      {"00001", "0000100NQ.SPL", "0000100NQ.SP", "0000100NQ.SPLX", "x y", "."},
      SpoolNames(50),
      SpoolNames(10000),  // far more than the table's first size
  };
  for (const auto &names : cases) {
    SCOPED_TRACE(names.size());
    dyx::NameList list;
    for (const std::string &n : names) list.Add(n);
    list.Seal();
    ASSERT_EQ(list.size(), names.size());
    std::vector<std::string> walked;
    for (std::string_view n : list) walked.emplace_back(n);
    EXPECT_EQ(walked, names);
    const std::set<std::string> in(names.begin(), names.end());
    for (const std::string &n : names) {
      EXPECT_TRUE(list.Contains(n)) << n;
      for (const std::string &other : {n.substr(0, n.size() - 1), n + "0", "z" + n.substr(1)})
        EXPECT_EQ(list.Contains(other), in.count(other) == 1) << other;
    }
    EXPECT_FALSE(list.Contains("")) << "no name is empty";
    EXPECT_FALSE(list.Contains("absent.SPL"));
  }
}

class SpoolListingTest : public dyxtest::RootTest {};

// A directory's files and sub-directories are in its listing; a missing
// directory lists nothing; a path without a directory is asked as itself.
TEST_F(SpoolListingTest, AnswersFromEachDirectoryListedOnce) {
  fs::create_directories(Host("/scsi0/spool/lpq/00001/sub"));
  for (const std::string &n : SpoolNames(60)) std::ofstream(Host("/scsi0/spool/lpq/00001/" + n));
  dyx::SpoolListing listing;
  for (const std::string &n : SpoolNames(60))
    EXPECT_TRUE(listing.Exists("/scsi0/spool/lpq/00001/" + n)) << n;
  EXPECT_TRUE(listing.Exists("/scsi0/spool/lpq/00001/sub"));
  EXPECT_FALSE(listing.Exists("/scsi0/spool/lpq/00001/0060000NQ.SPL"));
  EXPECT_FALSE(listing.Exists("/scsi0/spool/lpq/00002/0200000NQ.SPL")) << "no such directory";
  EXPECT_EQ(listing.Names("/scsi0/spool/lpq/00001/").size(), 61u);
  EXPECT_EQ(listing.Names("/scsi0/spool/lpq/").size(), 1u);
  // Listed once: a file made later is not in the listing already taken.
  std::ofstream(Host("/scsi0/spool/lpq/00001/late"));
  EXPECT_FALSE(listing.Exists("/scsi0/spool/lpq/00001/late"));
}

// Listed ahead: the spool root at once, its group directories by helpers
// (sixty of them, enough for helpers where there are cores) while the caller
// goes on; the answers are those of directories listed when asked, and a
// listing nobody asked for is given up without harm.
TEST_F(SpoolListingTest, GroupDirectoriesListedAheadAnswerAlike) {
  constexpr int kGroups = 60;
  for (int g = 0; g < kGroups; ++g) {
    char dir[48];
    std::snprintf(dir, sizeof dir, "/scsi0/spool/lpq/%05d/", g);
    for (int j = 0; j < 5; ++j)
      dyxtest::WriteHostFile(Host(dir + std::to_string(g * 100 + j) + ".SPL"), "");
  }
  dyxtest::WriteHostFile(Host("/scsi0/spool/lpq/other/x"), "");
  {
    dyx::SpoolListing unasked;
    unasked.ListAhead("/scsi0/spool/lpq/");
  }
  dyx::SpoolListing listing;
  listing.ListAhead("/scsi0/spool/lpq/");
  std::ofstream(Host("/scsi0/spool/lpq/other/late"));  // "other" is no group: listed when asked
  EXPECT_EQ(listing.Names("/scsi0/spool/lpq/").size(), static_cast<size_t>(kGroups + 1));
  for (int g = 0; g < kGroups; ++g) {
    char dir[48];
    std::snprintf(dir, sizeof dir, "/scsi0/spool/lpq/%05d/", g);
    EXPECT_EQ(listing.Names(dir).size(), 5u) << dir;
    for (int j = 0; j < 6; ++j)
      EXPECT_EQ(listing.Exists(dir + std::to_string(g * 100 + j) + ".SPL"), j < 5) << dir << j;
  }
  EXPECT_TRUE(listing.Exists("/scsi0/spool/lpq/other/x"));
  EXPECT_TRUE(listing.Exists("/scsi0/spool/lpq/other/late"));
  EXPECT_FALSE(listing.Exists("/scsi0/spool/lpq/00060/6000.SPL")) << "no such directory";
}

}  // namespace
