/*
 * Exercises the gate in front of the exported calls: start-up on first use, the answers after
 * shut-down, the library lock, the error table and a start-up that lacks a dictionary key. The
 * tests call the exports and then look behind them, at the lock handle, the record file or the
 * failure log on the host. Order matters inside each test, because the first framed call starts
 * the library and DYXShutdown turns later record calls into refusals.
 */
#include "core/frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "record_helpers.h"

namespace {

using dyxtest::MakeRecord;
using dyxtest::ReadHostFile;

class CoreFrame : public dyxtest::RootTest {};

TEST_F(CoreFrame, FramedCallBeforeInitialiseStartsTheLibrary) {
  // The handle is 0 until something starts the library, so this check has to come before the first
  // framed call.
  EXPECT_EQ(dyx::LibraryLock(), 0);
  DYXJobRecord r = MakeRecord(2);
  EXPECT_EQ(DYXWriteJobRecord(2, &r), 0);
  EXPECT_NE(dyx::LibraryLock(), 0);
  EXPECT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(DYXReadJobRecord(2, &r), 0);
}

// The same checks run before start-up and again after shut-down, since these results depend on
// neither state.
TEST_F(CoreFrame, ConstantExportsNeedNoLibrary) {
  auto check = [] {
    EXPECT_EQ(DYXIsLibrary(), 1);
    EXPECT_EQ(DYXGetPContext(), -15);
    EXPECT_EQ(DYXSetPContext(nullptr), -15);
    EXPECT_EQ(DYXGetTarnix_IPAddress(), -1);
    EXPECT_EQ(DYXSetTarnix_IPAddress(0x7f000001), -15);
  };
  check();
  EXPECT_EQ(dyx::LibraryLock(), 0) << "constant exports do not initialise";
  DYXShutdown();
  check();
}

// Every framed export that exists, with its result once the library is shut down.
struct ShutDownCase {
  const char *name;
  std::function<int32_t()> call;
  int32_t result;
};

TEST_F(CoreFrame, EveryFramedExportHasItsShutDownResult) {
  DYXJobRecord r = MakeRecord(1);
  ASSERT_EQ(DYXWriteJobRecord(1, &r), 0);
  DYXShutdown();
  DYXShutdown();  // a second call does nothing
  // Record calls answer -16 from here on, but DYXInitialize still answers 0, so its 0 does not
  // mean that records can be reached.
  const ShutDownCase cases[] = {
      {"DYXReadJobRecord", [&] { return DYXReadJobRecord(1, &r); }, -16},
      {"DYXWriteJobRecord", [&] { return DYXWriteJobRecord(1, &r); }, -16},
      {"DYXInitialize", [] { return DYXInitialize(); }, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(c.call(), c.result) << c.name;

  // The file is read directly because DYXReadJobRecord would only answer -16 now.
  DYXJobRecord inFile;
  ASSERT_TRUE(dyxtest::RecordInFile(ReadHostFile(RecordFile()), 1, inFile))
      << "shut-down writes back what the cache held";
  EXPECT_EQ(inFile.LocalJobNumber, 1);
}

TEST_F(CoreFrame, ShutDownBeforeAnyCallInitialisesThenRefuses) {
  DYXShutdown();
  DYXJobRecord r = MakeRecord(1);
  EXPECT_EQ(DYXWriteJobRecord(1, &r), -16);
  EXPECT_EQ(DYXInitialize(), 0);
}

TEST_F(CoreFrame, LockSerialisesCallersAndItsHolderMayTakeItAgain) {
  ASSERT_EQ(DYXInitialize(), 0);
  // Shared with the other task, which may outlive this test body if the lock is broken.
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    // Two takes need two releases: both guards end with this block, and only then can the other
    // task's write go through.
    dyx::LibraryLockGuard outer;
    dyx::LibraryLockGuard inner;  // the holder takes it again without waiting
    std::thread other([done] {
      DYXJobRecord r = MakeRecord(4);
      DYXWriteJobRecord(4, &r);
      *done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(*done) << "another task waits while the lock is held";
    // The task is blocked until both guards are gone, so joining it inside this block would wait
    // for ever.
    other.detach();
  }
  // Waits at most 500 times 10 ms, about 5 seconds, and stops as soon as the flag is set.
  for (int i = 0; i < 500 && !*done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(*done) << "and runs once the last take is given back";
}

// A positive code is looked up in its negative form, so 3 finds the entry of -3. INT32_MIN is the
// edge case, as it has no positive counterpart. A code without an entry gets the name Unregistered
// and a null message.
TEST(CoreErrorTable, NamesAndMessages) {
  const struct {
    int32_t code;
    const char *name, *message;
  } cases[] = {
      {0, "NoError", "No Error"},
      {-1, "ParamErr", "Parameter Error"},
      {3, "NoDatabase", "Database Error"},  // positive codes are negated
      {-3, "NoDatabase", "Database Error"},
      {-7, "NoMemErr", "Insufficient Memory"},
      {-12, "BadQueueNum", "Invalid Queue Number"},
      {-13, "NoJobNums", "No Free Job Numbers"},
      {15, "FieldNotDefined", "Field Not Defined"},
      {-16, "Unregistered", nullptr},  // the shut-down code has no entry
      {-42, "Unregistered", nullptr},
      {-10000, "Unregistered", nullptr},  // the end mark is not an entry
      {INT32_MIN, "Unregistered", nullptr},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(DYXGetErrorName(c.code), c.name) << c.code;
    if (c.message)
      EXPECT_STREQ(DYXGetErrorMessage(c.code), c.message) << c.code;
    else
      EXPECT_EQ(DYXGetErrorMessage(c.code), nullptr) << c.code;
  }
}

// Start-up with one required key missing: logged, -3, and not run again.
struct MissingKey {
  const char *key;
  const char *log;
};

class CoreStartUpMissingKey : public dyxtest::RootTest,
                              public ::testing::WithParamInterface<MissingKey> {
 protected:
  dyxtest::Entries SystemEntries() const override {
    // The base version is named explicitly, as an unqualified call would recurse into this
    // override.
    dyxtest::Entries all = RootTest::SystemEntries(), kept;
    for (const auto &e : all)
      if (e.first != GetParam().key) kept.push_back(e);
    return kept;
  }
};

TEST_P(CoreStartUpMissingKey, IsLoggedAndReported) {
  EXPECT_EQ(DYXInitialize(), -3);
  EXPECT_EQ(ReadHostFile(Host("/scsi0/tmp/dyxfailed")), GetParam().log);
  EXPECT_EQ(DYXInitialize(), 0) << "the start-up is not run again";
}

// The log text is given apart from the key because the two can differ: a missing DYXQSTAT is
// logged as DYXSTAT.
INSTANTIATE_TEST_SUITE_P(
    Keys, CoreStartUpMissingKey,
    ::testing::Values(MissingKey{"DYXREC", "Failed to find DYXREC in system dictionary\n"},
                      MissingKey{"DYXQSTAT", "Failed to find DYXSTAT in system dictionary\n"},
                      MissingKey{"DYXPASSWD", "Failed to find DYXPASSWD in system dictionary\n"}),
    [](const auto &info) { return std::string(info.param.key); });

TEST_F(CoreFrame, StartUpWithoutRecordFileKeyLeavesRecordsUnavailable) {
  // Only DYXREC is left out. The dictionary has to be in place before the write, since that call
  // runs the start-up.
  BootDict("KW9_SYSTEM", {{"DYXQSTAT", "NO"}, {"DYXPASSWD", "NO"}});
  DYXJobRecord r = MakeRecord(1);
  EXPECT_EQ(DYXWriteJobRecord(1, &r), -3);
}

}  // namespace
