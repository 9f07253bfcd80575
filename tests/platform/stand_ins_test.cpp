// The stand-ins for the configuration manager's feature query and for the
// job-configuration mapping library.
#include <string>
#include <utility>
#include <vector>

#include "dyx_test.h"

namespace {

using dyxtest::Entries;

// Puts feature settings into the system entries the base fixture supplies, so the feature query
// has good, malformed and absent values to answer from. The mapping tests fill dictionaries with
// Fill, map one onto another, and read the result back with Contents, which keeps index order so
// that order is compared too.
class PlatformStandIns : public dyxtest::RootTest {
 protected:
  Entries SystemEntries() const override {
    Entries e = RootTest::SystemEntries();
    const Entries features = {
        {"FEATURE34", "1"},  {"FEATURE900", "0"}, {"FEATURE5", " 12"}, {"FEATURE6", "yes"},
        {"FEATURE7", ""},    {"FEATURE8", "3x"},  {"FEATURE10", "-2"}, {"FEATURE11", "99999999999"},
    };
    e.insert(e.end(), features.begin(), features.end());
    return e;
  }

  // Every entry of a dictionary, in index order.
  static Entries Contents(const char *dict) {
    Entries out;
    // Indexes run from 0 without gaps, so the first failing read marks the end. Each entry is read
    // twice: once without a buffer to learn the value's size, then into a buffer of that size.
    for (int32_t i = 0;; ++i) {
      int32_t size = 0;
      char key[512];
      if (dictReadIndexEx(dict, i, key, sizeof key, nullptr, &size) != 0) break;
      std::string value(static_cast<size_t>(size), '\0');
      EXPECT_EQ(dictReadIndexEx(dict, i, key, sizeof key, value.data(), &size), 0);
      // Cuts the value at its terminator. The reported size has to leave room for one: without a
      // NUL, find gives npos and resize throws.
      value.resize(value.find('\0'));
      out.emplace_back(key, value);
    }
    return out;
  }
  static void Fill(const char *dict, const Entries &entries) {
    // A failed ASSERT leaves only Fill, not the test that called it.
    for (const auto &[k, v] : entries) ASSERT_EQ(dictWrite(dict, k.c_str(), v.c_str()), 0);
  }
};

// The whole text must be a number: " 12" gives 12 despite its leading blank, but "3x" gives 0, not
// 3. 99999999999 is beyond the int32_t maximum of 2147483647 and gives 0 as well.
TEST_F(PlatformStandIns, FeatureAnswersAreTheSettingAsADecimalNumber) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {34, 1}, {900, 0}, {5, 12}, {10, -2},
      {6, 0},   // not a number
      {7, 0},   // empty
      {8, 0},   // trailing rubbish
      {11, 0},  // too large for a number
      {9, 0},   // absent
  };
  for (const auto &[feature, answer] : cases)
    EXPECT_EQ(cfgQueryFeature(feature), answer) << "feature " << feature;
}

TEST_F(PlatformStandIns, MappingCopiesEveryEntryInIndexOrder) {
  EXPECT_EQ(tqz_init(), 0);
  // The 300-character key still fits the 512-byte key buffer in Contents.
  const std::string longKey(300, 'k');
  const std::string longValue(5000, 'v');
  const Entries source = {{"*PageSize", "A4"},
                          {longKey, "long key"},
                          {"*Duplex", longValue},
                          {"Empty", ""},
                          {"Tabs", "a\tb\nc"}};
  Fill("preparse7", source);
  ASSERT_EQ(tqz_map_jobconf_dict("preparse7", "ppcnv7"), 0);
  EXPECT_EQ(Contents("ppcnv7"), source);
  EXPECT_EQ(Contents("preparse7"), source) << "the source is left as it was";
}

TEST_F(PlatformStandIns, MappingIntoAnExistingDictionaryReplacesAndAppends) {
  Fill("src", {{"B", "new b"}, {"C", "c"}});
  Fill("dst", {{"A", "a"}, {"B", "old b"}});
  ASSERT_EQ(tqz_map_jobconf_dict("src", "dst"), 0);
  // B keeps its place at index 1 and only its value changes; C goes to the end.
  EXPECT_EQ(Contents("dst"), (Entries{{"A", "a"}, {"B", "new b"}, {"C", "c"}}));
}

TEST_F(PlatformStandIns, EmptySourceLeavesAnEmptyDestinationThatCanBeSaved) {
  Fill("src", {{"X", "x"}});
  // Writing a key and deleting it leaves a dictionary that exists with no entries, unlike a
  // missing source, which makes the mapping fail.
  ASSERT_EQ(dictDeleteKey("src", "X"), 0);
  ASSERT_EQ(dictCount("src"), 0);
  ASSERT_EQ(tqz_map_jobconf_dict("src", "dst"), 0);
  EXPECT_EQ(dictExists("dst"), 1);
  EXPECT_EQ(dictCount("dst"), 0);
  EXPECT_EQ(dictSave("dst", "/scsi0/tmp/dst.conf"), 0);
  EXPECT_EQ(dyxtest::ReadHostFile(Host("/scsi0/tmp/dst.conf")), "");
}

TEST_F(PlatformStandIns, MappingFromNothingFailsAndCreatesNothing) {
  EXPECT_EQ(tqz_map_jobconf_dict("missing", "dst"), -1);
  EXPECT_EQ(dictExists("dst"), 0);
  // The source exists from here on, so the failures with a bad destination come from that name
  // alone.
  Fill("src", {{"X", "x"}});
  EXPECT_EQ(tqz_map_jobconf_dict(nullptr, "dst"), -1);
  EXPECT_EQ(tqz_map_jobconf_dict("src", nullptr), -1);
  EXPECT_EQ(tqz_map_jobconf_dict("src", ""), -1);
  EXPECT_EQ(tqz_map_jobconf_dict("", "dst"), -1);
  EXPECT_EQ(dictExists("dst"), 0);
}

}  // namespace
