// The language-aware copy: on a Japanese server a double-byte character is
// never cut in half. The language is read from "SERVERLANG" at the first such
// copy and holds for the life of the process.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <optional>
#include <string>

#include "attributes/field_accessors.h"
#include "attributes_fixture.h"

namespace {

using dyxtest::AttributesTest;
using dyxtest::Entries;

// 30 single bytes, then a double-byte character (Shift-JIS lead byte 0x82)
// on bytes 30 and 31: a 32-byte field has room for byte 30 only.
const std::string kAscii30(30, 'a');
const std::string kCut = kAscii30 + "\x82\xa0" + "zz";

struct LanguageCase {
  const char *what;
  std::optional<std::string> serverLang;
  bool japanese;
};

void PrintTo(const LanguageCase &c, std::ostream *os) { *os << c.what; }

class AttributesServerLanguage : public AttributesTest, public ::testing::WithParamInterface<LanguageCase> {
 protected:
  Entries SystemEntries() const override {
    Entries e = AttributesTest::SystemEntries();
    if (GetParam().serverLang) e.emplace_back("SERVERLANG", *GetParam().serverLang);
    return e;
  }
};

TEST_P(AttributesServerLanguage, DoubleByteCharacterAtTheBound) {
  const bool japanese = GetParam().japanese;
  ASSERT_EQ(DYXSetUserDescriptor(kJob, kCut.c_str()), 0);
  const DYXJobRecord r = Read();
  EXPECT_EQ(dyx::ServerIsJapanese(), japanese);
  if (japanese) {
    EXPECT_EQ(std::string(r.UserDescriptor), kAscii30) << "the character is dropped whole";
  } else {
    EXPECT_EQ(std::string(r.UserDescriptor), kAscii30 + "\x82") << "a plain cut after 31 bytes";
  }
  EXPECT_EQ(r.UserDescriptor[31], 0);
}

// The bounded rules never look at the language.
TEST_P(AttributesServerLanguage, BoundedRulesCutPlainly) {
  const std::string error = std::string(254, 'e') + "\x82\xa0";
  ASSERT_EQ(DYXSetJobError(kJob, error.c_str()), 0);
  ASSERT_EQ(DYXSetArchivePath(kJob, (std::string(126, 'p') + "\x82\xa0").c_str()), 0);
  const DYXJobRecord r = Read();
  EXPECT_EQ(std::string(r.JobError), error.substr(0, 255));
  EXPECT_EQ(std::string(r.archivePath), std::string(126, 'p') + "\x82");
}

INSTANTIATE_TEST_SUITE_P(
    Values, AttributesServerLanguage,
    ::testing::Values(LanguageCase{"Japanese", "Japanese", true},
                      LanguageCase{"Absent", std::nullopt, false},
                      LanguageCase{"English", "English", false},
                      LanguageCase{"LowerCase", "japanese", false},
                      LanguageCase{"TrailingBlank", "Japanese ", false},
                      LanguageCase{"Empty", "", false},
                      // Longer than the 80 characters that are read: cut, so never "Japanese".
                      LanguageCase{"Overlong", "Japanese" + std::string(200, 'x'), false},
                      LanguageCase{"Longest", std::string(80, 'J'), false}),
    [](const auto &info) { return std::string(info.param.what); });

class AttributesJapaneseServer : public AttributesTest {
 protected:
  Entries SystemEntries() const override {
    Entries e = AttributesTest::SystemEntries();
    e.emplace_back("SERVERLANG", "Japanese");
    return e;
  }
};

TEST_F(AttributesJapaneseServer, EveryLanguageAwareFieldKeepsCharactersWhole) {
  // Each field with a double-byte character across its last byte.
  const std::string secure = std::string(130, 's') + "\x82\xa0";
  ASSERT_EQ(dyx::SetSecureName(kJob, secure.c_str()), 0);
  ASSERT_EQ(DYXSetCust(kJob, 6, (std::string(14, 'c') + "\x82\xa0").c_str()), 0);
  ASSERT_EQ(DYXSetSubmittedBy(kJob, (std::string(127, 'b') + "\x82\xa0").c_str()), 0);
  const DYXJobRecord r = Read();
  EXPECT_EQ(std::string(r.secureName), std::string(130, 's'));
  EXPECT_EQ(std::string(r.Cust6), std::string(14, 'c'));
  EXPECT_EQ(std::string(r.SubmittedBy), std::string(127, 'b'));
  char buffer[132];
  ASSERT_EQ(dyx::GetSecureName(kJob, buffer), 0);
  EXPECT_EQ(std::string(buffer), std::string(130, 's'));
}

TEST_F(AttributesJapaneseServer, WholeCharactersThatFitAreKept) {
  const std::string text = std::string(29, 'a') + "\x82\xa0" + "zz";
  ASSERT_EQ(DYXSetUserDescriptor(kJob, text.c_str()), 0);
  EXPECT_EQ(std::string(Read().UserDescriptor), text.substr(0, 31));
}

// A field that already holds half a character (written whole by a caller)
// reads back without it.
TEST_F(AttributesJapaneseServer, GetterDropsAHalfCharacter) {
  DYXJobRecord r = Read();
  std::memset(r.UserDescriptor, 0, sizeof r.UserDescriptor);
  std::memcpy(r.UserDescriptor, (kAscii30 + "\x82").c_str(), 31);
  Write(r);
  char buffer[32];
  ASSERT_EQ(DYXGetUserDescriptor(kJob, buffer), 0);
  EXPECT_EQ(std::string(buffer), kAscii30);
}

class AttributesLanguageDecision : public AttributesTest {};

// The start-up reads no language: a value written into the system dictionary
// after it still counts, as long as no text was copied yet.
TEST_F(AttributesLanguageDecision, MadeAtTheFirstCopy) {
  ASSERT_EQ(dictWrite("KW9_SYSTEM", "SERVERLANG", "Japanese"), 0);
  ASSERT_EQ(DYXSetUserDescriptor(kJob, kCut.c_str()), 0);
  EXPECT_EQ(std::string(Read().UserDescriptor), kAscii30);
}

TEST_F(AttributesLanguageDecision, HoldsForTheProcess) {
  ASSERT_EQ(DYXSetJobDescriptor(kJob, "first copy"), 0);
  ASSERT_EQ(dictWrite("KW9_SYSTEM", "SERVERLANG", "Japanese"), 0);
  ASSERT_EQ(DYXSetUserDescriptor(kJob, kCut.c_str()), 0);
  EXPECT_EQ(std::string(Read().UserDescriptor), kAscii30 + "\x82") << "decided before the change";
}

TEST_F(AttributesLanguageDecision, AGetterDecidesToo) {
  char buffer[132];
  ASSERT_EQ(DYXGetJobDescriptor(kJob, buffer), 0);
  ASSERT_EQ(dictWrite("KW9_SYSTEM", "SERVERLANG", "Japanese"), 0);
  ASSERT_EQ(DYXSetUserDescriptor(kJob, kCut.c_str()), 0);
  EXPECT_EQ(std::string(Read().UserDescriptor), kAscii30 + "\x82");
}

}  // namespace
