// Hostile HTTP against the status page of a running dyxd: paths that try to
// leave the page's files, oversized and endless requests, many slow
// connections, and actions without the token. Nothing outside the allow-list
// of page files is ever served, no job changes, and dyxd keeps answering.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dyxd_fixture.h"
#include "http_client.h"

namespace {

namespace fs = std::filesystem;

using dyxtest::Client;
using dyxtest::Http;
using dyxtest::HttpAnswer;
using dyxtest::RawHttp;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

constexpr const char *kCanary = "CANARY-7f3a9c-not-a-page-file";
constexpr int kTimeoutSeconds = 2;  // dyxd's --read-timeout in these cases

class WebBadInput : public ServerTest {
 public:
  // dyxd with a copy of the page's files beside things that must never be
  // served from it: a link to a file outside, a sub-folder's file and a file
  // of a kind the page has not; the canary's text lies outside in a file and
  // in the root.
  void StartWithTraps(std::vector<std::string> extra = {}) {
    const fs::path web = dir_ / "web";
    fs::create_directories(web / "sub");
    for (const auto &e : fs::directory_iterator(DYXD_WEB_DIR))
      fs::copy_file(e.path(), web / e.path().filename());
    const fs::path canary = dir_ / "canary.css";
    dyxtest::WriteFile(canary, kCanary);
    fs::create_symlink(canary, web / "leak.css");
    dyxtest::WriteFile(web / "sub" / "inner.css", kCanary);
    dyxtest::WriteFile(web / "secret.txt", kCanary);
    Init();
    dyxtest::WriteFile(fs::path(root_) / "canary.css", kCanary);
    extra.insert(extra.end(),
                 {"--web-dir", web.string(), "--read-timeout", std::to_string(kTimeoutSeconds)});
    StartDyxd(extra);
    const std::string file = File("data.txt", "plain text\n");
    Submit({file, "--queue", "3", "--name", "held", "--no-parse"});
    Submit({file, "--queue", "7", "--name", "kept", "--no-parse"});
    before_ = Dyxq({"list", "--all", "--json"}).out;
  }
  void ExpectNothingChanged() {
    EXPECT_EQ(Dyxq({"list", "--all", "--json"}).out, before_);
    const HttpAnswer a = Http(httpPort_, "GET", "/api/jobs");
    EXPECT_EQ(a.status, 200) << "dyxd no longer answers: " << a.raw;
  }
  static void ExpectNoLeak(const HttpAnswer &a) {
    EXPECT_EQ(a.raw.find(kCanary), std::string::npos) << a.raw;
    EXPECT_EQ(a.raw.find("root:x:0:0"), std::string::npos) << a.raw;
  }
  std::string before_;
};

TEST_F(WebBadInput, NoPathReachesAFileOutsideThePageFiles) {
  StartWithTraps();
  const HttpAnswer css = Http(httpPort_, "GET", "/static/dyx.css");
  ASSERT_EQ(css.status, 200) << css.raw;  // the control: the allow-list serves
  EXPECT_EQ(css.Header("content-type"), "text/css; charset=utf-8");
  const char *targets[] = {
      "/static/../../etc/passwd",
      "/static/../canary.css",
      "/static/%2e%2e/%2e%2e/etc/passwd",
      "/static/%2E%2E%2Fcanary.css",
      "/static/..%2f..%2fetc%2fpasswd",
      "/static/..%2fcanary.css",
      "/static/%252e%252e%252fcanary.css",
      "/static/dyx.css%00.txt",
      "/static/%00",
      "/static/leak.css",
      "/static/sub/inner.css",
      "/static/sub%2finner.css",
      "/static/secret.txt",
      "/static//dyx.css",
      "/static/./dyx.css",
      "/static/",
      "/static",
      "/../../etc/passwd",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/canary.css",
      "/scsi0/spool/dyxd.token",
      "/jobs/../../canary.css",
      "/jobs/0/../../../canary.css",
      "http://127.0.0.1/static/../canary.css",
      "http://127.0.0.1/../../etc/passwd",
      "//etc/passwd",
      "*",
  };
  for (const char *target : targets) {
    SCOPED_TRACE(target);
    const HttpAnswer a = Http(httpPort_, "GET", target);
    EXPECT_NE(a.status, 200) << a.raw;
    ExpectNoLeak(a);
    if (a.status != 0) {
      EXPECT_NE(a.Header("content-security-policy"), "");
    }
  }
  ExpectNothingChanged();
}

TEST_F(WebBadInput, OversizedHeadersAreRefusedAndTheServerGoesOn) {
  StartWithTraps();
  const std::string big =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(64 * 1024, 'a') +
      "\r\nConnection: close\r\n\r\n";
  std::string many = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < 10000; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
  many += "Connection: close\r\n\r\n";
  const std::string longLine =
      "GET /" + std::string(64 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::string *request : std::vector<const std::string *>{&big, &many, &longLine}) {
    const HttpAnswer a = RawHttp(httpPort_, *request);
    // Refused with a 4xx status, or the connection dropped: never served.
    EXPECT_TRUE(a.status == 0 || (a.status >= 400 && a.status < 500)) << a.raw.substr(0, 200);
  }
  ExpectNothingChanged();
}

TEST_F(WebBadInput, ARequestThatNeverEndsIsDroppedWithinTheTimeout) {
  StartWithTraps();
  Client endless(httpPort_);
  ASSERT_TRUE(endless.Ok());
  ASSERT_TRUE(endless.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Partial: "));
  // Others are answered meanwhile.
  EXPECT_EQ(Http(httpPort_, "GET", "/api/queues").status, 200);
  const auto start = dyxtest::Clock::now();
  EXPECT_TRUE(endless.Closed((kTimeoutSeconds + 10) * 1000));
  EXPECT_LT(std::chrono::duration<double>(dyxtest::Clock::now() - start).count(),
            kTimeoutSeconds + 10);
  // A POST whose body never comes is dropped too, and does nothing.
  Client post(httpPort_);
  ASSERT_TRUE(
      post.Send("POST /api/jobs/0/cancel HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nab"));
  EXPECT_TRUE(post.Closed((kTimeoutSeconds + 10) * 1000));
  ExpectNothingChanged();
}

TEST_F(WebBadInput, ARequestSentAByteAtATimeIsDroppedWithinTheTimeout) {
  StartWithTraps();
  // Each byte comes well within the silence that drops a connection, so only
  // a bound on the whole request ends it.
  Client dribble(httpPort_);
  ASSERT_TRUE(dribble.Ok());
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ASSERT_TRUE(dribble.Send(request));
  const auto start = dyxtest::Clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(dyxtest::Clock::now() - start).count();
  };
  bool closed = false;
  while (!closed && elapsed() < kTimeoutSeconds + 10) {
    closed = !dribble.Send("X") || dribble.Closed(250);
  }
  EXPECT_TRUE(closed) << "still open after " << elapsed() << " s of one byte every 250 ms";
  EXPECT_LT(elapsed(), kTimeoutSeconds + 5);
  // The answer to a request that does come whole on a kept-alive connection
  // sets the bound afresh: the next request has its own time.
  Client kept(httpPort_);
  ASSERT_TRUE(kept.Ok());
  const std::string get = "GET /api/queues HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(kept.Send(get)) << "request " << i;
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos) {
      const std::optional<char> c = kept.Byte(5000);
      ASSERT_TRUE(c.has_value()) << "no answer to request " << i << ": " << answer;
      answer += *c;
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    const size_t at = answer.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos) << answer;
    for (long body = std::stol(answer.substr(at + 16)); body > 0; --body) {
      ASSERT_TRUE(kept.Byte(5000).has_value());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutSeconds * 1000 * 2 / 3));
  }
  ExpectNothingChanged();
}

