// dyxq hold and release, and submit --at with a time that has come: where a
// held job waits, and how it enters a queue where it may print.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dyxq_fixture.h"

namespace {

using dyxtest::Json;
using dyxtest::Lines;
using dyxtest::Result;
using dyxtest::ToolsDyxq;
using dyxtest::Words;

// The held job is submitted second, so landing at rank 2 of queue 1 shows that release appends it
// behind jobs already waiting there.
TEST_F(ToolsDyxq, ReleaseMovesAHeldJobToTheEndOfTheFirstNormalQueueNow) {
  Init();
  const int first = Submit({File("a.ps", "a")});
  const int held = Submit({File("b.ps", "b"), "--at", "+3600"});
  const std::string j = std::to_string(held);
  ASSERT_EQ(QueueJobs(3), (std::vector<int64_t>{held}));
  // A numeric alert id means the print time is armed. Checking it before the release makes the
  // Null seen afterwards a real change.
  ASSERT_EQ(JsonOf({"show", j, "--json"})["alert_id"].type, Json::Type::Number);

  const Result r = Dyxq({"release", j});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "job " + j + " released: Queued in queue 1 (normal), rank 2\n");
  EXPECT_TRUE(QueueJobs(3).empty());
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{first, held}));
  // Its print time is over: nothing holds or re-arms it any more, also after
  // the next start (each dyxq command starts the library).
  for (int start = 0; start < 2; ++start) {
    const Json show = JsonOf({"show", j, "--json"});
    EXPECT_EQ(show["attributes"].text, "0x00000000");
    EXPECT_EQ(show["print_time"].type, Json::Type::Null);
    EXPECT_EQ(show["alert_id"].type, Json::Type::Null);
    EXPECT_EQ(show["queue"].number, 1);
  }
}

TEST_F(ToolsDyxq, ReleaseNeedsNoSchedulingFeature) {
  Init();
  // The submit has to come before the dictionary is edited, because it is the step that uses the
  // scheduling feature; release is then tried without it.
  const int job = Submit({File("a.ps", "a"), "--at", "+3600"});
  const std::string j = std::to_string(job);
  // The server loses print-time scheduling while the job waits.
  const std::string dictFile = root_ + "/scsi0/dev0/dicts/KW9_SYSTEM.dict";
  std::string dict = dyxtest::ReadFile(dictFile);
  const size_t at = dict.find("FEATURE34\t1\n");
  // If the line is absent, find gives npos and erase would throw, so the test stops here with a
  // clear failure instead.
  ASSERT_NE(at, std::string::npos);
  // The 12 characters are the whole line: 9 for FEATURE34, then the tab, the 1 and the newline.
  // The lines around it stay intact, and erase returns the edited string that gets written.
  dyxtest::WriteFile(dictFile, dict.erase(at, 12));

  const Result r = Dyxq({"release", j});
  ASSERT_EQ(r.status, 0) << r.err;
  // An empty stderr matters as much as the exit status: release must not even warn about the lost
  // feature.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{job}));
  EXPECT_EQ(JsonOf({"show", j, "--json"})["attributes"].text, "0x00000000");
}

TEST_F(ToolsDyxq, HoldMovesAQueuedJobToTheHoldQueueUntilReleased) {
  Init();
  const int a = Submit({File("a.ps", "a")});
  // Queue 2 is chosen so that the later release can tell "first normal queue" from "back where it
  // was"; with queue 1 both would look the same.
  const int b = Submit({File("b.ps", "b"), "--queue", "2"});
  const std::string jb = std::to_string(b);

  Result r = Dyxq({"hold", jb});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "job " + jb + " held: Queued in queue 3 (hold), rank 1\n");
  EXPECT_TRUE(QueueJobs(2).empty());
  EXPECT_EQ(QueueJobs(3), (std::vector<int64_t>{b}));
  // A plain hold invents no print time, so this job has no time at which it would leave the hold
  // queue by itself.
  EXPECT_EQ(JsonOf({"show", jb, "--json"})["print_time"].type, Json::Type::Null);

  // Released into the first normal queue, not the queue it came from.
  r = Dyxq({"release", jb});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{a, b}));
  EXPECT_TRUE(QueueJobs(3).empty());
}

