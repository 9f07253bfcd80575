// A job that dyxd has acknowledged is kept whatever moment dyxd is killed
// after it, and a printed job is printed once: a kill at any step of a print
// leaves one output of it and the job in the printed queue.
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dyxd_fixture.h"

namespace {

namespace fs = std::filesystem;

using dyxtest::Client;
using dyxtest::Json;
using dyxtest::LpdFile;
using dyxtest::ReadFile;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

// Kills per protocol: a few in every run, more with DYX_ACK_KILLS (dev.sh soak).
int KillsPerProtocol() {
  const char *v = std::getenv("DYX_ACK_KILLS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 12;
}

class ServerDurable : public ServerTest {
 protected:
  // The printed queue keeps every job of the test: no number is reused, so
  // no output file is written over by a later job of the same number.
  void InitKeepingPrinted() {
    Init();
    const fs::path dict = fs::path(root_) / "scsi0/dev0/dicts/KW9_SYSTEM.dict";
    const std::string text = std::regex_replace(ReadFile(dict), std::regex("MAXPRINTED\t10\n"),
                                                "MAXPRINTED\t1000\n");
    std::ofstream(dict, std::ios::trunc) << text;
  }

  // How many output files hold exactly `bytes`.
  int Outputs(const std::string &bytes) {
    int n = 0;
    for (const fs::path &f : Printed()) n += ReadFile(f) == bytes ? 1 : 0;
    return n;
  }

  // A raw job whose acknowledgement is the server's orderly close; true
  // when it came (a reset or silence is no acknowledgement).
  bool SendRawAcknowledged(const std::string &bytes) {
    Client c(rawPort_);
    if (!c.Ok() || !c.Send(bytes)) return false;
    c.EndSending();
    return c.EndedInOrder(20000);
  }

  // Waits for dyxd to end by itself (a crash point), its status.
  int AwaitEnd() { return Reap(30); }

  size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(ServerDurable, AKillRightAfterEachAcknowledgementKeepsTheJobAndPrintsItOnce) {
  umask(022);  // the usual one, which leaves files readable by all unless dyxd says otherwise
  InitKeepingPrinted();
  std::vector<std::string> acknowledged;
  const int kills = 2 * KillsPerProtocol();
  for (int i = 0; i < kills; ++i) {
    StartDyxd();
    const bool lpd = i % 2 == 1;
    const std::string payload = "job " + std::to_string(i) + (lpd ? " over LPD" : " over raw") +
                                "\n" + std::string(static_cast<size_t>(100 + i * 37), 'x') + "\n";
    if (lpd) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", i % 1000);
      const std::string data = std::string("dfA") + number + "client";
      const LpdFile control{std::string("cfA") + number + "client",
                            "Hclient\nPalice\nJkill " + std::to_string(i) + "\nl" + data + "\n"};
      ASSERT_EQ(SendLpdJob("lp", control, {{data, payload}}), "") << Log();
    } else {
      ASSERT_TRUE(SendRawAcknowledged(payload)) << Log();
    }
    Kill();  // the moment the sender has heard yes
    acknowledged.push_back(payload);
  }
  StartDyxd();
  const auto allOnce = [&] {
    for (const std::string &p : acknowledged)
      if (Outputs(p) != 1) return false;
    return true;
  };
  EXPECT_TRUE(WaitUntil(allOnce, 60)) << AllLogs();
  for (size_t i = 0; i < acknowledged.size(); ++i)
    EXPECT_EQ(Outputs(acknowledged[i]), 1) << "job " << i << " printed that many times";
  // Print data is the owner's alone in the output folder too, whatever the umask.
  for (const fs::path &f : Printed())
    EXPECT_EQ(fs::status(f).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none)
        << f;
  EXPECT_EQ(Stop(), 0);
}

// A refused raw job is not ended in order: the sender must not take it as kept.
TEST_F(ServerDurable, ARefusedRawJobIsResetNotClosedInOrder) {
  Init();
  StartDyxd({"--reserve", "2000000000"});  // no disk has that much free beyond it
  Client c(rawPort_);
  ASSERT_TRUE(c.Ok());
  c.Send("data that cannot be kept\n");
  c.EndSending();
  EXPECT_FALSE(c.EndedInOrder(20000)) << Log();
  EXPECT_TRUE(StoreJobs().empty());
}

struct PrintStep {
  const char *step;
  bool printsAgain;  // the output had not landed: a second print is its only one
};

class ServerPrintSteps : public ServerDurable, public ::testing::WithParamInterface<PrintStep> {};

// A job held, then released (the release is the change that a late flush
// used to lose), is killed at one step of its print; after the restart it
// is in the printed queue with one output, printed again only when its
// output had not landed.
TEST_P(ServerPrintSteps, AKillAtTheStepLeavesTheJobPrintedOnce) {
  Init();
  StartDyxd({"--raw-queue", "3"});  // the hold queue
  const std::string payload = std::string("held then released at ") + GetParam().step + "\n";
  ASSERT_TRUE(SendRawAcknowledged(payload)) << Log();
  const std::vector<Json> jobs = StoreJobs();
  ASSERT_EQ(jobs.size(), 1u);
  const int64_t job = jobs[0]["job"].number;
  EXPECT_EQ(Stop(), 0);

  setenv("DYXD_CRASH_AT", GetParam().step, 1);
  StartDyxd({"--raw-queue", "3"});
  unsetenv("DYXD_CRASH_AT");
  ASSERT_EQ(Dyxq({"release", std::to_string(job)}).status, 0) << Log();
  const int status = AwaitEnd();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "dyxd did not stop at "
                                                                  << GetParam().step << Log();

  StartDyxd({"--raw-queue", "3"});
  ASSERT_TRUE(WaitUntil([&] { return ShowJob(job)["queue"].number == 4; }, 30)) << AllLogs();
  EXPECT_EQ(Outputs(payload), 1);
  EXPECT_EQ(Printed().size(), 1u);
  EXPECT_EQ(Count(Log(), "printed:") > 0, GetParam().printsAgain) << Log();
  EXPECT_EQ(Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, ServerPrintSteps,
                         ::testing::Values(PrintStep{"print-written", true},
                                           PrintStep{"print-marked", false},
                                           PrintStep{"print-landed", false},
                                           PrintStep{"print-filed", false}),
                         [](const auto &info) {
                           std::string name = info.param.step;
                           for (char &c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
