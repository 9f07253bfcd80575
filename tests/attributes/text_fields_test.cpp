// Text fields: one row per export pair (and the pre-parser's secure name and
// personal password), then the customer selector and the copy rules.
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "attributes/field_accessors.h"
#include "attributes_fixture.h"

namespace {

using dyxtest::AttributesTest;

// The result once DYXShutdown() has run. It differs from -1 for a bad argument and -2 for a job
// without a record, so a test can tell which check refused the call.
constexpr int32_t kShutDown = -16;

// The tests act on Bounded alone, to pick the rows for AttributesTextBounded. Rows with the other
// two rules run the shared tests.
enum class Rule { LanguageAware, Bounded, BoundedCopy };
// When a getter that fails leaves an empty text in the caller's buffer.
enum class Empties { Never, OnFailedRead, OnAnyFailure };

struct TextRow {
  const char *name;
  // The field's full byte count including the terminator, so a 32 keeps at most 31 characters. It
  // must match the record's member, because Expected() clears exactly this many bytes.
  size_t size;
  Rule rule;
  std::function<int32_t(int32_t, const char *)> set;
  std::function<int32_t(int32_t, char *)> get;  // empty: no getter
  // Returns a pointer into the record it is given, so that record has to be a named object which
  // outlives the pointer.
  char *(*field)(DYXJobRecord &);
  // Rows without a getter hold 0 here, which no test looks at.
  int32_t getNoRecord;           // the getter's result for a job without a record
  Empties empties;
  bool nullTextCheckedInFrame;   // a NULL text is refused only once the frame has let the call in
  // Applied to the expected record after the text is in place. Leaving out such a side effect
  // makes the whole-record comparison fail.
  std::function<void(DYXJobRecord &)> alsoChanges;  // what else the setter changes
};

#define FIELD(f) [](DYXJobRecord &r) -> char * { return r.f; }

// Fixes the selector so that DYXSetCust fits the two-argument shape of the other setters. The
// selector is captured by value because the returned function outlives this call.
std::function<int32_t(int32_t, const char *)> Cust(int32_t selector) {
  return [selector](int32_t job, const char *text) { return DYXSetCust(job, selector, text); };
}

// Being listed here is enough to run the AttributesTextField tests. A row with a getter also runs
// the unterminated-field test, and a Bounded row the zero-padding test.
const TextRow kRows[] = {
    {"UserDescriptor", 32, Rule::LanguageAware, DYXSetUserDescriptor, DYXGetUserDescriptor,
     FIELD(UserDescriptor), -2, Empties::Never, false, nullptr},
    {"AuthorizedUser", 129, Rule::LanguageAware, DYXSetAuthorizedUser, DYXGetAuthorizedUser,
     FIELD(AuthorizedUser), -2, Empties::Never, false, nullptr},
    {"SubmittedBy", 129, Rule::LanguageAware, DYXSetSubmittedBy, DYXGetSubmittedBy, FIELD(SubmittedBy), -2,
     Empties::Never, false, nullptr},
    {"JobDescriptor", 132, Rule::LanguageAware, DYXSetJobDescriptor, DYXGetJobDescriptor, FIELD(JobDescriptor),
     -2, Empties::Never, false, nullptr},
    {"SecureName", 132, Rule::LanguageAware, dyx::SetSecureName, dyx::GetSecureName, FIELD(secureName), -2,
     Empties::Never, false, nullptr},
    {"Cust1", 128, Rule::LanguageAware, Cust(1), nullptr, FIELD(Cust1), 0, Empties::Never, false, nullptr},
    {"Cust2", 128, Rule::LanguageAware, Cust(2), nullptr, FIELD(Cust2), 0, Empties::Never, false, nullptr},
    {"CustJobTicket", 128, Rule::LanguageAware, Cust(3), nullptr, FIELD(JobTicket), 0, Empties::Never, false, nullptr},
    {"CustLPDMachineName", 32, Rule::LanguageAware, Cust(4), nullptr, FIELD(LPDMachineName), 0, Empties::Never, false,
     nullptr},
    {"Cust5", 32, Rule::LanguageAware, Cust(5), nullptr, FIELD(Cust5), 0, Empties::Never, false, nullptr},
    {"Cust6", 16, Rule::LanguageAware, Cust(6), nullptr, FIELD(Cust6), 0, Empties::Never, false, nullptr},
    {"JobError", 256, Rule::Bounded, DYXSetJobError, DYXGetJobError, FIELD(JobError), -2, Empties::OnAnyFailure, false, nullptr},
    {"OutputDevice", 80, Rule::BoundedCopy, DYXSetOutputDevice, DYXGetOutputDevice, FIELD(outputDevName), -2,
     Empties::OnFailedRead, false, nullptr},
    {"DeptPassword", 32, Rule::Bounded, DYXSetDeptPassword, DYXGetDeptPassword, FIELD(deptPassword), -2, Empties::Never,
     false, nullptr},
    {"PersonalPassword", 32, Rule::Bounded, dyx::SetPersonalPassword, nullptr, FIELD(persPassword), 0, Empties::Never,
     false, nullptr},
    {"ArchivePath", 128, Rule::BoundedCopy, DYXSetArchivePath, DYXGetArchivePath, FIELD(archivePath), -2, Empties::Never,
     true, nullptr},
    {"KorvoPlusMaster", 65, Rule::BoundedCopy, DYXSetKorvoPlusMaster, DYXGetKorvoPlusMaster,
     FIELD(korvoPlusMaster), -1, Empties::OnAnyFailure, false, [](DYXJobRecord &r) { r.korvoMasterNumber = -1; }},
};
#undef FIELD

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages
// instead of a dump of the object's bytes.
void PrintTo(const TextRow &row, std::ostream *os) { *os << row.name; }

std::vector<TextRow> RowsWhere(bool (*keep)(const TextRow &)) {
  std::vector<TextRow> rows;
  for (const auto &row : kRows)
    if (keep(row)) rows.push_back(row);
  return rows;
}

class AttributesTextField : public AttributesTest, public ::testing::WithParamInterface<TextRow> {
 protected:
  // The record as the setter must leave it: the field holds exactly `text`
  // (already short enough), zeros after it, and nothing else changed.
  DYXJobRecord Expected(DYXJobRecord before, const std::string &text) const {
    const TextRow &row = GetParam();
    char *f = row.field(before);
    std::memset(f, 0, row.size);
    // Copies no terminator; the zeros laid down before serve as one. The text may therefore have
    // at most row.size - 1 characters: "Q3 report" has 9 and fits even the 16 bytes of Cust6.
    std::memcpy(f, text.data(), text.size());
    if (row.alsoChanges) row.alsoChanges(before);
    return before;
  }
};

TEST_P(AttributesTextField, SetsOnlyItsFieldAndReadsBack) {
  const TextRow &row = GetParam();
  // Built before the setter runs. Taken afterwards, it would already hold the setter's changes and
  // the comparison could not catch a stray one.
  const DYXJobRecord expected = Expected(Read(), "Q3 report");
  ASSERT_EQ(row.set(kJob, "Q3 report"), 0);
  EXPECT_TRUE(dyx::SameBytes(Read(), expected)) << "only the field changes";
  if (row.get) {
    std::string buffer(row.size, 'x');
    EXPECT_EQ(row.get(kJob, buffer.data()), 0);
    EXPECT_STREQ(buffer.c_str(), "Q3 report");
  }
}

TEST_P(AttributesTextField, OverlongTextKeepsWhatFits) {
  const TextRow &row = GetParam();
  std::string text;
  // Neighbouring letters differ, so a shifted or wrongly cut copy shows. For Cust6 this makes 36
  // letters, of which the first 15, "abcdefghijklmno", must stay.
  for (size_t i = 0; i < row.size + 20; ++i) text += static_cast<char>('a' + i % 26);
  const std::string kept = text.substr(0, row.size - 1);
  const DYXJobRecord expected = Expected(Read(), kept);
  ASSERT_EQ(row.set(kJob, text.c_str()), 0);
  EXPECT_TRUE(dyx::SameBytes(Read(), expected)) << "at most " << row.size - 1 << " characters, then the terminator";
  if (row.get) {
    std::string buffer(row.size + 8, 'x');  // room beyond the field's size to catch an overrun
    EXPECT_EQ(row.get(kJob, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.c_str()), kept);
    EXPECT_EQ(buffer.substr(row.size), std::string(8, 'x')) << "nothing written past the field's size";
  }
}

// A whole-record write may leave a field without its terminator; reading it
// back gives what fits, and never reads on into the next field.
class AttributesTextGetter : public AttributesTextField {};

TEST_P(AttributesTextGetter, UnterminatedFieldReadsBackBounded) {
  const TextRow &row = GetParam();
  DYXJobRecord r = Read();
  auto *bytes = reinterpret_cast<unsigned char *>(&r);
  // The fill starts behind LocalJobNumber, which has to be the record's first member. The job
  // keeps its number while no zero byte is left in the text fields to stop a reader.
  std::memset(bytes + sizeof r.LocalJobNumber, 'q', sizeof r - sizeof r.LocalJobNumber);
  Write(r);
  std::string buffer(row.size, 'x');
  ASSERT_EQ(row.get(kJob, buffer.data()), 0);
  if (std::string(row.name) == "OutputDevice") {
    // The device name is handed over as the field is, all 80 bytes.
    EXPECT_EQ(buffer, std::string(80, 'q'));
  } else {
    // The last byte of the caller's buffer goes to the terminator, so a full 32-byte field comes
    // back as 31 characters.
    EXPECT_EQ(std::string(buffer.c_str()), std::string(row.size - 1, 'q'));
  }
}

class AttributesTextBounded : public AttributesTextField {};

TEST_P(AttributesTextBounded, BoundedRulePadsWithZeros) {
  const TextRow &row = GetParam();
  // Fills the field up to its terminator first. For DeptPassword 37 characters go in and 31 stay,
  // so the following "s" has to clear bytes 1 to 31 and not just byte 1.
  ASSERT_EQ(row.set(kJob, std::string(row.size + 5, 'L').c_str()), 0);
  ASSERT_EQ(row.set(kJob, "s"), 0);
  DYXJobRecord r = Read();
  const char *f = row.field(r);
  EXPECT_EQ(f[0], 's');
  for (size_t i = 1; i < row.size; ++i) ASSERT_EQ(f[i], 0) << "byte " << i << " of the earlier text survived";
}

TEST_P(AttributesTextField, JobWithoutRecord) {
  const TextRow &row = GetParam();
  EXPECT_EQ(row.set(kNoRecord, "x"), -2);
  // A number outside the accepted job numbers gives -1, unlike kNoRecord, which is a valid number
  // with nothing stored under it.
  EXPECT_EQ(row.set(-1, "x"), -1);
  EXPECT_EQ(row.set(10000, "x"), -1);
  DYXJobRecord r;
  EXPECT_EQ(DYXReadJobRecord(kNoRecord, &r), -2) << "a failed read writes nothing";
  if (row.get) {
    for (int32_t job : {kNoRecord, -1, 10000}) {
      SCOPED_TRACE(job);
      char buffer[300] = "stale";
      const int32_t rc = row.get(job, buffer);
      EXPECT_EQ(rc, job == kNoRecord ? row.getNoRecord : -1);
      // OnFailedRead and OnAnyFailure act alike here, for the two bad job numbers too.
      // RefusedAfterShutDown is where they part.
      EXPECT_STREQ(buffer, row.empties == Empties::Never ? "stale" : "");
    }
  }
}

TEST_P(AttributesTextField, NullPointers) {
  const TextRow &row = GetParam();
  EXPECT_EQ(row.set(kJob, nullptr), -1);
  EXPECT_EQ(row.set(kNoRecord, nullptr), -1) << "refused before the record is read";
  if (row.get) {
    EXPECT_EQ(row.get(kJob, nullptr), -1);
  }
  DYXShutdown();
  // Shows the order of the checks. A setter that tests the pointer first still answers -1, while
  // ArchivePath meets the shutdown first and answers -16.
  EXPECT_EQ(row.set(kJob, nullptr), row.nullTextCheckedInFrame ? kShutDown : -1);
  if (row.get) {
    EXPECT_EQ(row.get(kJob, nullptr), -1);
  }
}

TEST_P(AttributesTextField, RefusedAfterShutDown) {
  const TextRow &row = GetParam();
  ASSERT_EQ(row.set(kJob, "before"), 0);
  DYXShutdown();
  EXPECT_EQ(row.set(kJob, "after"), kShutDown);
  // Looks at the stored record through InFile(), since a row's own getter is refused by now.
  DYXJobRecord r = InFile();
  EXPECT_STREQ(row.field(r), "before");
  if (row.get) {
    char buffer[300] = "stale";
    EXPECT_EQ(row.get(kJob, buffer), kShutDown);
    // JobError and KorvoPlusMaster empty the buffer even on this refusal, but OutputDevice leaves
    // it as it was.
    EXPECT_STREQ(buffer, row.empties == Empties::OnAnyFailure ? "" : "stale");
  }
}

TEST_P(AttributesTextField, OnlyARealChangeIsAnnounced) {
  const TextRow &row = GetParam();
  ASSERT_EQ(row.set(kJob, "same"), 0);
  // Drops the event of the first set, so the counts below cover only the two calls that follow.
  dyxtest::Log().Clear();
  ASSERT_EQ(row.set(kJob, "same"), 0);
  EXPECT_EQ(ChangedEvents(), 0) << "the same text again changes nothing";
  ASSERT_EQ(row.set(kJob, "other"), 0);
  EXPECT_EQ(ChangedEvents(), 1);
}

// GoogleTest builds test names from this, so row names must be unique and consist of letters,
// digits or underscores.
const auto kRowName = [](const auto &info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Exports, AttributesTextField, ::testing::ValuesIn(kRows), kRowName);
// Rows without a getter have to stay out, because this suite calls row.get unchecked and an empty
// std::function throws when called.
INSTANTIATE_TEST_SUITE_P(Exports, AttributesTextGetter,
                         ::testing::ValuesIn(RowsWhere([](const TextRow &r) { return bool(r.get); })), kRowName);
INSTANTIATE_TEST_SUITE_P(Exports, AttributesTextBounded,
                         ::testing::ValuesIn(RowsWhere([](const TextRow &r) { return r.rule == Rule::Bounded; })),
                         kRowName);

// ---- special rules --------------------------------------------------------------

class AttributesTextRules : public AttributesTest {};

TEST_F(AttributesTextRules, UserDescriptorKeeps31Of40Characters) {
  const std::string text = "0123456789012345678901234567890123456789";
  ASSERT_EQ(DYXSetUserDescriptor(kJob, text.c_str()), 0);
  char buffer[32];
  ASSERT_EQ(DYXGetUserDescriptor(kJob, buffer), 0);
  EXPECT_EQ(std::string(buffer), text.substr(0, 31));
}

TEST_F(AttributesTextRules, UnknownCustomerSelectorIsRefusedAndChangesNothing) {
  const DYXJobRecord before = Read();
  // 7 and 0 are the nearest values on either side of the valid range 1 to 6.
  for (int32_t selector : {7, 0, -1, 1000}) {
    SCOPED_TRACE(selector);
    EXPECT_EQ(DYXSetCust(kJob, selector, "ignored"), DYX_E_PARAM);
    EXPECT_TRUE(dyx::SameBytes(Read(), before));
  }
  EXPECT_EQ(ChangedEvents(), 0);
  EXPECT_EQ(DYXSetCust(kNoRecord, 7, "ignored"), DYX_E_PARAM);
  DYXShutdown();
  // The shutdown is noticed before the selector is judged.
  EXPECT_EQ(DYXSetCust(kJob, 7, "ignored"), kShutDown);
}

TEST_F(AttributesTextRules, CustomerSelectorsReachTheirOwnFields) {
  // Each selector writes a different text, so two selectors that reach the same or swapped fields
  // show up below.
  for (int32_t selector = 1; selector <= 6; ++selector)
    ASSERT_EQ(DYXSetCust(kJob, selector, std::to_string(selector * 11).c_str()), 0);
  const DYXJobRecord r = Read();
  EXPECT_STREQ(r.Cust1, "11");
  EXPECT_STREQ(r.Cust2, "22");
  EXPECT_STREQ(r.JobTicket, "33");
  EXPECT_STREQ(r.LPDMachineName, "44");
  EXPECT_STREQ(r.Cust5, "55");
  EXPECT_STREQ(r.Cust6, "66");
  EXPECT_STREQ(r.LPDSrcMachine, "") << "set by whole-record writes only";
}

TEST_F(AttributesTextRules, KorvoPlusMasterWithoutANameIsMinusOne) {
  char buffer[65] = "stale";
  // The job has a record, yet an empty name counts as a failure for this getter, and the buffer is
  // emptied as on its other failures.
  EXPECT_EQ(DYXGetKorvoPlusMaster(kJob, buffer), -1);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
