// dyxd stopped in the middle of a print: by SIGKILL the next start prints
// the job again from the head of its queue; by SIGTERM the job goes back to
// the head of its queue at once. No job is lost and none prints twice once
// its print has finished.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dyxd_fixture.h"

namespace {

namespace fs = std::filesystem;

using dyxtest::Json;
using dyxtest::ReadFile;
using dyxtest::Result;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ServerRestart : public ServerTest {
 protected:
  std::string State(int64_t job) {
    const Result r = Dyxq({"show", std::to_string(job), "--json"});
    const std::optional<Json> doc = dyxtest::ParseJson(r.out);
    return doc && doc->Has("state") ? (*doc)["state"].text : "";
  }
};

TEST_F(ServerRestart, KilledWhilePrintingThePrintIsDoneOnceAfterTheRestart) {
  // Three jobs; the pace keeps each in its print long enough to kill dyxd there.
  StartDyxd({"--pace", "0.2"});  // 2.5 s in the rip, 2.5 s in the print
  const std::vector<std::string> data = {"first job\n", "second job\n", "third job\n"};
  for (const std::string &d : data) SendRaw(d);
  ASSERT_TRUE(WaitUntil([&] { return StoreJobs().size() == 3; }, 10));
  // The first job is printed; the second is killed in its print.
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 20)) << Log();
  ASSERT_TRUE(WaitUntil([&] { return State(1) == "Printing"; }, 20)) << Log();
  Kill();
  // dyxd is gone: dyxq works on the root itself, past the socket it left.
  const Result list = Dyxq({"list", "--queue", "1", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\"job\": 2"), std::string::npos) << list.out;

  StartDyxd({"--pace", "0"});
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 3; }, 20)) << Log();
  for (const std::string &d : data) {
    bool found = false;
    for (const fs::path &f : Printed()) found = found || ReadFile(f) == d;
    EXPECT_TRUE(found) << d;
  }
  // The output lands first, then the job moves to the printed queue.
  ASSERT_TRUE(WaitUntil([&] { return State(2) == "Queued"; }, 10)) << Log();
  EXPECT_EQ(Stop(), 0);
  const std::string logs = AllLogs();
  for (int job = 0; job < 3; ++job)
    EXPECT_EQ(Count(logs, "job " + std::to_string(job) + " (Unknown) printed:"), 1u) << logs;
  // No partial print is left beside the finished ones.
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(OutDir(), ec))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  // dyxq reads the root itself now.
  const Json printed = JsonOf({"list", "--queue", "4", "--json"});
  EXPECT_EQ(printed["queues"][0]["jobs"].items.size(), 3u);
}

TEST_F(ServerRestart, SigtermPutsTheJobInPrintBackAtTheHeadOfItsQueue) {
  StartDyxd({"--pace", "0.1"});  // five seconds in each stage
  SendRaw("stopped in its print\n");
  SendRaw("behind it\n");
  ASSERT_TRUE(WaitUntil([&] { return State(0) == "Ripping"; }, 10)) << Log();
  EXPECT_EQ(Stop(), 0);
  EXPECT_NE(Log().find("back at the head of queue 1"), std::string::npos) << Log();
  // dyxd is gone and its socket with it: dyxq opens the root.
  EXPECT_FALSE(fs::exists(root_ + "/scsi0/spool/dyxd.sock"));
  const Json doc = JsonOf({"list", "--queue", "1", "--json"});
  ASSERT_EQ(doc["queues"][0]["jobs"].items.size(), 2u);
  EXPECT_EQ(doc["queues"][0]["jobs"][0]["job"].number, 0);
  EXPECT_EQ(doc["queues"][0]["jobs"][1]["job"].number, 1);
  EXPECT_TRUE(Printed().empty());
}

TEST_F(ServerRestart, OneDyxdPerRoot) {
  StartDyxd();
  const Result second =
      Spawn(DYXD_PATH, {"--root", root_, "--raw", "127.0.0.1:0", "--lpd", "127.0.0.1:0"});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("in use by process " + std::to_string(pid_)), std::string::npos)
      << second.err;
}

// A folder that holds something else than a root is not laid out anew.
TEST_F(ServerRestart, AnUninitialisedRootIsRefused) {
  dyxtest::WriteFile(root_ + "/unrelated", "someone's file\n");
  const Result r =
      Spawn(DYXD_PATH, {"--root", root_, "--raw", "off", "--lpd", "off", "--http", "off"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("root not initialised"), std::string::npos) << r.err;
}

}  // namespace
