// dyxd shared fairly and trusted only as far as a client can prove: each
// receiver's own budget and each peer's share of it, connections past the
// budget left waiting instead of closed, slow HTTP clients held to their
// deadline while others are answered, LPD removals only from reserved ports,
// the status page only under its own host names, and every text that LPD and
// dyxq print made fit for a terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dyxd_fixture.h"
#include "http_client.h"

namespace {

using dyxtest::Client;
using dyxtest::Http;
using dyxtest::HttpAnswer;
using dyxtest::LpdFile;
using dyxtest::RawHttp;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

class Sharing : public ServerTest {
 public:
  // A held LPD job of `user`; its number.
  int64_t HeldJobOf(const std::string &user, const std::string &tag) {
    const size_t before = StoreJobs().size();
    EXPECT_EQ(SendLpdJob("held", {"cfA" + tag + "h", "Hh\nP" + user + "\nN" + user + ".ps\nfdfA" + tag + "h\n"},
                         {{"dfA" + tag + "h", user + " data"}}),
              "");
    EXPECT_TRUE(WaitUntil([&] { return StoreJobs().size() == before + 1; }, 10)) << Log();
    const std::vector<dyxtest::Json> jobs = StoreJobs();
    return jobs.empty() ? -1 : jobs.back()["job"].number;
  }
  // Jobs queued so far (a connection in progress holds a job too, not yet queued).
  size_t Queued() {
    size_t n = 0;
    const std::string log = Log();
    for (size_t at = log.find(" queued in queue "); at != std::string::npos;
         at = log.find(" queued in queue ", at + 1))
      ++n;
    return n;
  }
  bool Exists(int64_t job) { return Dyxq({"show", std::to_string(job), "--json"}).status == 0; }
  // `count` connections from 127.0.0.1, each one open (a test asserts on them).
  static std::vector<std::unique_ptr<Client>> Connections(uint16_t port, int count) {
    std::vector<std::unique_ptr<Client>> all;
    for (int i = 0; i < count; ++i) {
      all.push_back(std::make_unique<Client>(port));
      EXPECT_TRUE(all.back()->Ok());
    }
    return all;
  }
  // Sends a raw job from `source` and ends the connection.
  void SendRawFrom(const char *source, const std::string &bytes) {
    Client c(rawPort_, "127.0.0.1", source);
    ASSERT_TRUE(c.Ok());
    ASSERT_TRUE(c.Send(bytes));
    c.EndSending();
    EXPECT_TRUE(c.Closed(20000));
  }
};

// Any local user can bind an unreserved port and name any agent: only a
// client on a reserved port (root's) is believed.
TEST_F(Sharing, LpdRemovalsAreTakenOnlyFromAReservedPort) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to bind a reserved port";
  StartDyxd({"--lpd-queue", "held=3"});
  const int64_t alice = HeldJobOf("alice", "001");
  for (const std::string &agent : {std::string("alice"), std::string("root")}) {
    SCOPED_TRACE(agent);
    const std::string answer = LpdAsk("\x05held " + agent + " " + std::to_string(alice) + "\n");
    EXPECT_NE(answer.find("Permission denied"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("dequeued"), std::string::npos) << answer;
    EXPECT_TRUE(Exists(alice));
  }
  EXPECT_NE(LpdAsk("\x05held -all\n").find("Permission denied"), std::string::npos);
  EXPECT_TRUE(Exists(alice));
  EXPECT_NE(Log().find("refused: not from a reserved port"), std::string::npos) << Log();
  // From a reserved port the owner's rule holds as before.
  EXPECT_NE(LpdAskFromReservedPort("\x05held bob " + std::to_string(alice) + "\n")
                .find("Permission denied"),
            std::string::npos);
  EXPECT_TRUE(Exists(alice));
  const std::string removed =
      LpdAskFromReservedPort("\x05held alice " + std::to_string(alice) + "\n");
  EXPECT_NE(removed.find("dequeued"), std::string::npos) << removed;
  EXPECT_FALSE(Exists(alice));
  // A removal is a cancel like any front end's, logged with who asked.
  EXPECT_NE(Log().find("action: cancel job " + std::to_string(alice) + " by lpd 127.0.0.1 alice"),
            std::string::npos)
      << Log();
}

TEST_F(Sharing, AnyPortIsTakenOnlyWhenTheOperatorSaysSo) {
  StartDyxd({"--lpd-queue", "held=3", "--lpd-remove-any-port"});
  const int64_t alice = HeldJobOf("alice", "001");
  EXPECT_NE(LpdAsk("\x05held bob " + std::to_string(alice) + "\n").find("Permission denied"),
            std::string::npos);
  EXPECT_TRUE(Exists(alice));
  const std::string answer = LpdAsk("\x05held alice " + std::to_string(alice) + "\n");
  EXPECT_NE(answer.find("dequeued"), std::string::npos) << answer;
  EXPECT_FALSE(Exists(alice));
}

// One address holding many idle connections neither shuts out another
// address on the same receiver nor the other receiver; its own connections
// past its share wait their turn and are served as its earlier ones end.
TEST_F(Sharing, OnePeerHoldingManyConnectionsShutsOutNoOther) {
  StartDyxd({"--max-connections", "8", "--raw-queue", "3", "--lpd-queue", "held=3"});
  std::vector<std::unique_ptr<Client>> hog = Connections(rawPort_, 10);
  SendRawFrom("127.0.0.2", "from another address");
  EXPECT_EQ(SendLpdJob("held", {"cfA001h", "Hh\nPbob\nfdfA001h\n"}, {{"dfA001h", "lpd data"}}),
            "");
  EXPECT_TRUE(WaitUntil([&] { return Queued() == 2; }, 20)) << Log();
  // Each of the hog's connections, served or waiting, becomes its job.
  for (size_t i = 0; i < hog.size(); ++i) {
    ASSERT_TRUE(hog[i]->Send("hog job " + std::to_string(i)));
    hog[i]->EndSending();
  }
  for (auto &c : hog) EXPECT_TRUE(c->Closed(30000));
  EXPECT_TRUE(WaitUntil([&] { return Queued() == 12; }, 20)) << Log();
  EXPECT_EQ(StoreJobs().size(), 12u);
  EXPECT_EQ(Log().find("refused"), std::string::npos) << Log();
}

// A burst from one address past its share waits its turn, up to 16 times the
// budget; only what comes past that is closed, and other addresses are served
// all along.
TEST_F(Sharing, ABurstFromOneAddressWaitsItsTurnAndOnlyItsExcessIsClosed) {
  StartDyxd({"--max-connections", "4", "--raw-queue", "3"});  // a share of 1, 64 may wait
  std::vector<std::unique_ptr<Client>> first = Connections(rawPort_, 1);
  std::vector<std::unique_ptr<Client>> burst = Connections(rawPort_, 64);
  for (size_t i = 0; i < burst.size(); ++i) {
    ASSERT_TRUE(burst[i]->Send("burst job " + std::to_string(i)));
    burst[i]->EndSending();
  }
  std::vector<std::unique_ptr<Client>> excess = Connections(rawPort_, 3);
  for (auto &c : excess) EXPECT_TRUE(c->Closed(20000));
  SendRawFrom("127.0.0.2", "from another address");
  EXPECT_TRUE(WaitUntil([&] { return Queued() == 1; }, 20)) << Log();
  first.clear();
  for (auto &c : burst) EXPECT_TRUE(c->Closed(30000));
  EXPECT_TRUE(WaitUntil([&] { return Queued() == 65; }, 30)) << Log();
  size_t refused = 0;
  const std::string log = Log();
  for (size_t at = log.find(": refused, "); at != std::string::npos;
       at = log.find(": refused, ", at + 1))
    ++refused;
  EXPECT_EQ(refused, 3u) << log;
}

// At its budget a receiver stops accepting: a one-shot client that sends its
// job and waits is served once a slot comes free, never accepted and closed.
TEST_F(Sharing, ConnectionsPastTheBudgetWaitForASlot) {
  StartDyxd({"--max-connections", "2", "--max-peer-connections", "2", "--raw-queue", "3"});
  std::vector<std::unique_ptr<Client>> idle = Connections(rawPort_, 2);
  // The listen queue hands connections over in order: the idle two hold the slots.
  std::vector<std::unique_ptr<Client>> late;
  for (int i = 0; i < 3; ++i) {
    late.push_back(std::make_unique<Client>(rawPort_));
    ASSERT_TRUE(late.back()->Ok());
    ASSERT_TRUE(late.back()->Send("late job " + std::to_string(i)));
    late.back()->EndSending();
  }
  idle.clear();  // the slots come free
  for (auto &c : late) EXPECT_TRUE(c->Closed(30000));
  EXPECT_TRUE(WaitUntil([&] { return Queued() == 3; }, 20)) << Log();
  EXPECT_EQ(StoreJobs().size(), 3u);
  EXPECT_EQ(Log().find("refused"), std::string::npos) << Log();
}

// 100 clients that send a byte now and then do not keep others waiting, and
// each is dropped at its own deadline, counted from when it connected.
TEST_F(Sharing, SlowHttpClientsDoNotKeepOthersWaiting) {
  constexpr int kDeadline = 8;  // --read-timeout
  StartDyxd({"--read-timeout", std::to_string(kDeadline)});
  const auto opened = dyxtest::Clock::now();
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<Client>(httpPort_));
    ASSERT_TRUE(slow.back()->Ok());
    ASSERT_TRUE(slow.back()->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  }
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    while (!done) {
      for (auto &c : slow) c->Send("a");  // fails quietly once dropped
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  const HttpAnswer answer = Http(httpPort_, "GET", "/api/queues");
  // Answered while every slow client is still held, not once some were dropped.
  int dropped = 0;
  for (auto &c : slow) dropped += c->Closed(0) ? 1 : 0;
  EXPECT_EQ(answer.status, 200) << answer.raw;
  EXPECT_EQ(dropped, 0) << "the answer came only after slow clients were dropped";
  for (auto &c : slow) EXPECT_TRUE(c->Closed((kDeadline + 10) * 1000));
  const double took = std::chrono::duration<double>(dyxtest::Clock::now() - opened).count();
  done = true;
  dribble.join();
  // Every one within its deadline of its connecting (and a margin for a busy
  // machine), none held past it waiting to be accepted.
  EXPECT_LT(took, 2 * kDeadline - 1) << Log();
}

// A page of another site that a resolver points at this address must not read
// it: only our own host names are answered.
TEST_F(Sharing, OnlyOurOwnHostNamesAreAnswered) {
  StartDyxd({"--http-host", "printer.lan"});
  const std::string port = std::to_string(httpPort_);
  struct Case {
    std::string host;
    int status;
  };
  for (const Case &c : {Case{"127.0.0.1:" + port, 200}, Case{"127.0.0.1", 200},
                        Case{"localhost:" + port, 200}, Case{"LOCALHOST", 200},
                        Case{"127.0.0.5:" + port, 200}, Case{"[::1]:" + port, 200},
                        Case{"printer.lan:" + port, 200}, Case{"Printer.LAN", 200},
                        Case{"evil.example", 421}, Case{"evil.example:" + port, 421},
                        Case{"localhost.evil.example", 421}, Case{"127.0.0.1.evil.example", 421},
                        Case{"printer.lan.evil.example", 421}, Case{"[::2]", 421},
                        Case{"", 421}}) {
    SCOPED_TRACE("Host: " + c.host);
    const HttpAnswer a = RawHttp(httpPort_, "GET /api/jobs HTTP/1.1\r\nHost: " + c.host +
                                                "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.status, c.status) << a.raw;
    if (c.status != 421) continue;
    EXPECT_EQ(a.body.find("\"queues\""), std::string::npos) << a.body;
    EXPECT_NE(a.Header("content-security-policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(a.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(a.Header("cache-control"), "no-store");
  }
  // No browser leaves Host out; a tool that does names no host.
  EXPECT_EQ(RawHttp(httpPort_, "GET /api/jobs HTTP/1.0\r\n\r\n").status, 200);
}

// The owner, name and files of a job come from the network: what lpq and dyxq
// print of them holds no control character for the terminal to act on.
TEST_F(Sharing, QueueStateAndDyxqShowNoControlCharacters) {
  StartDyxd({"--lpd-queue", "held=3"});
  EXPECT_EQ(SendLpdJob("held",
                       {"cfA001h", "Hev\x1b]0;x\x07\nPev\x1b[2Jil\rroot\nJname\xc2\x9b" "31m\x1b[1m\n"
                                   "Ndoc\x08\x08\x08.ps\nfdfA001h\n"},
                       {{"dfA001h", "data"}}),
            "");
  ASSERT_TRUE(WaitUntil([&] { return StoreJobs().size() == 1; }, 10)) << Log();
  const auto clean = [](const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
      if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
          static_cast<unsigned char>(text[i + 1]) <= 0x9f)
        return false;
    }
    return true;
  };
  for (const std::string &request : {std::string("\x03held\n"), std::string("\x04held\n")}) {
    const std::string answer = LpdAsk(request);
    EXPECT_NE(answer.find("ev?[2Jil?r"), std::string::npos) << answer;
    EXPECT_TRUE(clean(answer)) << answer;
  }
  const std::string removal = LpdAsk("\x05no\x1b[2Jsuch x 0\n");
  EXPECT_TRUE(clean(removal)) << removal;
  for (const std::vector<std::string> &args : {std::vector<std::string>{"list"},
                                               {"list", "--all"}, {"show", "0"}}) {
    const dyxtest::Result r = Dyxq(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(clean(r.out)) << r.out;
  }
  EXPECT_NE(Dyxq({"show", "0"}).out.find("name?31m"), std::string::npos);
}

// lpq -l lists every file of a job, each with its own size.
TEST_F(Sharing, LongQueueStateListsEachFile) {
  StartDyxd({"--lpd-queue", "held=3"});
  EXPECT_EQ(SendLpdJob("held", {"cfA001h", "Hh\nPbob\nNfirst.ps\nfdfA001h\nNsecond.ps\nfdfB001h\n"},
                       {{"dfA001h", std::string(10, 'a')}, {"dfB001h", std::string(25, 'b')}}),
            "");
  ASSERT_TRUE(WaitUntil([&] { return StoreJobs().size() == 1; }, 10)) << Log();
  const std::string answer = LpdAsk("\x04held\n");
  EXPECT_TRUE(dyxtest::HasLine(answer, {"first.ps", "10", "bytes"})) << answer;
  EXPECT_TRUE(dyxtest::HasLine(answer, {"file", "2", "25", "bytes"})) << answer;
}

}  // namespace
