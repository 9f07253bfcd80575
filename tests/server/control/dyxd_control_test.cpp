// dyxq on a root that dyxd serves goes through dyxd's control socket: the
// same commands, the same JSON objects, and the live pipeline in status.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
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

std::string SocketPath(const std::string &root) {
  return root + "/scsi0/spool/dyxd.sock";
}

// One request line to the control socket, and the answer line.
std::string Ask(const std::string &root, const std::string &line) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = SocketPath(root);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return "no connection";
  }
  const std::string bytes = line + "\n";
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  char c = 0;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 5000) == 1 && recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
  close(fd);
  return answer;
}

TEST_F(ServerTest, ControlSocketIsOwnerOnlyAndGoesWithDyxd) {
  StartDyxd();
  struct stat st {};
  ASSERT_EQ(lstat(SocketPath(root_).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  // A client that stays connected and silent does not hold up the stop
  // (dyxd's read timeout is a minute; Stop gives it 20 seconds).
  const int idle = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, SocketPath(root_).c_str(), SocketPath(root_).size() + 1);
  ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  EXPECT_EQ(Stop(), 0);
  close(idle);
  EXPECT_FALSE(fs::exists(SocketPath(root_)));
}

TEST_F(ServerTest, MalformedRequestsGetAnErrorAnswer) {
  StartDyxd();
  struct Case {
    const char *line;
    const char *error;
  };
  for (const Case &c : {Case{"not json", "malformed request"}, Case{"[1,2]", "malformed request"},
                        Case{R"({"action": 7})", "malformed request"},
                        Case{R"({"command": "list"})", "malformed request"},
                        Case{R"({"action": "demo"})", "dyxd does not do \"demo\""},
                        Case{R"({"action": "show", "job": "x"})", "malformed show request"},
                        Case{R"({"action": "hold"})", "malformed hold request"},
                        Case{R"({"action": "move", "job": 1, "queue": 1e99})",
                             "malformed move request"},
                        Case{R"({"action": "set", "job": 0, "field": "name", "value": 5})",
                             "malformed set request"},
                        Case{R"({"action": "submit", "files": "/etc/passwd"})",
                             "malformed submit request"},
                        Case{R"({"action": "hold", "job": -5})", "no such job -5"},
                        Case{R"({"action": "cancel", "job": 99999})", "no such job 99999"},
                        Case{R"({"action": "show", "job": 123})", "no such job 123"}}) {
    SCOPED_TRACE(c.line);
    const std::optional<Json> answer = dyxtest::ParseJson(Ask(root_, c.line));
    ASSERT_TRUE(answer);
    EXPECT_NE((*answer)["outcome"].text, "done");
    EXPECT_NE((*answer)["message"].text.find(c.error), std::string::npos)
        << (*answer)["message"].text;
  }
  // It still serves.
  EXPECT_EQ(Dyxq({"list"}).status, 0);
}

TEST_F(ServerTest, DyxqCommandsGoThroughDyxd) {
  StartDyxd();
  // Held jobs wait: the pipeline takes only what may print.
  const Result submitted =
      Dyxq({"submit", File("a.ps", "held data\n"), "--queue", "3", "--name", "memo"});
  ASSERT_EQ(submitted.status, 0) << submitted.err;
  EXPECT_NE(submitted.out.find("job 0 queued in queue 3 (hold) at rank 1"), std::string::npos)
      << submitted.out;
  EXPECT_NE(Log().find(" dyxd: action: submit job 0 by uid " + std::to_string(geteuid())),
            std::string::npos)
      << Log();
  EXPECT_EQ(ShowJob(0)["name"].text, "memo");

  const Result set = Dyxq({"set", "0", "cust1", "for accounts"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "job 0: cust1 set to \"for accounts\"\n");
  EXPECT_EQ(ShowJob(0)["cust1"].text, "for accounts");
  EXPECT_EQ(Dyxq({"set", "0", "mode", "fax"}).out, "job 0: mode set to 1 (fax)\n");

  // The root itself stays dyxd's: commands that need it fail at once.
  for (const char *command : {"clear", "export"}) {
    const Result r = Dyxq({command, "0", "x.xml"});
    EXPECT_EQ(r.status, command == std::string("clear") ? 2 : 1) << command;
  }
  const Result clear = Dyxq({"clear"});
  EXPECT_EQ(clear.status, 1);
  EXPECT_NE(clear.err.find("stop dyxd first"), std::string::npos) << clear.err;

  const Result released = Dyxq({"release", "0"});
  EXPECT_EQ(released.status, 0) << released.err;
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 10)) << Log();
  EXPECT_EQ(ReadFile(Printed()[0]), "held data\n");
  // Named by its title, the file's name: --name gave its owner.
  EXPECT_EQ(Printed()[0].filename(), "0-a.ps.prn");
  ASSERT_TRUE(WaitUntil([&] { return ShowJob(0)["queue"].number == 4; }, 10));

  // A printed job is not moved back to print over its own output: it is
  // reprinted, as a new job with its own output file.
  const Result moved = Dyxq({"move", "0", "2"});
  EXPECT_EQ(moved.status, 1);
  EXPECT_NE(moved.err.find("reprint it"), std::string::npos) << moved.err;
  const Result reprinted = Dyxq({"reprint", "0"});
  ASSERT_EQ(reprinted.status, 0) << reprinted.err;
  EXPECT_EQ(reprinted.out.rfind("job 1 reprints job 0: ", 0), 0u) << reprinted.out;
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 2; }, 10)) << Log();
  ASSERT_TRUE(WaitUntil([&] { return ShowJob(1)["queue"].number == 4; }, 10));
  for (const fs::path &out : Printed()) EXPECT_EQ(ReadFile(out), "held data\n") << out;
  EXPECT_EQ(ShowJob(0)["queue"].number, 4);
  EXPECT_EQ(Dyxq({"rm", "1"}).status, 0);

  const Result rm = Dyxq({"rm", "0", "55"});
  EXPECT_EQ(rm.status, 1);
  EXPECT_EQ(rm.out, "job 0 removed\n");
  EXPECT_NE(rm.err.find("no such job 55"), std::string::npos) << rm.err;
  EXPECT_TRUE(StoreJobs().empty());
}

