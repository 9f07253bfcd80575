// The built-in header item handler: each item's job field and dictionary key,
// the placeholder word's rule, print times, and the submitter against the
// authentication tag.
#include <gtest/gtest.h>

#include "dyxcall/src/preparse.h"
#include "preparse_fixture.h"

namespace dyxtest {
namespace {

class HeaderHandlerTest : public PreparseTest {
 protected:
  void SetUp() override {
    PreparseTest::SetUp();
    dyx::InitParseContext(context_, kJob);
  }
  // Calls the handler directly, with no scanner in between, and demands 0 every time, also for
  // items that are ignored or cannot be stored.
  void Item(int32_t item, const char *value) {
    EXPECT_EQ(dyx::BuiltInHeaderHandler(&context_, item, value), 0);
  }
  // A print time travels as the pointer's own value, not as text, so the handler must not read
  // through it. The step over intptr_t widens the number to pointer size first.
  void Time(int32_t time) {
    Item(DYX_ITEM_PRINT_TIME, reinterpret_cast<const char *>(static_cast<intptr_t>(time)));
  }
  // Returns a marker text for a missing key, so that it can be told apart from a key stored with
  // an empty value.
  std::string Key(const char *key) {
    char value[512] = {};
    int32_t size = sizeof value;
    if (dictReadEx(context_.dictionary, key, value, &size) != 0) return "(absent)";
    return value;
  }

