// Integer fields: one row per export pair, then the special rules of sizes,
// sub-file indexes, masks, masters and the resource list.
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "attributes_fixture.h"

namespace {

using dyxtest::AttributesTest;

// Expected from most calls made after DYXShutdown. Some exports report 0 or -1 instead, which is
// why each row carries its own shut-down results.
constexpr int32_t kShutDown = -16;
constexpr int32_t kSentinel = 12345;  // what an output argument holds before the call

// Getters that also hand their value out through a pointer: the result and
// the output must agree. Returns the result.
int64_t ViaOut(int32_t (*get)(int32_t, int32_t *), int32_t job) {
  // 12345 is neither a row's value nor a result code, so a getter that leaves the output untouched
  // fails the comparison below, on its error paths too.
  int32_t out = kSentinel;
  const int32_t rc = get(job, &out);
  EXPECT_EQ(out, rc) << "the output argument carries the result";
  return rc;
}
// Index 3 lies beyond the single sub-file that the fixture's record counts. The language getter is
// expected to answer all the same, unlike DYXGetJobDest, which refuses an index at or above
// FileCount.
int64_t SubFileLanguageOf(int32_t job) {
  int32_t out = kSentinel;
  const int32_t rc = DYXGetSubFileLanguage(job, 3, &out);
  EXPECT_EQ(out, rc);
  return rc;
}
// Getters whose output is the value and whose result is 0 or a code: the
// value on success, else the code (with -1 left in the output).
int64_t ValueOrCode(int32_t rc, int32_t out) {
  // A stored -2 could not be told from the code -2 here, so rows that use this helper need a
  // non-negative value (12 and 6 now).
  if (rc == 0) return out;
  // After shut-down only the code is returned and the output goes unchecked. For the destination,
  // DestinationExistsOnlyForSubmittedSubFiles checks that output itself.
  if (rc != kShutDown) {
    EXPECT_EQ(out, -1) << "a failed read leaves -1";
  }
  return rc;
}

// One row drives all the parameterised tests below. `store` is the test's own model of the setter:
// it must make each side effect the setter has, because the whole record is compared byte for byte
// afterwards.
struct IntRow {
  const char *name;
  std::function<int32_t(int32_t job, int32_t value)> set;  // empty: no setter here
  std::function<int64_t(int32_t job)> get;                 // empty: no getter
  // What the setter does to a record (also how a test stores a value for a getter).
  std::function<void(DYXJobRecord &, int32_t value)> store;
  // Widened to 64 bits so that JobSize64 and the 32-bit fields share one signature.
  std::function<int64_t(const DYXJobRecord &)> field;
  int32_t value;
  // In a row without a getter the get results are placeholders that no test reads; the same holds
  // for setShutDown in a row without a setter.
  int64_t getNoRecord;    // getter's result for a job without a record
  int64_t getOutOfRange;  // ... for a job number outside 0..9999
  int32_t setShutDown;
  // Several getters give 0 here, which is also what an empty field would read as, so
  // RefusedAfterShutDown stores a non-zero value first.
  int64_t getShutDown;
};

// Expands to two initialisers, `store` and then `field`, and so fills two columns of a row. It
// fits only setters that change a single field; the others spell out both lambdas.
#define FIELD(f) [](DYXJobRecord &r, int32_t v) { r.f = v; }, [](const DYXJobRecord &r) -> int64_t { return r.f; }

// Columns follow the order of IntRow's members. The JobAttribute value has its top bit set, so it
// is negative as int32_t: the getter must return it unchanged and not treat it as an error.
const IntRow kRows[] = {
    {"JobAttribute", DYXSetJobAttribute, DYXGetJobAttribute,
     [](DYXJobRecord &r, int32_t v) { r.JobAttribute = static_cast<uint32_t>(v); },
     [](const DYXJobRecord &r) -> int64_t { return static_cast<int32_t>(r.JobAttribute); },
     static_cast<int32_t>(0xF00D0208u), -2, -1, kShutDown, 0},
    {"JobScript", DYXSetJobScript, DYXGetJobScript, FIELD(JobScript), 77, -2, -1, kShutDown, 0},
    {"NumRecords", DYXSetNumRecords, DYXGetNumRecords, FIELD(NumRecords), 5000, -2, -1, kShutDown, 0},
    {"RecordPageCountMin", DYXSetRecordPageCountMin, DYXGetRecordPageCountMin, FIELD(RecordPageCountMin), 3,
     -2, -1, kShutDown, 0},
    {"RecordPageCountMax", DYXSetRecordPageCountMax, DYXGetRecordPageCountMax, FIELD(RecordPageCountMax), 9,
     -2, -1, kShutDown, 0},
    {"OverrideFlag", DYXSetOverrideFlag, DYXGetOverrideFlag, FIELD(ZelkoConfig), 1, -2, -1, kShutDown, -1},
    {"NumSubFiles", nullptr, DYXGetNumSubFiles, FIELD(FileCount), 4, -2, -1, kShutDown, -1},
    {"ResultState", DYXSetResultState, nullptr, FIELD(JobResultState), -3, 0, 0, kShutDown, 0},
    {"ModeField", DYXSetModeField, [](int32_t job) { return ViaOut(DYXGetModeField, job); }, FIELD(outputMode), 4,
     -2, -1, -1, -1},
    {"NumPages", DYXSetNumPages, [](int32_t job) { return ViaOut(DYXGetNumPages, job); }, FIELD(numPages), 250,
     -2, -1, -1, -1},
    {"KorvoMaster", DYXSetKorvoMaster, [](int32_t job) { return ViaOut(DYXGetKorvoMaster, job); },
     [](DYXJobRecord &r, int32_t v) {
       r.korvoMasterNumber = v;
       // Choosing a master by number also wipes the stored name, so the model has to do the same
       // or the byte comparison would fail on a record that held one.
       std::memset(r.korvoPlusMaster, 0, sizeof r.korvoPlusMaster);
     },
     [](const DYXJobRecord &r) -> int64_t { return r.korvoMasterNumber; }, 8, -1, -1, kShutDown, -1},
    {"OriginalJobNumber", nullptr,
     [](int32_t job) {
       int32_t out = kSentinel;
       const int32_t rc = DYXGetOriginalJobNumber(job, &out);
       return ValueOrCode(rc, out);
     },
     FIELD(OriginalJobNumber), 12, -2, -1, kShutDown, kShutDown},
    {"JobTicket", [](int32_t job, int32_t v) { return DYXSetJobTicket(job, v, ~v); }, nullptr,
     [](DYXJobRecord &r, int32_t v) {
       // The setter takes two words, here v and its complement: 0x5A5A gives 0x00005A5A and
       // 0xFFFFA5A5. As they differ, a swapped or dropped word shows up in the byte comparison,
       // although `field` reads only the first.
       r.ZelkoJobTicket[0] = static_cast<uint32_t>(v);
       r.ZelkoJobTicket[1] = ~static_cast<uint32_t>(v);
     },
     [](const DYXJobRecord &r) -> int64_t { return r.ZelkoJobTicket[0]; },
     0x5A5A, 0, 0, kShutDown, 0},
    // The sub-file index of the destination and language setters has no effect.
    {"JobDest", [](int32_t job, int32_t v) { return DYXSetJobDest(job, 7, v); },
     [](int32_t job) {
       // Index 0 is the only one that exists in the fixture's record, whose FileCount is 1.
       int32_t out = kSentinel;
       const int32_t rc = DYXGetJobDest(job, 0, &out);
       return ValueOrCode(rc, out);
     },
     FIELD(destination), 6, -2, -1, kShutDown, kShutDown},
    {"JobPDL", [](int32_t job, int32_t v) { return DYXSetJobPDL(job, 7, v); }, nullptr,
     FIELD(PageDescriptionLanguage), 3, 0, 0, kShutDown, 0},
    {"SubFileLanguage", [](int32_t job, int32_t v) { return DYXSetSubFileLanguage(job, 5, v); }, SubFileLanguageOf,
     FIELD(fileLanguage), 12, -2, -1, kShutDown, -1},
    {"JobSize", DYXSetJobSize, DYXGetJobSize,
     [](DYXJobRecord &r, int32_t v) {
       // Both size fields move together; assigning the int32_t extends its sign into the 64-bit
       // one.
       r.JobSize = v;
       r.JobSize64 = v;
     },
     [](const DYXJobRecord &r) -> int64_t { return r.JobSize; }, 123456, 0, 0, kShutDown, -1},
    {"JobSize64", [](int32_t job, int32_t v) { return DYXSetJobSize64(job, static_cast<uint32_t>(v), 0); },
     DYXGetJobSize64,
     [](DYXJobRecord &r, int32_t v) {
       // The row passes the value as the low word with a high word of 0. 654321 fits in 32 bits,
       // so both fields hold the same number; larger totals have their own test below.
       r.JobSize = v;
       r.JobSize64 = v;
     },
     [](const DYXJobRecord &r) -> int64_t { return r.JobSize64; }, 654321, 0, 0, kShutDown, -1},
};
#undef FIELD

// GoogleTest finds this by argument-dependent lookup, so it must stay in IntRow's namespace.
// Without it a failure would print the row as raw bytes.
void PrintTo(const IntRow &row, std::ostream *os) { *os << row.name; }

class AttributesIntegerField : public AttributesTest, public ::testing::WithParamInterface<IntRow> {};

TEST_P(AttributesIntegerField, SetsOnlyItsFieldAndReadsBack) {
  const IntRow &row = GetParam();
  // Starting from the record as read keeps the fixture's other values, such as FileCount 1 and
  // master number 17, in the comparison, so a setter that disturbs them is caught.
  DYXJobRecord expected = Read();
  row.store(expected, row.value);
  if (row.set) {
    ASSERT_EQ(row.set(kJob, row.value), 0);
  } else {
    Write(expected);  // no setter: the value arrives by a whole-record write
  }
  const DYXJobRecord after = Read();
  EXPECT_EQ(row.field(after), row.field(expected));
  EXPECT_TRUE(dyx::SameBytes(after, expected)) << "no other byte of the record changes";
  if (row.get) {
    EXPECT_EQ(row.get(kJob), row.field(expected));
  }
}

TEST_P(AttributesIntegerField, JobWithoutRecord) {
  const IntRow &row = GetParam();
  if (row.set) {
    EXPECT_EQ(row.set(kNoRecord, row.value), -2);
    EXPECT_EQ(row.set(-1, row.value), -1);
    // 10000 is the first number past the spooled jobs 0..9999. Out of range gives -1, while a
    // valid number without a record gives -2.
    EXPECT_EQ(row.set(10000, row.value), -1);
    DYXJobRecord r;
    // Reading the job again shows that the refused setter did not create a record for it.
    EXPECT_EQ(DYXReadJobRecord(kNoRecord, &r), -2) << "a failed read writes nothing";
  }
  if (row.get) {
    EXPECT_EQ(row.get(kNoRecord), row.getNoRecord);
    EXPECT_EQ(row.get(-1), row.getOutOfRange);
    EXPECT_EQ(row.get(10000), row.getOutOfRange);
  }
}

TEST_P(AttributesIntegerField, RefusedAfterShutDown) {
  const IntRow &row = GetParam();
  DYXJobRecord seeded = Read();
  row.store(seeded, row.value);
  Write(seeded);  // the getter would find the value if it ran
  DYXShutdown();
  if (row.set) {
    // One more than the seeded value, so a setter that still ran would leave a visible difference
    // in the file.
    EXPECT_EQ(row.set(kJob, row.value + 1), row.setShutDown);
  }
  if (row.get) {
    EXPECT_EQ(row.get(kJob), row.getShutDown);
  }
  // The library no longer answers reads at this point, so the field is taken from the record file
  // itself.
  EXPECT_EQ(row.field(InFile()), row.field(seeded)) << "nothing was changed";
}

// A suite of its own, because the test below calls row.set unconditionally and an empty
// std::function would throw.
class AttributesIntegerSetter : public AttributesIntegerField {};

TEST_P(AttributesIntegerSetter, OnlyARealChangeIsAnnounced) {
  const IntRow &row = GetParam();
  ASSERT_EQ(row.set(kJob, row.value), 0);
  // The first set may have raised an event by changing the fixture's value; only what follows is
  // to be counted.
  dyxtest::Log().Clear();
  ASSERT_EQ(row.set(kJob, row.value), 0);
  EXPECT_EQ(ChangedEvents(), 0) << "the same value again changes nothing";
  ASSERT_EQ(row.set(kJob, row.value + 1), 0);
  EXPECT_EQ(ChangedEvents(), 1);
}

std::vector<IntRow> RowsWithSetters() {
  std::vector<IntRow> rows;
  // A nullptr setter makes an empty std::function, which tests false: NumSubFiles and
  // OriginalJobNumber drop out here.
  for (const auto &row : kRows)
    if (row.set) rows.push_back(row);
  return rows;
}

// The row name becomes part of the test name, so names must be unique within the table and hold
// only letters, digits and underscores.
const auto kRowName = [](const auto &info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Exports, AttributesIntegerField, ::testing::ValuesIn(kRows), kRowName);
INSTANTIATE_TEST_SUITE_P(Exports, AttributesIntegerSetter, ::testing::ValuesIn(RowsWithSetters()), kRowName);

// ---- special rules --------------------------------------------------------------

class AttributesIntegerRules : public AttributesTest {};

// Worked through: 0x0F0 with 0x300 set gives 0x3F0, and clearing 0x0C0 leaves 0x330. The top bit
// is then checked in the unsigned record field, since the getter's result is signed.
TEST_F(AttributesIntegerRules, AttributeMasksSetAndClearOnlyTheirBits) {
  ASSERT_EQ(DYXSetJobAttribute(kJob, 0x0F0u), 0);
  EXPECT_EQ(DYXJobAttributeSetMask(kJob, 0x300u), 0);
  EXPECT_EQ(DYXGetJobAttribute(kJob), 0x3F0);
  EXPECT_EQ(DYXJobAttributeResetMask(kJob, 0x0C0u), 0);
  EXPECT_EQ(DYXGetJobAttribute(kJob), 0x330);
  EXPECT_EQ(DYXJobAttributeSetMask(kJob, 0x80000000u), 0);
  EXPECT_EQ(Read().JobAttribute, 0x80000330u);
  EXPECT_EQ(DYXJobAttributeSetMask(kNoRecord, 1), -2);
  EXPECT_EQ(DYXJobAttributeResetMask(kNoRecord, 1), -2);
  DYXShutdown();
  EXPECT_EQ(DYXJobAttributeSetMask(kJob, 1), kShutDown);
  // These bits are set in the record, so a reset that still ran would show in the file.
  EXPECT_EQ(DYXJobAttributeResetMask(kJob, 0x330u), kShutDown);
  EXPECT_EQ(InFile().JobAttribute, 0x80000330u);
}

struct SizeCase {
  uint32_t low, high;
  int64_t size64;
  int32_t size32;
};

// The two words form one signed 64-bit total, high word first. The 32-bit field copies it while it
// fits and stays at 2147483647 above that: low 0x80000000 with high 0 is 2147483648, one too many.
TEST_F(AttributesIntegerRules, JobSize64KeepsTheSmallFieldInStep) {
  const SizeCase cases[] = {
      {0, 1, int64_t{1} << 32, std::numeric_limits<int32_t>::max()},
      {5, 0, 5, 5},
      {0x7FFFFFFF, 0, 0x7FFFFFFF, 0x7FFFFFFF},
      {0x80000000u, 0, int64_t{1} << 31, std::numeric_limits<int32_t>::max()},
      {0xFFFFFFFFu, 0x7FFFFFFFu, std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max()},
      // A negative total keeps the low word.
      {0xFFFFFFFFu, 0xFFFFFFFFu, -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "low " << c.low << " high " << c.high);
    ASSERT_EQ(DYXSetJobSize64(kJob, c.low, c.high), 0);
    const DYXJobRecord r = Read();
    EXPECT_EQ(r.JobSize64, c.size64);
    EXPECT_EQ(r.JobSize, c.size32);
    EXPECT_EQ(DYXGetJobSize64(kJob), c.size64);
    EXPECT_EQ(DYXGetJobSize(kJob), c.size32);
  }
}

TEST_F(AttributesIntegerRules, JobSizeExtendsItsSignIntoTheBigField) {
  // As int32_t this is -2147483648. Filling the upper half with zeros instead of the sign would
  // give +2147483648 in the 64-bit field.
  ASSERT_EQ(DYXSetJobSize(kJob, static_cast<int32_t>(0x80000000u)), 0);
  DYXJobRecord r = Read();
  EXPECT_EQ(r.JobSize, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r.JobSize64, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(DYXGetJobSize64(kJob), std::numeric_limits<int32_t>::min());
  // A small positive size after a negative one shows that the upper half is rewritten and keeps no
  // leftover sign bits.
  ASSERT_EQ(DYXSetJobSize(kJob, 7), 0);
  r = Read();
  EXPECT_EQ(r.JobSize64, 7);
}

TEST_F(AttributesIntegerRules, DestinationExistsOnlyForSubmittedSubFiles) {
  DYXJobRecord r = Read();
  r.FileCount = 0;
  r.destination = 9;
  Write(r);
  int32_t out = kSentinel;
  // The record does hold destination 9, but with FileCount 0 even index 0 names no sub-file, so
  // the getter answers -2 as it would for a missing record.
  EXPECT_EQ(DYXGetJobDest(kJob, 0, &out), -2);
  EXPECT_EQ(out, -1);
  r.FileCount = 2;
  Write(r);
  out = kSentinel;
  EXPECT_EQ(DYXGetJobDest(kJob, 1, &out), 0);
  EXPECT_EQ(out, 9);
  // With two sub-files the valid indexes are 0 and 1, so 2 is the first one refused.
  out = kSentinel;
  EXPECT_EQ(DYXGetJobDest(kJob, 2, &out), -2);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(DYXSetJobDest(kJob, 1, 4), 0);
  out = kSentinel;
  EXPECT_EQ(DYXGetJobDest(kJob, 0, &out), 0);
  EXPECT_EQ(out, 4) << "one destination serves every sub-file";
  DYXShutdown();
  out = kSentinel;
  EXPECT_EQ(DYXGetJobDest(kJob, 0, &out), kShutDown);
  EXPECT_EQ(out, -1);
}

TEST_F(AttributesIntegerRules, SubFileLanguageIndexBound) {
  ASSERT_EQ(DYXSetSubFileLanguage(kJob, 5, 3), 0);
  dyxtest::Log().Clear();
  // Indexes run from 0 to 999. The refusal must come before any write, so the language stays 3 and
  // no event is raised.
  EXPECT_EQ(DYXSetSubFileLanguage(kJob, 1000, 8), -1);
  EXPECT_EQ(Read().fileLanguage, 3) << "nothing is written";
  EXPECT_EQ(ChangedEvents(), 0);
  EXPECT_EQ(DYXSetSubFileLanguage(kJob, 999, 8), 0);
  EXPECT_EQ(Read().fileLanguage, 8) << "a job has one language, whatever the index";

  int32_t out = kSentinel;
  EXPECT_EQ(DYXGetSubFileLanguage(kJob, 0, &out), 8);
  EXPECT_EQ(out, 8);
  out = kSentinel;
  EXPECT_EQ(DYXGetSubFileLanguage(kJob, 1000, &out), -1);
  EXPECT_EQ(out, -1);
  // The getter reads first, so a job without a record says so whatever the index.
  out = kSentinel;
  EXPECT_EQ(DYXGetSubFileLanguage(kNoRecord, 1000, &out), -2);
  EXPECT_EQ(out, -2);
  // The setter checks the index before it looks for the record, hence -1 where the getter above
  // gives -2.
  EXPECT_EQ(DYXSetSubFileLanguage(kNoRecord, 1000, 1), -1);
}

TEST_F(AttributesIntegerRules, MasterByNumberAndByNameExcludeEachOther) {
  ASSERT_EQ(DYXSetKorvoPlusMaster(kJob, "Letters"), 0);
  int32_t number = kSentinel;
  EXPECT_EQ(DYXGetKorvoMaster(kJob, &number), -1) << "naming a master clears its number";
  EXPECT_EQ(number, -1);
  // Preloaded so that a getter that fails to write the buffer is noticed.
  char name[65] = "stale";
  EXPECT_EQ(DYXGetKorvoPlusMaster(kJob, name), 0);
  EXPECT_STREQ(name, "Letters");

  ASSERT_EQ(DYXSetKorvoMaster(kJob, 5), 0);
  const DYXJobRecord r = Read();
  // The whole array must be zero, not just its first byte: leftover characters would break byte
  // comparisons of the record.
  for (size_t i = 0; i < sizeof r.korvoPlusMaster; ++i) ASSERT_EQ(r.korvoPlusMaster[i], 0) << "byte " << i;
  std::strcpy(name, "stale");
  EXPECT_EQ(DYXGetKorvoPlusMaster(kJob, name), -1);
  EXPECT_STREQ(name, "");
  number = kSentinel;
  EXPECT_EQ(DYXGetKorvoMaster(kJob, &number), 5);
  EXPECT_EQ(number, 5);
}

TEST_F(AttributesIntegerRules, KorvoMasterGetterKeepsNegativeNumbers) {
  DYXJobRecord r = Read();
  r.korvoMasterNumber = -7;
  Write(r);
  int32_t number = kSentinel;
  // A negative result is therefore not proof of failure, and a stored -1 looks the same as a
  // failed read.
  EXPECT_EQ(DYXGetKorvoMaster(kJob, &number), -7) << "only a failed read becomes -1";
  EXPECT_EQ(number, -7);
}

TEST_F(AttributesIntegerRules, ResourceList) {
  int32_t list[16];
  for (int i = 0; i < 16; ++i) list[i] = i < 3 ? 100 + i : -1;
  ASSERT_EQ(DYXSetResourceList(kJob, list), 0);
  const DYXJobRecord r = Read();
  EXPECT_EQ(std::memcmp(r.ResourceList, list, sizeof list), 0);

  int32_t back[16];
  // The 0x55 fill matches neither a list entry nor -1, so an entry the getter skips is caught.
  // This matters most for the failed reads below, which must set all 16 entries to -1.
  std::memset(back, 0x55, sizeof back);
  EXPECT_EQ(DYXGetResourceList(kJob, back), 0);
  EXPECT_EQ(std::memcmp(back, list, sizeof list), 0);

  std::memset(back, 0x55, sizeof back);
  EXPECT_EQ(DYXGetResourceList(kNoRecord, back), -2);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], -1) << "entry " << i;

