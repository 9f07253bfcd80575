// Pointer jobs across a restart: the real job keeps its files and its count
// of users, waits in the invisible queue, and goes with its last user; a count
// that a hard stop left wrong is taken again at the start.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "child_process.h"
#include "record_helpers.h"
#include "spooled_jobs_fixture.h"

namespace {

using spooledtest::Pattern;
using spooledtest::SpooledJobsTest;
using V = std::vector<int32_t>;

class SpoolDuplicationRestart : public SpooledJobsTest {
 protected:
  struct Jobs {
    int32_t real = -1, p1 = -1, p2 = -1, copy = -1;
  };

  // The first life, in a process of its own: a real job, two pointer jobs
  // and an independent copy of it; the real job destroyed (parked); a clean
  // shut-down, as the server's stop.
  Jobs FirstLife() {
    const std::string report = dyxtest::InChild([this] {
      if (DYXInitialize() != 0) return std::string("no start");
      Jobs j;
      j.real = SpooledJob(1, {Pattern(10000), "second"});
      dyxtest::WriteHostFile(Host("/scsi0/tmp/given"), "given");
      if (DYXDupInsertJob(j.real, 2, 0, &j.p1) != 0 ||
          DYXDupInsertJobWithFile(j.real, 2, 0, &j.p2, nullptr, nullptr) != 0 ||
          DYXDupInsertJobWithFile(j.real, 6, 0, &j.copy, "/scsi0/tmp/given", nullptr) != 0 ||
          DYXDestroyJob(j.real) != 0)
        return std::string("no duplicates");
      DYXShutdown();
      std::ostringstream out;
      out << j.real << " " << j.p1 << " " << j.p2 << " " << j.copy;
      return out.str();
    });
    Jobs j;
    std::istringstream in(report);
    in >> j.real >> j.p1 >> j.p2 >> j.copy;
    EXPECT_FALSE(in.fail()) << report;
    return j;
  }

  // Changes one record in the file between the two lives.
  template <typename Change>
  void EditRecord(int32_t job, Change change) {
    std::string bytes = dyxtest::ReadHostFile(RecordFile());
    DYXJobRecord r;
    ASSERT_TRUE(dyxtest::RecordInFile(bytes, job, r));
    change(r);
    std::memcpy(bytes.data() + static_cast<size_t>(job) * sizeof r, &r, sizeof r);
    dyxtest::WriteHostFile(RecordFile(), bytes);
  }

  std::string RealSubFile0(int32_t real) const {
    char path[64];
    std::snprintf(path, sizeof path, "/scsi0/spool/lpq/%05d/%04d000NQ.SPL", real / 100, real);
    return path;
  }
};

TEST_F(SpoolDuplicationRestart, RealJobAndItsUsersComeBackAndItGoesWithTheLast) {
  const Jobs j = FirstLife();
  ASSERT_GE(j.real, 0);
  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(List(5), V{j.real}) << "still parked in the invisible queue";
  EXPECT_EQ(List(2), (V{j.p1, j.p2}));
  EXPECT_EQ(Read(j.real).NumJobPointers, 2);
  EXPECT_TRUE(Read(j.real).JobAttribute & DYX_ATTR_DESTROY_WHEN_UNREFERENCED);
  EXPECT_TRUE(Exists(RealSubFile0(j.real))) << "the start-up kept the files its users print from";
  EXPECT_EQ(SubFileBytes(j.p1, 0), Pattern(10000));
  EXPECT_EQ(SubFileBytes(j.p2, 1), "second");

  ASSERT_EQ(DYXDestroyJob(j.p1), 0);
  EXPECT_EQ(Read(j.real).NumJobPointers, 1);
  EXPECT_TRUE(Exists(RealSubFile0(j.real)));
  ASSERT_EQ(DYXDestroyJob(j.p2), 0);
  EXPECT_EQ(Read(j.real).JobState, DYX_STATE_UNUSED);
  EXPECT_FALSE(Exists(RealSubFile0(j.real)));
  EXPECT_EQ(List(5), V{});
  EXPECT_EQ(SubFileBytes(j.copy, 0), "given") << "the independent copy is its own";
}

// What a hard stop can leave between a pointer job's record and its real
// job's: each record reached the file without the other.
struct StopCase {
  const char *name;
  int32_t storedCount;  // the real job's NumJobPointers as the file has it
  bool p1Gone, p2Gone;  // the pointer job's destruction reached the file
  int32_t count;        // after the start
  bool realKept;
};

TEST_F(SpoolDuplicationRestart, CountThatAStopLeftWrongIsTakenAgain) {
  const StopCase cases[] = {
      {"the count's rise was lost", 0, false, false, 2, true},
      {"one rise was lost", 1, false, false, 2, true},
      {"the count's fall was lost", 2, true, false, 1, true},
      {"the last user went, the real job's end was lost", 1, true, true, 0, false},
  };
  for (const StopCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case in a root of its own.
    TearDown();
    SetUp();
    const Jobs j = FirstLife();
    ASSERT_GE(j.real, 0);
    EditRecord(j.real, [&](DYXJobRecord &r) { r.NumJobPointers = c.storedCount; });
    if (c.p1Gone) EditRecord(j.p1, [](DYXJobRecord &r) { r.JobState = DYX_STATE_UNUSED; });
    if (c.p2Gone) EditRecord(j.p2, [](DYXJobRecord &r) { r.JobState = DYX_STATE_UNUSED; });

    const std::string report = dyxtest::InChild([&] {
      if (DYXInitialize() != 0) return std::string("no start");
      DYXJobRecord r;
      std::ostringstream out;
      if (DYXReadJobRecord(j.real, &r) != 0) return std::string("no record");
      out << r.JobState << " " << r.NumJobPointers << " " << Exists(RealSubFile0(j.real));
      // A real job with users left is parked again, not destroyed.
      if (c.realKept) {
        DYXDestroyJob(j.real);
        DYXReadJobRecord(j.real, &r);
        out << " " << r.JobState << " " << Exists(RealSubFile0(j.real));
      }
      return out.str();
    });
    std::ostringstream expected;
    if (c.realKept) {
      expected << DYX_STATE_QUEUED << " " << c.count << " 1 " << DYX_STATE_QUEUED << " 1";
    } else {
      expected << DYX_STATE_UNUSED << " " << c.count << " 0";
    }
    EXPECT_EQ(report, expected.str());
  }
}

}  // namespace
