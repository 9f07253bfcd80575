/*
 * Starts the queue system under many configurations and compares the queue table it leaves with
 * the expected one. The parameterised fixture appends a case's entries to those of the root
 * fixture, and its test runs DYXInitialize once, then reads types, validity, counts and
 * directories back through the public calls. A failed start-up is examined the same way, because
 * the queues set up before the failure stay visible. A second fixture uses one fixed configuration
 * to check names, sort orders, time stamps and the answers given after DYXShutdown.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/queue_table.h"
#include "record_helpers.h"

namespace {

using dyxtest::Entries;

// One start-up configuration and the queue table it must give.
struct ConfigCase {
  // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
  // underscores, as GoogleTest demands.
  const char *name;
  Entries entries;
  int32_t result;
  const char *log;           // expected failure log, or nullptr for none
  // Both vectors need eight elements, since the test indexes 0 to 7 without a bounds check. A type
  // of -1 marks a queue that is not enabled.
  std::vector<int32_t> types;  // DYXGetQueueType of queues 0..7
  std::vector<int32_t> valid;  // DYXIsValidQueue of queues 0..7
  // Not the count of valid queues: HoldNeedsItsSwitch has three valid queues and expects 4, and a
  // valid queue 0 alone gives 0.
  int32_t numQueues;
};

// Must stay above kCases, which copies it during dynamic initialisation; within one source file
// that runs in order of definition.
const Entries kDirs = {{"1PSQUEUEDIR", "/scsi0/q/1"}, {"2PSQUEUEDIR", "/scsi0/q/2"},
                       {"3PSQUEUEDIR", "/scsi0/q/3"}, {"4PSQUEUEDIR", "/scsi0/q/4"}};

// Takes the first list by value, so the shared kDirs is left unchanged. Nothing is merged: a key
// present in both lists appears twice, the one from b later.
Entries With(Entries a, const Entries &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Type words match in any case, and an unknown word falls back to type 0: in
// HoldAndArchiveSwitchedOn "bogus" gives queue 2 type 0 while "Archive" gives queue 4 type 7.
// Without their switches the two words differ: HOLD leaves its queue at -1, archive becomes a
// plain type 0 queue.
const ConfigCase kCases[] = {
    {"NothingEnabled", {}, 0, nullptr, {-1, -1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"DirectOnlyWithoutDirectory",
     With({{"ENABLEDIRECT", "yes"}}, kDirs), 0, nullptr,
     {3, -1, -1, -1, -1, -1, -1, -1}, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"QueuesWithoutDirectoryAreNotConfigured",
     {{"ENABLEDIRECT", "YES"}, {"ENABLEQUEUES", "YES"}, {"1PSQUEUEDIR", "/scsi0/q/1"},
      {"3PSQUEUEDIR", "/scsi0/q/3"}},
     0, nullptr, {3, 0, -1, 0, -1, -1, -1, -1}, {1, 1, 0, 1, 0, 0, 0, 0}, 3},
    {"HoldNeedsItsSwitch",
     With({{"ENABLEQUEUES", "YES"}, {"3QUEUETYPE", "HOLD"}, {"4QUEUETYPE", "archive"}}, kDirs), 0,
     nullptr, {-1, 0, 0, -1, 0, -1, -1, -1}, {0, 1, 1, 0, 1, 0, 0, 0}, 4},
    {"HoldAndArchiveSwitchedOn",
     With({{"ENABLEQUEUES", "YES"}, {"ENABLEHOLD", "YES"}, {"ENABLEARCHIVE", "YES"},
           {"3QUEUETYPE", "HOLD"}, {"4QUEUETYPE", "Archive"}, {"2QUEUETYPE", "bogus"},
           {"1QUEUETYPE", "korvo"}},
          kDirs),
     0, nullptr, {-1, 8, 0, 1, 7, -1, -1, -1}, {0, 1, 1, 1, 1, 0, 0, 0}, 4},
    {"EveryTypeWord",
     With({{"ENABLEDIRECT", "YES"}, {"ENABLEQUEUES", "YES"}, {"QUEUETYPE", "error"},
           {"1QUEUETYPE", "printed"}, {"2QUEUETYPE", "invisible"}, {"3QUEUETYPE", "ripped"},
           {"4QUEUETYPE", "direct"}},
          kDirs),
     // the printed queue is switched off at the end of the start-up: not enabled
     0, nullptr, {2, -1, 5, 6, 3, -1, -1, -1}, {0, 0, 1, 1, 1, 0, 0, 0}, 4},
    {"QueueAttributes",
     With({{"ENABLEQUEUES", "YES"}, {"1QUEUEATTR", "HoldQueue"}, {"2QUEUEATTR", "NormalQueueX"}},
          kDirs),
     0, nullptr, {-1, 0, 0, 0, 0, -1, -1, -1}, {0, 1, 1, 1, 1, 0, 0, 0}, 4},
    {"BadQueueAttribute",
     With({{"ENABLEQUEUES", "YES"}, {"2QUEUEATTR", "holdqueue"}}, kDirs), -8,
     "Failed to set queue attributes\n", {-1, 0, 0, -1, -1, -1, -1, -1}, {0, 1, 1, 0, 0, 0, 0, 0},
     1},
    {"DirectoryThatCannotBeMade",
     {{"ENABLEQUEUES", "YES"}, {"1PSQUEUEDIR", "/scsi0/q/1"},
      {"2PSQUEUEDIR", "/scsi0/tmp/blocker/2"}, {"3PSQUEUEDIR", "/scsi0/q/3"}},
     -5, "Failed to set Queue Directory\n", {-1, 0, -1, -1, -1, -1, -1, -1},
     {0, 1, 0, 0, 0, 0, 0, 0}, 1},
};

class CoreQueueConfig : public dyxtest::RootTest, public ::testing::WithParamInterface<ConfigCase> {
 protected:
  Entries SystemEntries() const override { return With(RootTest::SystemEntries(), GetParam().entries); }
};

TEST_P(CoreQueueConfig, GivesItsQueueTable) {
  const ConfigCase &c = GetParam();
  // A folder cannot be made beneath a regular file, so this makes /scsi0/tmp/blocker/2 fail in
  // DirectoryThatCannotBeMade. It has to exist before DYXInitialize.
  dyxtest::WriteHostFile(Host("/scsi0/tmp/blocker"), "a file where a folder would go");
  EXPECT_EQ(DYXInitialize(), c.result);
  const std::string log = dyxtest::ReadHostFile(Host("/scsi0/tmp/dyxfailed"));
  EXPECT_EQ(log, c.log ? c.log : "");
  for (int32_t q = 0; q < 8; ++q) {
    EXPECT_EQ(DYXGetQueueType(q), c.types[q]) << "queue " << q;
    EXPECT_EQ(DYXIsValidQueue(q), c.valid[q]) << "queue " << q;
    // Only a valid queue of type 0 prints. In EveryTypeWord no queue qualifies, although three are
    // valid.
    EXPECT_EQ(DYXOkayToPrint(q), c.valid[q] && c.types[q] == 0 ? 1 : 0) << "queue " << q;
  }
  EXPECT_EQ(DYXNumQueues(), c.numQueues);
  // Just below the range, just past it and far outside: each gets an answer, not a fault.
  for (int32_t q : {-1, 8, 1000}) {
    EXPECT_EQ(DYXGetQueueType(q), -1);
    EXPECT_EQ(DYXIsValidQueue(q), 0);
    EXPECT_EQ(DYXGetTimeStamp(q), -1);
  }
  // Type 3 queues are left out, so queue 4 of EveryTypeWord is not checked for a directory
  // although it is valid.
  for (int32_t q = 1; q < 8; ++q) {
    if (c.valid[q] && c.types[q] != 3) {
      EXPECT_TRUE(std::filesystem::is_directory(Host("/scsi0/q/" + std::to_string(q))))
          << "queue directory made at start-up";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CoreQueueConfig, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

class CoreQueueTable : public dyxtest::RootTest {
 protected:
  Entries SystemEntries() const override {
    return With(RootTest::SystemEntries(),
                {{"ENABLEQUEUES", "YES"}, {"1PSQUEUEDIR", "/scsi0/q/1"},
                 {"1QUEUESORT", "Print Time"}, {"2PSQUEUEDIR", "/scsi0/q/2"},
                 {"2QUEUESORT", "priority"}, {"2QUEUEATTR", "HoldQueue"}});
  }
};

TEST_F(CoreQueueTable, NamesSortOrderAndTimeStamps) {
  ASSERT_EQ(DYXInitialize(), 0);
  // The filler proves that the call writes the empty name itself; a queue number out of range, 9
  // below, clears the buffer too.
  char name[32] = "garbage";
  EXPECT_EQ(DYXGetATALKQueueName(1, name), name);
  EXPECT_STREQ(name, "");
  std::strcpy(name, "garbage");
  EXPECT_EQ(DYXGetLPDQueueName(9, name), name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(DYXGetATALKQueueName(1, nullptr), nullptr);
  EXPECT_EQ(DYXGetLPDQueueName(1, nullptr), nullptr);

  auto &table = dyx::QueueTable::Instance();
  EXPECT_EQ(table.Queue(1).sortOrder, 1);
  EXPECT_EQ(table.Queue(2).sortOrder, 2);
  EXPECT_EQ(table.Queue(2).holdAttribute, 1);
  EXPECT_STREQ(table.Queue(1).directory, "/scsi0/q/1");

  S_SetClockOffset(1000);
  // Read after the clock is shifted and before the job is created, so the new stamp can be equal
  // or later but not earlier.
  const int32_t before = S_Time(nullptr);
  const int32_t job = DYXCreateJob(2, 3);
  ASSERT_GE(job, 0);
  EXPECT_GE(DYXGetTimeStamp(2), before) << "creation touches the queue";
  EXPECT_EQ(DYXGetTimeStamp(5), -1);
}

// After a shutdown the name calls no longer return the caller's buffer, so callers must use the
// returned pointer. The other answers differ by call: -1 for the type, 0 for the stamp and -16 for
// the rest. As -16 is not zero, a plain truth test on DYXIsValidQueue does not mean a valid queue.
TEST_F(CoreQueueTable, ShutDownResults) {
  ASSERT_EQ(DYXInitialize(), 0);
  DYXShutdown();
  char name[32] = "garbage";
  EXPECT_STREQ(DYXGetATALKQueueName(1, name), "");
  EXPECT_NE(DYXGetATALKQueueName(1, name), name) << "a constant empty string";
  EXPECT_STREQ(DYXGetLPDQueueName(1, name), "");
  EXPECT_EQ(DYXGetQueueType(1), -1);
  EXPECT_EQ(DYXGetTimeStamp(1), 0);
  EXPECT_EQ(DYXNumQueues(), -16);
  EXPECT_EQ(DYXIsValidQueue(1), -16);
  EXPECT_EQ(DYXOkayToPrint(1), -16);
}

}  // namespace