  EXPECT_EQ(DYXSetResourceList(kJob, nullptr), -1);
  EXPECT_EQ(DYXSetResourceList(kNoRecord, list), -2);
  EXPECT_EQ(DYXGetResourceList(kJob, nullptr), -1);

  dyxtest::Log().Clear();
  ASSERT_EQ(DYXSetResourceList(kJob, list), 0);
  EXPECT_EQ(ChangedEvents(), 0);
  // Only the last entry differs, which shows that the check for a real change covers the list to
  // its end.
  list[15] = 7;
  ASSERT_EQ(DYXSetResourceList(kJob, list), 0);
  EXPECT_EQ(ChangedEvents(), 1);

  DYXShutdown();
  std::memset(back, 0x55, sizeof back);
  EXPECT_EQ(DYXGetResourceList(kJob, back), kShutDown);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], -1) << "entry " << i;
  EXPECT_EQ(DYXSetResourceList(kJob, nullptr), kShutDown) << "the null list is checked in the frame";
  EXPECT_EQ(DYXGetResourceList(kJob, nullptr), -1) << "... but not when reading";
}

// A missing output argument is refused before the library is even entered,
// so it is refused after shut-down too.
TEST_F(AttributesIntegerRules, MissingOutputArgumentsAreParameterErrors) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "working" : "shut down");
    EXPECT_EQ(DYXGetModeField(kJob, nullptr), -1);
    EXPECT_EQ(DYXGetNumPages(kJob, nullptr), -1);
    EXPECT_EQ(DYXGetKorvoMaster(kJob, nullptr), -1);
    EXPECT_EQ(DYXGetOriginalJobNumber(kJob, nullptr), -1);
    EXPECT_EQ(DYXGetJobDest(kJob, 0, nullptr), -1);
    EXPECT_EQ(DYXGetSubFileLanguage(kJob, 0, nullptr), -1);
    // Ends the first round, so the second repeats the same calls on a library that is shut down.
    // The second round's own call then has to cope with a repeated shut-down.
    DYXShutdown();
  }
}

}  // namespace
