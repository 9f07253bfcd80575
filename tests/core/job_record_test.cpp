/*
 * Checks two readings of a job record: the job type derived from its output mode, and the real job
 * found by following RealJobNumber from record to record.
 */
#include "core/job_record.h"

#include <gtest/gtest.h>

#include "core/record_store.h"
#include "record_helpers.h"

namespace {

using dyxtest::MakeRecord;

TEST(CoreJobType, FromOutputMode) {
  EXPECT_EQ(DYXGetJobTypeFromJobRecord(nullptr), 1);
  // Modes 0 to 4 give the mode plus 2, so 4 gives 6. Other values, negative ones included, fall
  // back to 2, and a null record gives 1.
  const struct {
    int32_t mode, type;
  } cases[] = {{0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 2}, {6, 2}, {99, 2}, {-7, 2}};
  for (const auto &c : cases) {
    DYXJobRecord r = MakeRecord(1);
    r.outputMode = c.mode;
    EXPECT_EQ(DYXGetJobTypeFromJobRecord(&r), c.type) << "outputMode " << c.mode;
  }
}

class CoreRealJob : public dyxtest::RootTest {};

// Job 10 leads through 11 to 12, whose own link ends the chain. A missing record, a loop or a
// negative number gives -1.
TEST_F(CoreRealJob, ChainsResolveToTheLastRecord) {
  auto own = MakeRecord(3);
  auto a = MakeRecord(10), b = MakeRecord(11), c = MakeRecord(12);
  a.RealJobNumber = 11;
  b.RealJobNumber = 12;
  auto loop1 = MakeRecord(20), loop2 = MakeRecord(21);
  loop1.RealJobNumber = 21;
  loop2.RealJobNumber = 20;
  auto dangling = MakeRecord(30);
  dangling.RealJobNumber = 9000;  // no record there
  for (auto *r : {&own, &a, &b, &c, &loop1, &loop2, &dangling})
    ASSERT_EQ(DYXWriteJobRecord(r->LocalJobNumber, r), 0);

  auto &store = dyx::RecordStore::Instance();
  DYXJobRecord out;
  EXPECT_EQ(store.RealJob(3, out), 3);
  EXPECT_EQ(out.LocalJobNumber, 3);
  EXPECT_EQ(store.RealJob(10, out), 12);
  EXPECT_EQ(out.LocalJobNumber, 12);
  EXPECT_EQ(store.RealJob(30, out), -1);
  EXPECT_EQ(store.RealJob(20, out), -1) << "a cyclic chain must end, without a real job";
  EXPECT_EQ(store.RealJob(-5, out), -1);
}

}  // namespace
