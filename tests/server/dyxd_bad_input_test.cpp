// Connections that stall, drop or send what is not a job leave no job and no
// spool file behind, and say why in one log line; dyxd goes on serving.
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dyxd_fixture.h"

namespace {

namespace fs = std::filesystem;

using dyxtest::Client;
using dyxtest::LpdFile;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

struct BadConnection {
  const char *name;
  std::function<void(ServerTest &, uint16_t raw, uint16_t lpd)> send;
  const char *logged;  // what the log line says
};

std::string Sub(char code, const std::string &count, const std::string &name) {
  return std::string(1, code) + count + " " + name + "\n";
}

// Sends an LPD job's start: the receive-job command and `rest`, then leaves
// the connection open (stalls) or closes it, as `close` says.
void LpdThen(uint16_t port, const std::string &rest, bool close, int waitMs = 0) {
  Client c(port);
  c.Send("\x02lp\n");
  c.Byte();
  c.Send(rest);
  if (waitMs > 0) c.Rest(waitMs);  // read what comes until the server ends it
  if (!close) c.Rest(4000);
}

const std::vector<BadConnection> &Cases() {
  static const std::vector<BadConnection> cases = {
      {"raw stalls",
       [](ServerTest &, uint16_t raw, uint16_t) {
         Client c(raw);
         c.Send("%!PS half a job");
         c.Rest(4000);  // silent until dyxd gives up
       },
       "read timed out; nothing kept"},
      {"lpd stalls in a data file",
       [](ServerTest &, uint16_t, uint16_t lpd) {
         LpdThen(lpd, Sub('\3', "1000", "dfA001h") + "only part", false);
       },
       "read timed out in data file dfA001h after 9 of 1000 bytes"},
      {"lpd drops in a data file",
       [](ServerTest &, uint16_t, uint16_t lpd) {
         LpdThen(lpd, Sub('\3', "1000", "dfA001h") + "only part", true, 300);
       },
       "the connection ended in data file dfA001h"},
      {"lpd drops between files",
       [](ServerTest &, uint16_t, uint16_t lpd) {
         LpdThen(lpd, Sub('\3', "4", "dfA001h") + std::string("data\0", 5), true, 300);
       },
       "the connection ended before the job was complete"},
      {"malformed control file",
       [](ServerTest &t, uint16_t, uint16_t) {
         t.SendLpdJob("lp", {"cfA001h", "Hh\nPp\n\x01junk\nfdfA001h\n"}, {{"dfA001h", "data"}});
       },
       "malformed control file: line 3 has no command letter"},
      {"control file printing a path outside the job",
       [](ServerTest &t, uint16_t, uint16_t) {
         t.SendLpdJob("lp", {"cfA001h", "Hh\nPp\nfdf../../../etc/passwd\n"}, {{"dfA001h", "data"}});
       },
       "prints \"df../../../etc/passwd\", which is not a data file of this job"},
      {"control file unlinking an absolute path",
       [](ServerTest &t, uint16_t, uint16_t) {
         t.SendLpdJob("lp", {"cfA001h", "Hh\nfdfA001h\nU/etc/passwd\n"}, {{"dfA001h", "data"}});
       },
       "names \"/etc/passwd\", which is not a data file of this job"},
      {"data file named as a path",
       [](ServerTest &, uint16_t, uint16_t lpd) {
         LpdThen(lpd, Sub('\3', "4", "df/../../x"), true, 300);
       },
       "bad data file name \"df/../../x\""},
      {"oversized subcommand line",
       [](ServerTest &, uint16_t, uint16_t lpd) {
         LpdThen(lpd, "\3" + std::string(5000, '9') + " dfA001h\n", true, 300);
       },
       "line too long in a subcommand"},
      {"oversized command line",
       [](ServerTest &, uint16_t, uint16_t lpd) {
         Client c(lpd);
         c.Send("\x03" + std::string(100000, 'q') + "\n");
         c.Rest(2000);
       },
       "no command: line too long"},
      {"control file too large",
       [](ServerTest &, uint16_t, uint16_t lpd) {
         LpdThen(lpd, Sub('\2', "9999999", "cfA001h"), true, 300);
       },
       "control file of 9999999 bytes"},
  };
  return cases;
}

class ServerBadInput : public ServerTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ServerBadInput, LeavesNoJobBehind) {
  const BadConnection &bad = Cases()[GetParam()];
  StartDyxd({"--read-timeout", "1"});
  bad.send(*this, rawPort_, lpdPort_);
  ASSERT_TRUE(WaitUntil([&] { return Log().find(bad.logged) != std::string::npos; }, 10))
      << "expected \"" << bad.logged << "\" in\n"
      << Log();
  EXPECT_TRUE(StoreJobs().empty());
  EXPECT_TRUE(SpoolFiles().empty());
  // dyxd goes on: a good job after it prints.
  SendRaw("after the bad one\n");
  EXPECT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 10)) << Log();
  EXPECT_EQ(Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Connections, ServerBadInput, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           std::string name = Cases()[info.param].name;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A job larger than the free space of the spool disk beyond the reserve is
// refused: by LPD before its data comes, by raw as soon as there is no room.
// (Other tests write to the same disk at the same time, so the sizes here
// are far from any free space the disk may have.)
TEST_F(ServerTest, JobsLargerThanTheFreeSpaceAreRefused) {
  StartDyxd({"--reserve", "0"});
  {
    Client c(lpdPort_);
    c.Send("\x02lp\n");
    ASSERT_EQ(c.Byte(), '\0');
    c.Send(Sub('\3', std::to_string(1LL << 50), "dfA001h"));  // a PiB announced
    const std::optional<char> answer = c.Byte();
    ASSERT_TRUE(answer);
    EXPECT_NE(*answer, '\0');
  }
  EXPECT_TRUE(
      WaitUntil([&] { return Log().find("larger than the free space") != std::string::npos; }, 10))
      << Log();
  EXPECT_TRUE(StoreJobs().empty());
  EXPECT_EQ(Stop(), 0);

  // A reserve beyond what the disk has: no job fits at all.
  struct statvfs fsInfo {};
  ASSERT_EQ(statvfs(root_.c_str(), &fsInfo), 0);
  const long long freeKb = static_cast<long long>(fsInfo.f_bavail) * fsInfo.f_frsize / 1024;
  StartDyxd({"--reserve", std::to_string(2 * freeKb + (1LL << 30))});
  {
    Client c(rawPort_);
    c.Send("a small job");
    c.EndSending();
    EXPECT_TRUE(c.Closed());
  }
  EXPECT_TRUE(WaitUntil(
      [&] { return Log().find("no free space beyond its reserve") != std::string::npos; }, 10))
      << Log();
  EXPECT_TRUE(StoreJobs().empty());
  EXPECT_TRUE(SpoolFiles().empty());
  // dyxq submit through dyxd keeps to the same reserve, and leaves nothing.
  const dyxtest::Result submitted = Dyxq({"submit", File("small.txt", "a small job\n")});
  EXPECT_EQ(submitted.status, 1);
  EXPECT_NE(submitted.err.find("free-space reserve"), std::string::npos) << submitted.err;
  EXPECT_NE(submitted.err.find("withdrawn"), std::string::npos) << submitted.err;
  EXPECT_TRUE(StoreJobs().empty());
  EXPECT_TRUE(SpoolFiles().empty());
}

}  // namespace