TEST_F(ServerTest, JsonObjectsAreTheSameThroughDyxdAndOnTheRoot) {
  Init();
  Submit({File("a.ps", "one"), "--queue", "3", "--name", "caf\xe9"});
  StartDyxd();
  const std::string served = Dyxq({"list", "--json"}).out;
  const std::string shown = Dyxq({"show", "0", "--json"}).out;
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Dyxq({"list", "--json"}).out, served);
  EXPECT_EQ(Dyxq({"show", "0", "--json"}).out, shown);
  EXPECT_NE(served.find("caf\xc3\xa9"), std::string::npos) << served;
}

TEST_F(ServerTest, StatusWatchRefreshes) {
  StartDyxd();
  const std::string out = (dir_ / "watch.out").string();
  const pid_t watch =
      Launch({DYXQ_PATH, "--root", root_, "status", "--watch"}, out, (dir_ / "watch.err").string());
  ASSERT_GT(watch, 0);
  const auto frames = [&] {
    const std::string text = ReadFile(out);
    size_t n = 0;
    for (size_t at = text.find("jobs:"); at != std::string::npos; at = text.find("jobs:", at + 1))
      ++n;
    return n;
  };
  EXPECT_TRUE(WaitUntil([&] { return frames() >= 1; }, 10));
  SendRaw("printed between two frames\n");
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(out).find("jobs: 0") != std::string::npos; }, 10))
      << ReadFile(out);
  EXPECT_GE(frames(), 2u);
  kill(watch, SIGTERM);
  int status = 0;
  waitpid(watch, &status, 0);
  EXPECT_NE(ReadFile(out).find("the pipeline of dyxd"), std::string::npos);
}

// Through dyxd, a submission with a print time says what dyxq says on its own:
// the warning of a time that has come, the line of a time still to come.
TEST_F(ServerTest, SubmitWithAPrintTimeSaysWhatDyxqSaysOnItsOwn) {
  Init();
  const auto submit = [&](const std::string &time) {
    const Result r = Dyxq({"submit", File("a.ps", "a"), "--at", time});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> words = dyxtest::Words(r.out);
    const std::string job = words.size() > 1 ? words[1] : "?";
    std::string said = r.out + r.err;
    for (size_t at; (at = said.find("job " + job)) != std::string::npos;)
      said.replace(at, 4 + job.size(), "job J");
    // The ranks differ: the jobs of the first round are still there.
    return std::regex_replace(said, std::regex("at rank [0-9]+"), "at rank R");
  };
  const std::string pastAlone = submit("1000"), heldAlone = submit("2000000000");
  StartDyxd();
  const std::string pastServed = submit("1000"), heldServed = submit("2000000000");
  EXPECT_EQ(pastServed, pastAlone);
  EXPECT_NE(pastServed.find("dyxq: warning: print time "), std::string::npos) << pastServed;
  EXPECT_NE(pastServed.find(" is past: job J queued at once\n"), std::string::npos) << pastServed;
  EXPECT_EQ(heldServed, heldAlone);
  EXPECT_NE(heldServed.find("  held until "), std::string::npos) << heldServed;
  EXPECT_EQ(QueueJobs(3).size(), 2u);  // the held ones; the others printed
}

}  // namespace