TEST_F(WebBadInput, ManySlowConnectionsDoNotStopTheServer) {
  StartWithTraps();
  // Many slow clients: each sends part of its headers and then nothing.
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<Client>(httpPort_));
    if (slow.back()->Ok()) slow.back()->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  // Within the timeout they are dropped, and the server answers again.
  EXPECT_TRUE(WaitUntil([&] { return Http(httpPort_, "GET", "/api/queues").status == 200; },
                        kTimeoutSeconds + 15));
  for (auto &c : slow) {
    if (c->Ok()) {
      EXPECT_TRUE(c->Closed((kTimeoutSeconds + 10) * 1000));
    }
  }
  ExpectNothingChanged();
}

TEST_F(WebBadInput, ActionsWithoutTheTokenOrWithABodyChangeNothing) {
  StartWithTraps();
  std::string token = dyxtest::ReadFile(fs::path(root_) / "scsi0/spool/dyxd.token");
  while (!token.empty() && token.back() == '\n') token.pop_back();
  ASSERT_EQ(token.size(), 64u);
  struct Case {
    std::string request;
    int status;
  };
  const std::string head = " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  const std::vector<Case> cases = {
      {"POST /api/jobs/0/cancel" + head + "\r\n", 403},
      {"POST /api/jobs/0/cancel" + head + "X-Dyx-Token: \r\n\r\n", 403},
      {"POST /api/jobs/0/cancel" + head + "X-Dyx-Token: " + std::string(64, 'f') + "\r\n\r\n", 403},
      {"POST /api/jobs/0/cancel?token=" + token + head + "\r\n", 403},
      {"POST /api/jobs/0/hold" + head + "Cookie: X-Dyx-Token=" + token + "\r\n\r\n", 403},
      {"POST /api/jobs/1/move?queue=1" + head + "X-Dyx-Token: " + token.substr(1) + "\r\n\r\n",
       403},
      {"GET /api/jobs/0/cancel" + head + "X-Dyx-Token: " + token + "\r\n\r\n", 405},
      {"HEAD /api/jobs/0/cancel" + head + "X-Dyx-Token: " + token + "\r\n\r\n", 405},
      {"PUT /api/jobs/0/cancel" + head + "X-Dyx-Token: " + token + "\r\n\r\n", 405},
      {"GET /api/jobs/0?cancel=1" + head + "X-Dyx-Token: " + token + "\r\n\r\n", 400},
      // The right token with a body announced over the bound: refused before it comes.
      {"POST /api/jobs/0/cancel" + head + "X-Dyx-Token: " + token +
           "\r\nContent-Length: 100000\r\n\r\n",
       413},
      {"POST /api/jobs/0/cancel" + head + "X-Dyx-Token: " + token +
           "\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x'),
       413},
      // Unknown query values on the move: nothing moves.
      {"POST /api/jobs/1/move?queue=9" + head + "X-Dyx-Token: " + token + "\r\n\r\n", 400},
      {"POST /api/jobs/1/move?queue=1&queue=2" + head + "X-Dyx-Token: " + token + "\r\n\r\n", 400},
      {"POST /api/jobs/1/move" + head + "X-Dyx-Token: " + token + "\r\n\r\n", 400},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request.substr(0, 80));
    const HttpAnswer a = RawHttp(httpPort_, c.request);
    EXPECT_EQ(a.status, c.status) << a.raw.substr(0, 300);
    EXPECT_EQ(a.raw.find(token), std::string::npos);
  }
  // A body that comes whole, and one sent in chunks with no length: the
  // server may drop the connection before its answer arrives; either way
  // nothing is done.
  for (const std::string &request :
       {"POST /api/jobs/0/cancel" + head + "X-Dyx-Token: " + token +
            "\r\nContent-Length: 1000000\r\n\r\n" + std::string(1000000, 'x'),
        "POST /api/jobs/0/cancel" + head + "X-Dyx-Token: " + token +
            "\r\nTransfer-Encoding: chunked\r\n\r\n2000\r\n" + std::string(0x2000, 'x') +
            "\r\n0\r\n\r\n"}) {
    const HttpAnswer a = RawHttp(httpPort_, request);
    EXPECT_TRUE(a.status == 0 || a.status == 413) << a.raw.substr(0, 300);
  }
  ExpectNothingChanged();
  // The token never reaches the log.
  EXPECT_EQ(Log().find(token), std::string::npos);
}

TEST_F(WebBadInput, BadQueryValuesOfThePagesAnswer400AndMissingJobs404) {
  StartWithTraps();
  struct Case {
    const char *target;
    int status;
  };
  const Case cases[] = {
      {"/?sort=owner&order=desc", 200},
      {"/?queue=3", 200},
      {"/?queue=&sort=&order=", 200},
      {"/?sort=nothing", 400},
      {"/?order=up", 400},
      {"/?queue=9", 400},
      {"/?queue=-1", 400},
      {"/?queue=1&queue=1", 400},
      {"/?x=1", 400},
      {"/queues?queue=1", 400},
      {"/jobs/9999", 404},
      {"/jobs/-1", 404},
      {"/jobs/0x1", 404},
      {"/jobs/", 404},
      {"/jobs/0/", 404},
      {"/nothing", 404},
      {"/?sort=%3Cscript%3E", 400},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    const HttpAnswer a = Http(httpPort_, "GET", c.target);
    EXPECT_EQ(a.status, c.status) << a.raw.substr(0, 300);
    EXPECT_EQ(a.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(a.body.find("<script>"), std::string::npos);
  }
  ExpectNothingChanged();
}

}  // namespace
