// dyxd as it starts where it was built: its status page's files built in, a
// new root laid out on an empty folder, its options as given (queue names,
// pace), and what it tells of its queues.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "dyxd_fixture.h"
#include "http_client.h"
#include "json_reader.h"

namespace {

namespace fs = std::filesystem;

using dyxtest::Http;
using dyxtest::HttpAnswer;
using dyxtest::Json;
using dyxtest::ReadFile;
using dyxtest::Result;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

// Without a web folder dyxd serves the page's files of the tree it was built
// from, byte for byte; --web-dir still replaces them.
TEST_F(ServerTest, ServesThePageFilesBuiltIntoItAndAWebFolderReplacesThem) {
  StartDyxd();
  size_t served = 0;
  for (const auto &e : fs::directory_iterator(DYXD_WEB_DIR)) {
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    const HttpAnswer a = Http(httpPort_, "GET", "/static/" + name);
    EXPECT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body, ReadFile(e.path()));
    ++served;
  }
  EXPECT_EQ(served, 3u);
  EXPECT_NE(Http(httpPort_, "GET", "/").body.find("/static/dyx.css"), std::string::npos);
  EXPECT_EQ(Log().find("status page's files"), std::string::npos) << Log();
  ASSERT_EQ(Stop(), 0);

  const fs::path web = dir_ / "restyled";
  fs::create_directories(web);
  for (const auto &e : fs::directory_iterator(DYXD_WEB_DIR))
    fs::copy_file(e.path(), web / e.path().filename());
  dyxtest::WriteFile(web / "dyx.css", "body { color: teal; }\n");
  StartDyxd({"--web-dir", web.string()});
  EXPECT_EQ(Http(httpPort_, "GET", "/static/dyx.css").body, "body { color: teal; }\n");
  EXPECT_EQ(Http(httpPort_, "GET", "/static/dyx.js").body,
            ReadFile(fs::path(DYXD_WEB_DIR) / "dyx.js"));
}

// A missing or empty folder becomes a root as `dyxq init` makes it, said in
// one log line; a folder holding anything else is refused and left as it was.
TEST_F(ServerTest, LaysOutAMissingOrEmptyRootAndRefusesAnyOtherFolder) {
  const std::string expected = [&] {
    const std::string saved = root_;
    root_ = (dir_ / "by-init").string();
    Init();
    const std::string text = ReadFile(root_ + "/scsi0/dev0/dicts/KW9_SYSTEM.dict");
    root_ = saved;
    return text;
  }();
  ASSERT_FALSE(expected.empty());
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "empty folder" : "missing folder");
    root_ = (dir_ / (exists ? "empty" : "missing") / "root").string();
    if (exists) fs::create_directories(root_);
    StartDyxd({}, false);
    EXPECT_EQ(ReadFile(root_ + "/scsi0/dev0/dicts/KW9_SYSTEM.dict"), expected);
    EXPECT_NE(Log().find("root " + root_ + ": new spool root laid out"), std::string::npos)
        << Log();
    const Json queues = JsonOf({"queues", "--json"});
    EXPECT_EQ(queues["queues"].items.size(), 8u);
    SendRaw("a job on the new root\n");
    EXPECT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 20)) << Log();
    ASSERT_EQ(Stop(), 0);
    // Laid out once: the next start finds a root and says nothing of it.
    StartDyxd({}, false);
    EXPECT_EQ(Log().find("laid out"), std::string::npos) << Log();
    ASSERT_EQ(Stop(), 0);
  }

  root_ = (dir_ / "other").string();
  dyxtest::WriteFile(root_ + "/notes.txt", "not a spool root\n");
  const Result r = Spawn(DYXD_PATH, {"--root", root_, "--raw", "off", "--lpd", "off", "--http",
                                     "off"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("root not initialised: " + root_), std::string::npos) << r.err;
  std::vector<std::string> left;
  for (const auto &e : fs::directory_iterator(root_)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

// The status page's server takes dyxd's logger without a word about the
// options' order.
TEST_F(ServerTest, StartsWithoutAWarningOfTheHttpLibrary) {
  StartDyxd();
  EXPECT_EQ(Http(httpPort_, "GET", "/").status, 200);
  ASSERT_EQ(Stop(), 0);
  EXPECT_EQ(Log().find("http:"), std::string::npos) << Log();
}

// A job's print takes its pages over the pace: 20 pages at 10 a second are
// two seconds at the least (a page count read as one page took a tenth).
TEST_F(ServerTest, PaceGivesEachJobItsPagesOverThePace) {
  StartDyxd({"--pace", "10"});
  const int job = Submit({File("twenty.txt", "twenty pages\n"), "--queue", "3", "--no-parse"});
  ASSERT_EQ(Dyxq({"set", std::to_string(job), "pages", "20"}).status, 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Dyxq({"move", std::to_string(job), "1"}).status, 0);
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 60)) << Log();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took.count(), 2.0) << Log();
}

// dyxq queues and the page's /queues name each queue by the LPD names dyxd
// serves it under; the default lp stays beside the names given.
TEST_F(ServerTest, QueuesShowTheLpdNamesServed) {
  StartDyxd({"--lpd-queue", "held=3", "--lpd-queue", "later=3"});
  const Json doc = JsonOf({"queues", "--json"});
  std::map<int64_t, std::string> names;
  for (const Json &q : doc["queues"].items) names[q["queue"].number] = q["name"].text;
  EXPECT_EQ(names[1], "lp");
  EXPECT_EQ(names[3], "held, later");
  EXPECT_EQ(names[2], "");
  const Result text = Dyxq({"queues"});
  EXPECT_TRUE(dyxtest::HasLine(text.out, {"1", "normal", "lp", "yes", "0"})) << text.out;
  const std::string page = Http(httpPort_, "GET", "/queues").body;
  EXPECT_NE(page.find("<td>held, later</td>"), std::string::npos) << page;
  // Jobs sent to the default name still land in queue 1.
  EXPECT_EQ(SendLpdJob("lp", {"cfA001h", "Hh\nPeve\nldfA001h\n"}, {{"dfA001h", "x"}}), "");
  EXPECT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 20)) << Log();
}

// lpq on a hold queue says that it holds its jobs, even while another
// queue's job prints; a queue that prints says "printing" only for its own.
TEST_F(ServerTest, LpqTellsAHoldQueueFromOneThatPrints) {
  StartDyxd({"--lpd-queue", "held=3", "--lpd-queue", "other=2", "--pace", "0.05"});
  EXPECT_EQ(SendLpdJob("held", {"cfA001h", "Hh\nPeve\nldfA001h\n"}, {{"dfA001h", "x"}}), "");
  EXPECT_EQ(SendLpdJob("lp", {"cfA002h", "Hh\nPeve\nldfA002h\n"}, {{"dfA002h", "y"}}), "");
  ASSERT_TRUE(WaitUntil([&] { return LpdAsk("\x03lp\n").find("and printing") != std::string::npos; },
                        20))
      << Log();
  const std::string held = LpdAsk("\x03held\n");
  EXPECT_EQ(held.rfind("held is held: its jobs print once released\n", 0), 0u) << held;
  EXPECT_NE(held.find("\n1st    eve "), std::string::npos) << held;
  EXPECT_EQ(LpdAsk("\x03other\n"), "other is ready\nno entries\n");
}

}  // namespace