  dyx::ParseContext context_{};
};

TEST_F(HeaderHandlerTest, TextItemsBecomeFieldsAndKeys) {
  Item(DYX_ITEM_CUSTOM1, "first");
  Item(DYX_ITEM_CUSTOM2, "second");
  Item(DYX_ITEM_CUSTOM3, "third");
  Item(DYX_ITEM_DEPT_PASSWORD, "D123");
  Item(DYX_ITEM_PERS_PASSWORD, "4711");
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.Cust1, "first");
  EXPECT_STREQ(r.Cust2, "second");
  EXPECT_STREQ(r.JobTicket, "third");
  EXPECT_STREQ(r.deptPassword, "D123");
  EXPECT_STREQ(r.persPassword, "4711");
  EXPECT_EQ(Key("*Notes1"), "first");
  EXPECT_EQ(Key("*Notes2"), "second");
  EXPECT_EQ(Key("*Instruct"), "third");
  EXPECT_EQ(Key("*DeptPassword"), "D123");
  // Five items went in and four keys came out; the count would also reveal the password under an
  // unexpected key.
  EXPECT_EQ(dictCount(context_.dictionary), 4)
      << "the personal password stays out of the dictionary";
  EXPECT_EQ(context_.modified, 1);
}

TEST_F(HeaderHandlerTest, PlaceholderNeverReplacesARealName) {
  struct Case {
    const char *before, *value, *after;
  } cases[] = {
      {"Mary", "Unknown", "Mary"},       {"", "Unknown", "Unknown"},
      {"Unknown", "Unknown", "Unknown"}, {"Mary", "Anna", "Anna"},
      {"unknown", "Unknown", "unknown"},  // the comparison is exact
  };
  // User and title start from the same text and get the same value, so both fields are held to one
  // rule: the placeholder may fill an empty field but not replace a name.
  for (const auto &c : cases) {
    DYXJobRecord r = Job();
    std::strcpy(r.UserDescriptor, c.before);
    std::strcpy(r.JobDescriptor, c.before);
    DYXWriteJobRecord(kJob, &r);
    Item(DYX_ITEM_USER, c.value);
    Item(DYX_ITEM_TITLE, c.value);
    EXPECT_STREQ(Job().UserDescriptor, c.after) << c.before << " + " << c.value;
    EXPECT_STREQ(Job().JobDescriptor, c.after) << c.before << " + " << c.value;
  }
}

TEST_F(HeaderHandlerTest, OutputModeAndPageCountAsNumbers) {
  struct Case {
    int32_t item;
    const char *value;
    int32_t field;
  } cases[] = {
      {DYX_ITEM_OUTPUT_MODE, "5", 5},
      {DYX_ITEM_OUTPUT_MODE, "", 0},
      {DYX_ITEM_OUTPUT_MODE, "x", 0},
      {DYX_ITEM_PAGE_COUNT, "12", 12},
      {DYX_ITEM_PAGE_COUNT, "many", -1},
      {DYX_ITEM_PAGE_COUNT, "", -1},
      // The count and the page order of DSC 3.0 ("%%Pages: 2 0").
      {DYX_ITEM_PAGE_COUNT, "2 0", 2},
      {DYX_ITEM_PAGE_COUNT, "12\t-1", 12},
      {DYX_ITEM_PAGE_COUNT, "12abc", -1},
      {DYX_ITEM_PAGE_COUNT, "2,0", -1},
      {DYX_ITEM_PAGE_COUNT, "-2 0", -1},
      {DYX_ITEM_PAGE_COUNT, "99999999999 0", -1},
  };
  for (const auto &c : cases) {
    Item(c.item, c.value);
    const DYXJobRecord r = Job();
    EXPECT_EQ(c.item == DYX_ITEM_OUTPUT_MODE ? r.outputMode : r.numPages, c.field) << c.value;
    if (c.item == DYX_ITEM_PAGE_COUNT) {
      EXPECT_EQ(Key("*OrigPageCount"), c.value);
    }
  }
}

TEST_F(HeaderHandlerTest, PrintTimeInThePastSchedulesNothing) {
  const int32_t now = S_Time(nullptr);
  // The past time goes first, while the record holds no print time yet, so the zeros below show
  // that nothing was stored.
  Time(now - 1);
  EXPECT_EQ(Job().jobPrintTime, 0);
  EXPECT_EQ(Job().JobAttribute & DYX_ATTR_PRINT_TIME_SET, 0u);
  Time(now + 2);  // "now" by the time the handler compares
  const DYXJobRecord r = Job();
  EXPECT_EQ(r.jobPrintTime, now + 2);
  EXPECT_NE(r.JobAttribute & DYX_ATTR_PRINT_TIME_SET, 0u);
  EXPECT_GT(r.cronId, 0) << "an alert is armed";
}

TEST_F(HeaderHandlerTest, IgnoredItemsChangeNothing) {
  const DYXJobRecord before = Job();
  // The list mixes item numbers without an action and numbers far outside the range. The title
  // after it does have an action, but is skipped because its value is null.
  for (int32_t item : {10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 25, -1, 1000})
    Item(item, "value");
  Item(DYX_ITEM_TITLE, nullptr);
  const DYXJobRecord after = Job();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  // Ignored items do not even create an empty dictionary.
  EXPECT_EQ(dictExists(context_.dictionary), 0);
  EXPECT_EQ(context_.modified, 0);
}

// Knows a single tag. For any other it returns 1 and leaves the name buffer untouched.
int32_t CreatorName(const char *tag, char *name) {
  if (std::strcmp(tag, "tag-42") != 0) return 1;
  std::strcpy(name, "Creator From Tag");
  return 0;
}

TEST_F(HeaderHandlerTest, AuthenticationTagOutranksTheSubmitter) {
  S_RegisterProc("userauth_getCreatorName", reinterpret_cast<void *>(&CreatorName));
  Item(DYX_ITEM_AUTH_TAG, "tag-42");
  // Sent after the tag on purpose: the later item would normally replace the earlier submitter.
  Item(DYX_ITEM_SUBMITTER, "anna");
  EXPECT_STREQ(Job().SubmittedBy, "Creator From Tag");
  EXPECT_EQ(Key("*VORUATag"), "tag-42");
}

TEST_F(HeaderHandlerTest, UnknownTagStillStoresTheKeyAndBlocksTheSubmitter) {
  S_RegisterProc("userauth_getCreatorName", reinterpret_cast<void *>(&CreatorName));
  Item(DYX_ITEM_AUTH_TAG, "tag-other");
  Item(DYX_ITEM_SUBMITTER, "anna");
  // The tag blocks the submitter by being present, not by being resolved, so the field stays empty
  // rather than taking an unverified name.
  EXPECT_STREQ(Job().SubmittedBy, "");
  EXPECT_EQ(Key("*VORUATag"), "tag-other");
}

TEST_F(HeaderHandlerTest, SubmitterAloneAndThePlaceholder) {
  Item(DYX_ITEM_SUBMITTER, "anna");
  EXPECT_STREQ(Job().SubmittedBy, "anna");
  // The submitter follows the same placeholder rule as user and title, and a later real name still
  // replaces an earlier one.
  Item(DYX_ITEM_SUBMITTER, "Unknown");
  EXPECT_STREQ(Job().SubmittedBy, "anna") << "a real submitter is kept";
  Item(DYX_ITEM_SUBMITTER, "bert");
  EXPECT_STREQ(Job().SubmittedBy, "bert");
}

TEST_F(HeaderHandlerTest, SetterFailuresAreIgnored) {
  dyx::InitParseContext(context_, 55);  // a job without a record
  Item(DYX_ITEM_TITLE, "lost");
  Item(DYX_ITEM_CUSTOM1, "kept in the dictionary");
  // A failed record write does not stop the dictionary write for the same item.
  EXPECT_EQ(Key("*Notes1"), "kept in the dictionary");
  // The fixture's own job keeps its title, so the lost one did not land in another record.
  EXPECT_STREQ(Job().JobDescriptor, "Unknown");
  dictDelete(context_.dictionary);
}

class PlaceholderWordTest : public PreparseTest {
 protected:
  void SetUp() override {
    PreparseTest::SetUp();
    // The word is read at its first use, which comes after this.
    dictWrite("LCDLANGDICT", "UNKNOWN", "Inconnu");
  }
};

TEST_F(PlaceholderWordTest, PanelWordIsUsed) {
  EXPECT_EQ(dyx::PlaceholderWord(), "Inconnu");
  DYXJobRecord r = Job();
  std::strcpy(r.UserDescriptor, "Mary");
  DYXWriteJobRecord(kJob, &r);
  dyx::ParseContext context;
  dyx::InitParseContext(context, kJob);
  // With the panel's word in force, "Inconnu" counts as the placeholder and so must not replace
  // "Mary".
  dyx::BuiltInHeaderHandler(&context, DYX_ITEM_USER, "Inconnu");
  EXPECT_STREQ(Job().UserDescriptor, "Mary");
}

}  // namespace
}  // namespace dyxtest