TEST_F(ToolsDyxq, AHeldJobKeepsItsPrintTimeWhichArmsAgainAtTheNextStart) {
  Init();
  const int job = Submit({File("a.ps", "a")});
  const std::string j = std::to_string(job);
  // Read as Unix seconds this is in May 2033. The test needs a time still ahead, since one that
  // has come would not keep the job held.
  ASSERT_EQ(Dyxq({"set", j, "printtime", "2000000000"}).status, 0);
  const Result r = Dyxq({"hold", j});
  ASSERT_EQ(r.status, 0) << r.err;
  // The message is matched in two pieces, leaving whatever is printed between them unchecked; the
  // raw number in the second piece ties it to the time set above.
  EXPECT_NE(r.out.find("its print time "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(2000000000) releases it"), std::string::npos) << r.out;
  const Json show = JsonOf({"show", j, "--json"});
  EXPECT_EQ(show["queue_type"].text, "hold");
  EXPECT_EQ(show["print_time"].number, 2000000000);
  EXPECT_EQ(show["attributes"].text, "0x00000200");  // PrintTimeSet
  // The show command is itself the next start after hold, so the alert is expected to be armed by
  // the time it prints.
  EXPECT_EQ(show["alert_id"].type, Json::Type::Number);
}

// The jobs that hold and release refuse, each with one line, changing nothing.
TEST_F(ToolsDyxq, HoldAndReleaseRefuseJobsTheyCannotMove) {
  // Three kinds of job are set up: one in a normal queue, one in the hold queue and one in Limbo.
  // Hold is refused for the last two and release for the first and last, which gives the four
  // cases below.
  Init();
  const int queued = Submit({File("a.ps", "a")});
  const int held = Submit({File("b.ps", "b"), "--at", "+3600"});
  const int other = Submit({File("c.ps", "c")});
  // Job 9: a job that is not queued.
  ASSERT_EQ(Dyxq({"import", LimboDocument(other), "--job", "9"}).status, 0);

  const std::string q = std::to_string(queued), h = std::to_string(held);
  // Each case pairs a command line with the complete text of its one error line. The messages are
  // put together at run time because submit hands out the job numbers.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"hold", h}, "dyxq: job " + h + " is already held in queue 3 (hold)"},
      {{"hold", "9"}, "dyxq: job 9 is Limbo, not queued: only a job waiting to print can be held"},
      {{"release", q},
       "dyxq: job " + q +
           " is not held (Queued in queue 1 (normal), rank 1): only a job queued in "
           "a hold queue can be released"},
      {{"release", "9"},
       "dyxq: job 9 is not held (Limbo, queue 1): only a job queued in a hold queue can be "
       "released"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Result r = Dyxq(c.args);
    EXPECT_EQ(r.status, 1);
    // Comparing the whole list of lines, not searching in it, also fails when a refusal prints
    // anything extra on stderr.
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{c.message});
  }
  // Checked after all four refusals, so a job moved by any one of them shows up here. The third
  // job is still in queue 1 because import made job 9 from its document and left the original
  // queued.
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{queued, other}));
  EXPECT_EQ(QueueJobs(3), (std::vector<int64_t>{held}));
  EXPECT_EQ(JsonOf({"show", "9", "--json"})["state"].text, "Limbo");
}

TEST_F(ToolsDyxq, SubmitAtATimeThatHasComeQueuesTheJobAtOnce) {
  Init();
  // One absolute and one relative time. "+0" is the boundary: a time equal to now already counts
  // as come.
  for (const std::string &time : {std::string("1000"), std::string("+0")}) {
    SCOPED_TRACE(time);
    const Result r = Dyxq({"submit", File("a.ps", "a"), "--at", time});
    ASSERT_EQ(r.status, 0) << r.err;
    // The job number is the second word of "job N queued ...". The "?" avoids indexing past the
    // end when the output is shorter, and the checks below then fail with the output shown.
    const std::string job = Words(r.out).size() > 1 ? Words(r.out)[1] : "?";
    EXPECT_NE(r.out.find("job " + job + " queued in queue 1 (normal)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("held until"), std::string::npos) << r.out;
    const std::vector<std::string> err = Lines(r.err);
    // Has to be an ASSERT, since the next lines index err[0].
    ASSERT_EQ(err.size(), 1u) << r.err;
    // rfind with position 0 tests for a prefix. The time itself lies between the two checked
    // pieces and is not compared, as it differs for "+0" on each run.
    EXPECT_EQ(err[0].rfind("dyxq: warning: print time ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(" is past: job " + job + " queued at once"), std::string::npos) << err[0];
    const Json show = JsonOf({"show", job, "--json"});
    EXPECT_EQ(show["queue"].number, 1);
    EXPECT_EQ(show["state"].text, "Queued");
    EXPECT_EQ(show["attributes"].text, "0x00000000");
    EXPECT_EQ(show["print_time"].type, Json::Type::Null);
    EXPECT_EQ(show["alert_id"].type, Json::Type::Null);
  }
  EXPECT_TRUE(QueueJobs(3).empty());
  // One job from each pass of the loop, both still queued.
  EXPECT_EQ(QueueJobs(1).size(), 2u);

  // A named queue must still be a hold queue, whatever the time.
  const Result wrong = Dyxq({"submit", File("b.ps", "b"), "--at", "1000", "--queue", "2"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(Lines(wrong.err),
            std::vector<std::string>{"dyxq: --at needs a hold queue; queue 2 (normal) is not one"});
}

}  // namespace
