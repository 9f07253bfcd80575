/*
 * Checks the per-job history file through two doors: direct calls of AppendHistory, and the job
 * calls that write history on the way. The fixture adds queues 2 and 5 to the base settings so
 * that jobs have somewhere to move, and its parser splits a history file into queue part and time,
 * reporting malformed lines as failures. The group directory has to be there before AppendHistory
 * is called. Job creation makes it by itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "spool/spool_names.h"
#include "spool_fixture.h"

namespace {

namespace fs = std::filesystem;
using spooltest::SpoolTest;

class SpoolHistory : public SpoolTest {
 protected:
  // Two normal queues for the jobs to move between.
  dyxtest::Entries SystemEntries() const override {
    dyxtest::Entries e = SpoolTest::SystemEntries();
    e.insert(e.end(), {{"ENABLEQUEUES", "YES"},
                       {"2PSQUEUEDIR", "/scsi0/spool/queues/q2"},
                       {"5PSQUEUEDIR", "/scsi0/spool/queues/q5"}});
    return e;
  }

  // The lines of a history file, each taken apart into its queue part and its time.
  struct Line {
    std::string queues;
    long time;
  };
  std::vector<Line> Lines(const std::string &path) {
    std::vector<Line> lines;
    const std::string text = Contents(path);
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      EXPECT_NE(end, std::string::npos) << "every line ends in LF: " << text;
      // EXPECT only records the failure, so the loop has to leave by itself: npos + 1 wraps to 0
      // and would start the same text over without end.
      if (end == std::string::npos) break;
      const std::string line = text.substr(at, end - at);
      const size_t space = line.find(' ');
      EXPECT_NE(space, std::string::npos) << line;
      if (space == std::string::npos) break;
      size_t used = 0;
      // For "2->5 1700" the space is at 4 and four digits are used, so 4 + 1 + 4 equals the line's
      // 9 characters; trailing text would break that sum.
      const long time = std::stol(line.substr(space + 1), &used);
      EXPECT_EQ(space + 1 + used, line.size()) << "the time ends the line: " << line;
      lines.push_back({line.substr(0, space), time});
      at = end + 1;
    }
    return lines;
  }
};

TEST_F(SpoolHistory, FirstLineThenMoveLinesWithTheTime) {
  MakeDir("/scsi0/spool/lpq/00012");
  const long before = S_Time(nullptr);
  // A previous queue of -1 means there is none, so the line holds the queue alone, without an
  // arrow.
  EXPECT_EQ(dyx::AppendHistory(1234, -1, 2), 0);
  EXPECT_EQ(dyx::AppendHistory(1234, 2, 5), 0);
  EXPECT_EQ(dyx::AppendHistory(1234, 5, 0), 0);
  const long after = S_Time(nullptr);
  const auto lines = Lines("/scsi0/spool/lpq/00012/01234");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].queues, "2");
  EXPECT_EQ(lines[1].queues, "2->5");
  EXPECT_EQ(lines[2].queues, "5->0");
  for (const auto &line : lines) {
    EXPECT_GE(line.time, before);
    EXPECT_LE(line.time, after);
  }
}

TEST_F(SpoolHistory, TimeIsTheRuntimeClockPrintedSigned) {
  MakeDir("/scsi0/spool/lpq/00000");
  // The offset cancels the present time and goes 100000 seconds further back, so a time printed as
  // unsigned would fail the bounds below.
  S_SetClockOffset(-S_Time(nullptr) - 100000);  // some seconds before the epoch
  const long now = S_Time(nullptr);
  ASSERT_LT(now, 0);
  EXPECT_EQ(dyx::AppendHistory(7, -1, 3), 0);
  const auto lines = Lines("/scsi0/spool/lpq/00000/00007");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].queues, "3");
  // The clock keeps running between reading it and writing the line, hence the few seconds of room
  // upwards.
  EXPECT_LE(lines[0].time, now + 5);
  EXPECT_GE(lines[0].time, now);
}

TEST_F(SpoolHistory, MissingGroupDirectoryIsDirErrAndWritesNothing) {
  EXPECT_EQ(dyx::AppendHistory(1234, -1, 2), DYX_E_DIR);
  EXPECT_FALSE(Exists("/scsi0/spool/lpq/00012"));
}

TEST_F(SpoolHistory, JobCreationAndMovesWriteTheJobsHistory) {
  const int32_t job = DYXCreateJob(2, 3);
  ASSERT_GE(job, 0);
  ASSERT_TRUE(Exists(dyx::GroupDirectory(job))) << "creation makes the group directory";
  auto lines = Lines(dyx::HistoryFile(job));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].queues, "2");
  // A job whose group directory is already there gets its one line as well.
  const int32_t next = DYXCreateJob(2, 3);
  ASSERT_GE(next, 0);
  ASSERT_EQ(dyx::GroupDirectory(next), dyx::GroupDirectory(job));
  EXPECT_EQ(Lines(dyx::HistoryFile(next)).size(), 1u);

  // Linking the new job into another queue than its own leaves a move line.
  ASSERT_EQ(DYXIsValidQueue(5), 1);
  // The job was created in queue 2, which becomes the left side of the move line; the creation
  // line stays in front of it.
  ASSERT_EQ(DYXAppendJob(job, 5, 0), 0);
  lines = Lines(dyx::HistoryFile(job));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].queues, "2->5");
}

}  // namespace
