// dyxq's printer switches (pause, resume, reject, accept) against a running
// dyxd: each changes dyxd's printer as the control socket's actions do, says
// when it was so already, and a root that no dyxd serves refuses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dyxd_fixture.h"
#include "json_reader.h"

namespace {

using dyxtest::Json;
using dyxtest::Result;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

class Switches : public ServerTest {
 public:
  // dyxd's printer as `dyxq status` shows it.
  Json Printer() {
    const Json status = JsonOf({"status", "--json"});
    return status.Has("printer") ? status["printer"] : Json{};
  }
  bool Accepting() { return Printer()["accepting"].boolean; }
  std::string State() { return Printer()["state"].text; }
};

TEST_F(Switches, EachSwitchChangesDyxdsPrinter) {
  StartDyxd();
  struct Step {
    const char *command;
    const char *says;  // in the command's answer
    const char *state;
    bool accepting;
  };
  const std::vector<Step> steps = {
      {"pause", "the printer is stopped", "stopped", true},
      {"pause", "already", "stopped", true},
      {"reject", "the printer is rejecting", "stopped", false},
      {"reject", "already", "stopped", false},
      {"resume", "the printer is printing", "idle", false},
      {"resume", "already", "idle", false},
      {"accept", "the printer is accepting", "idle", true},
      {"accept", "already", "idle", true},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.command);
    const Result r = Dyxq({s.command});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(s.says), std::string::npos) << r.out;
    EXPECT_EQ(State(), s.state);
    EXPECT_EQ(Accepting(), s.accepting);
  }
}

// Paused, a submitted job waits; resumed, it prints.
TEST_F(Switches, APausedPrinterPrintsOnceResumed) {
  StartDyxd();
  ASSERT_EQ(Dyxq({"pause"}).status, 0);
  const int job = Submit({File("a.txt", "plain text\n"), "--no-parse"});
  ASSERT_GE(job, 0);
  // Still there while the printer is stopped: the queue names it.
  EXPECT_EQ(StoreJobs().size(), 1u);
  EXPECT_TRUE(Printed().empty());
  ASSERT_EQ(Dyxq({"resume"}).status, 0);
  EXPECT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 30)) << Log();
}

// No dyxd: each switch is refused at once with the reason, and the root is
// left as it was.
TEST_F(Switches, ARootWithoutDyxdRefusesThem) {
  Init();
  for (const char *command : {"pause", "resume", "reject", "accept"}) {
    SCOPED_TRACE(command);
    const Result r = Dyxq({command});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no dyxd serves this root"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Dyxq({"pause", "now"}).status, 2);  // no operands
}

}  // namespace
