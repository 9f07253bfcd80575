// The state rules of the job actions, as one table (action x the job's state
// and queue -> done, or refused with its message, and where the job is
// afterwards), run three ways: dyxq on a root of its own, dyxq through a
// running dyxd, and the status page's API of that dyxd. Each way must give
// the table's answers, so all three give the same answers and leave the same
// store. Also: a job in print, cancelled twice at once, is cancelled once; a
// printed job reprints under a new number; every change is logged with its
// time and who asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dyxd_fixture.h"
#include "http_client.h"
#include "json_reader.h"

namespace {

using dyxtest::Http;
using dyxtest::HttpAnswer;
using dyxtest::Json;
using dyxtest::ReadFile;
using dyxtest::Result;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

// How a row's job is made: its submit options, then what follows.
enum class State { Waiting, WaitingUntil, Held, HeldUntil, Direct, Printed, Gone };

const char *SetupName(State s) {
  switch (s) {
    case State::Waiting: return "waiting in normal queue 2";
    case State::WaitingUntil: return "waiting in normal queue 2 with a print time to come";
    case State::Held: return "held in queue 3";
    case State::HeldUntil: return "held in queue 3 until a time to come";
    case State::Direct: return "queued in direct queue 0";
    case State::Printed: return "in printed queue 4";
    case State::Gone: return "cancelled already";
  }
  return "?";
}

struct Rule {
  const char *action;  // hold release cancel move (to queue 7) reprint
  State setup;
  // "done", or the refusal's message with {job} for the job's number.
  std::string answer;
  std::string after;  // "Queued Q", or "gone"
};

const std::string kPrinted =
    "job {job} is printed and cannot be %: reprint it to print it again under a new job number";
const std::string kNotHeld = "job {job} is not held (Queued in queue % rank 1): only a job queued "
                             "in a hold queue can be released";

std::string With(std::string text, const std::string &word) {
  const size_t at = text.find('%');
  if (at != std::string::npos) text.replace(at, 1, word);
  return text;
}

const Rule kRules[] = {
    {"hold", State::Waiting, "done", "Queued 3"},
    {"hold", State::WaitingUntil, "done", "Queued 3"},
    {"hold", State::Held, "job {job} is already held in queue 3 (hold)", "Queued 3"},
    {"hold", State::HeldUntil, "job {job} is already held in queue 3 (hold)", "Queued 3"},
    {"hold", State::Direct,
     "job {job} is in queue 0 (direct), which does not print: only a job waiting to print can "
     "be held",
     "Queued 0"},
    {"hold", State::Printed, With(kPrinted, "held"), "Queued 4"},
    {"hold", State::Gone, "no such job {job}", "gone"},
    {"release", State::Waiting, With(kNotHeld, "2 (normal),"), "Queued 2"},
    {"release", State::WaitingUntil, "done", "Queued 2"},
    {"release", State::Held, "done", "Queued 1"},
    {"release", State::HeldUntil, "done", "Queued 1"},
    {"release", State::Direct, With(kNotHeld, "0 (direct),"), "Queued 0"},
    {"release", State::Printed, With(kPrinted, "released"), "Queued 4"},
    {"release", State::Gone, "no such job {job}", "gone"},
    {"cancel", State::Waiting, "done", "gone"},
    {"cancel", State::Held, "done", "gone"},
    {"cancel", State::Direct, "done", "gone"},
    {"cancel", State::Printed, "done", "gone"},
    {"cancel", State::Gone, "no such job {job}", "gone"},
    {"move", State::Waiting, "done", "Queued 7"},
    {"move", State::Held, "done", "Queued 7"},
    {"move", State::Direct, "done", "Queued 7"},
    {"move", State::Printed, With(kPrinted, "moved"), "Queued 4"},
    {"move", State::Gone, "no such job {job}", "gone"},
    {"reprint", State::Printed, "done", "Queued 4"},
    {"reprint", State::Waiting,
     "job {job} is not printed (Queued in queue 2 (normal), rank 1): only a job of the printed "
     "queue can be reprinted",
     "Queued 2"},
    {"reprint", State::Held,
     "job {job} is not printed (Queued in queue 3 (hold), rank 1): only a job of the printed "
     "queue can be reprinted",
     "Queued 3"},
    {"reprint", State::Gone, "no such job {job}", "gone"},
};

enum class Front { Root, Dyxd, Web };

class ActionRules : public ServerTest {
 public:
  std::string Token() const {
    std::string t = ReadFile(root_ + "/scsi0/spool/dyxd.token");
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }
  HttpAnswer Post(const std::string &target) {
    return Http(httpPort_, "POST", target, "X-Dyx-Token: " + Token() + "\r\n");
  }

  std::string Place(int job) {
    const Result r = Dyxq({"show", std::to_string(job), "--json"});
    if (r.status != 0) return "gone";
    const std::optional<Json> doc = dyxtest::ParseJson(r.out);
    if (!doc) return "?";
    return (*doc)["state"].text + " " + std::to_string((*doc)["queue"].number);
  }

  int Make(State setup) {
    const std::string file = File("rule.txt", "a page\n");
    switch (setup) {
      case State::Waiting: return Submit({file, "--queue", "2", "--no-parse"});
      case State::Held: return Submit({file, "--queue", "3", "--no-parse"});
      case State::HeldUntil: return Submit({file, "--at", "+3600", "--no-parse"});
      case State::Direct: return Submit({file, "--queue", "0", "--no-parse"});
      case State::WaitingUntil: {
        const int job = Submit({file, "--queue", "2", "--no-parse"});
        const Result r = Dyxq({"set", std::to_string(job), "printtime", "+3600"});
        EXPECT_EQ(r.status, 0) << r.err;
        return job;
      }
      case State::Printed:
      case State::Gone: break;
    }
    const int job = Submit({file, "--queue", "3", "--no-parse"});
    const std::string n = std::to_string(job);
    const Result r = setup == State::Printed ? Dyxq({"move", n, "4"}) : Dyxq({"rm", n});
    EXPECT_EQ(r.status, 0) << r.err;
    return job;
  }

  // The action's answer as the table gives it, and the job a reprint made.
  std::string Ask(Front front, const Rule &rule, int job, int &made) {
    const std::string n = std::to_string(job);
    made = -1;
    if (front == Front::Web) {
      const std::string action = std::string(rule.action) == "move" ? "move?queue=7" : rule.action;
      const HttpAnswer a = Post("/api/jobs/" + n + "/" + action);
      const std::optional<Json> doc = dyxtest::ParseJson(a.body);
      if (!doc) return "not JSON: " + a.raw;
      if (a.status == 200) {
        if (std::string(rule.action) == "reprint") made = static_cast<int>((*doc)["job"].number);
        return "done";
      }
      const std::string error = (*doc)["error"].text;
      // A refusal is 409, a job that is gone 404.
      EXPECT_EQ(a.status, error.rfind("no such job", 0) == 0 ? 404 : 409) << a.raw;
      return error;
    }
    std::vector<std::string> args = {std::string(rule.action) == "cancel" ? "rm" : rule.action, n};
    if (std::string(rule.action) == "move") args.push_back("7");
    const Result r = Dyxq(args);
    if (r.status == 0) {
      if (std::string(rule.action) == "reprint") made = std::stoi(dyxtest::Words(r.out)[1]);
      return "done";
    }
    EXPECT_EQ(r.status, 1) << r.err;
    std::string error = r.err;
    if (error.rfind("dyxq: ", 0) == 0) error = error.substr(6);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return error;
  }

  // The actions the status page offers for the job.
  std::vector<std::string> Offered(int job) {
    const HttpAnswer a = Http(httpPort_, "GET", "/api/jobs/" + std::to_string(job));
    const std::optional<Json> doc = dyxtest::ParseJson(a.body);
    std::vector<std::string> actions;
    if (!doc || !doc->Has("actions")) return actions;
    for (const Json &x : (*doc)["actions"].items) actions.push_back(x.text);
    return actions;
  }

  void RunTable(Front front) {
    // A job in print holds the pipeline for the whole table, so the jobs of
    // normal queues wait as they do on a root of its own.
    const int blocker = Submit({File("blocker.txt", "blocker\n"), "--queue", "1", "--no-parse"});
    if (front != Front::Root) {
      ASSERT_TRUE(WaitUntil([&] { return QueueJobs(1).empty(); }, 20)) << Log();
    }
    // The job in print may be cancelled, nothing else.
    if (front == Front::Web) {
      EXPECT_EQ(Offered(blocker), std::vector<std::string>{"cancel"});
    }
    for (const Rule &rule : kRules) {
      SCOPED_TRACE(std::string(rule.action) + " of a job " + SetupName(rule.setup));
      const int job = Make(rule.setup);
      int made = -1;
      std::string expected = rule.answer;
      const size_t at = expected.find("{job}");
      if (at != std::string::npos) expected.replace(at, 5, std::to_string(job));
      // The page offers the action exactly when the action is done.
      if (front == Front::Web && rule.setup != State::Gone) {
        const std::vector<std::string> offered = Offered(job);
        EXPECT_EQ(std::find(offered.begin(), offered.end(), rule.action) != offered.end(),
                  rule.answer == "done");
      }
      EXPECT_EQ(Ask(front, rule, job, made), expected);
      EXPECT_EQ(Place(job), rule.after);
      // A release takes the print time away; a hold keeps it.
      if (rule.setup == State::WaitingUntil) {
        EXPECT_EQ(ShowJob(job)["print_time"].type == Json::Type::Null,
                  std::string(rule.action) == "release");
      }
      if (std::string(rule.action) == "reprint" && rule.answer == "done") {
        EXPECT_NE(made, job);
        EXPECT_EQ(Place(made), "Queued 1");
        EXPECT_EQ(ShowJob(made)["real_job"].number, job);
        EXPECT_EQ(Dyxq({"rm", std::to_string(made)}).status, 0);
      }
      // Each row starts from the same store: the blocker alone.
      if (rule.after != "gone") {
        EXPECT_EQ(Dyxq({"rm", std::to_string(job)}).status, 0);
      }
      ASSERT_EQ(StoreJobs().size(), 1u);
    }
    EXPECT_EQ(StoreJobs()[0]["job"].number, blocker);
  }

  void StartSlowDyxd() { StartDyxd({"--pace", "0.001"}); }
};

TEST_F(ActionRules, TableHoldsOnARootOfItsOwn) {
  Init();
  RunTable(Front::Root);
}

TEST_F(ActionRules, TableHoldsThroughDyxd) {
  StartSlowDyxd();
  RunTable(Front::Dyxd);
}

TEST_F(ActionRules, TableHoldsThroughTheWebApi) {
  StartSlowDyxd();
  RunTable(Front::Web);
}

// The job in print: not held or moved; cancelled once, however many ask at once.
TEST_F(ActionRules, AJobInPrintIsStoppedAndCancelledOnce) {
  StartSlowDyxd();
  const int job = Submit({File("long.txt", "long\n"), "--queue", "1", "--no-parse"});
  ASSERT_TRUE(WaitUntil([&] { return QueueJobs(1).empty(); }, 20)) << Log();
  const std::string n = std::to_string(job);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"hold", n}, {"move", n, "2"}}) {
    const Result r = Dyxq(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find("job " + n + " is "), std::string::npos) << r.err;
  }
  // Cancels at once from the page and from dyxq: exactly one of them
  // cancels it, every other one finds no such job.
  constexpr int kAskers = 8;
  std::vector<HttpAnswer> web(kAskers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kAskers; ++i)
    threads.emplace_back([&, i] { web[i] = Post("/api/jobs/" + n + "/cancel"); });
  const Result tool = Dyxq({"rm", n});
  for (std::thread &t : threads) t.join();
  int cancelled = tool.status == 0 ? 1 : 0;
  for (const HttpAnswer &a : web) {
    if (a.status == 200) {
      ++cancelled;
    } else {
      EXPECT_EQ(a.status, 404) << a.raw;
    }
  }
  EXPECT_EQ(cancelled, 1) << tool.out << tool.err;
  if (tool.status == 0) {
    EXPECT_EQ(tool.out, "job " + n + " removed (it was printing)\n");
  } else {
    EXPECT_EQ(tool.status, 1);
    EXPECT_EQ(tool.err, "dyxq: no such job " + n + "\n");
  }
  EXPECT_TRUE(StoreJobs().empty());
  const Result again = Dyxq({"rm", n});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "dyxq: no such job " + n + "\n");
  EXPECT_EQ(Post("/api/jobs/" + n + "/cancel").status, 404);
  EXPECT_TRUE(Printed().empty());
}

// A printed job prints again under a new number, into its own output file.
TEST_F(ActionRules, ReprintPrintsAgainUnderANewJobNumber) {
  StartDyxd();
  const int job = Submit({File("again.txt", "print me twice\n"), "--queue", "1"});
  ASSERT_TRUE(WaitUntil([&] { return Place(job) == "Queued 4" && Printed().size() == 1; }, 20))
      << Log();
  const Result held = Dyxq({"hold", std::to_string(job)});
  EXPECT_EQ(held.status, 1);
  EXPECT_NE(held.err.find("reprint it"), std::string::npos) << held.err;
  const Result r = Dyxq({"reprint", std::to_string(job)});
  ASSERT_EQ(r.status, 0) << r.err;
  const int copy = std::stoi(dyxtest::Words(r.out)[1]);
  EXPECT_NE(copy, job);
  ASSERT_TRUE(WaitUntil([&] { return Place(copy) == "Queued 4" && Printed().size() == 2; }, 20))
      << Log();
  for (const auto &out : Printed()) EXPECT_EQ(ReadFile(out), "print me twice\n") << out;
  EXPECT_EQ(Place(job), "Queued 4");
}

// One timestamped line per change, naming the action, the job and who asked.
TEST_F(ActionRules, DyxdLogsEachChangeWithItsTimeAndWhoAsked) {
  StartDyxd();
  const int job = Submit({File("log.txt", "logged\n"), "--queue", "3", "--no-parse"});
  const std::string n = std::to_string(job);
  ASSERT_EQ(Dyxq({"move", n, "0"}).status, 0);
  ASSERT_EQ(Dyxq({"set", n, "cust1", "x"}).status, 0);
  ASSERT_EQ(Post("/api/jobs/" + n + "/move?queue=3").status, 200);
  EXPECT_EQ(Dyxq({"release", "55"}).status, 1);  // changes nothing: no line
  ASSERT_EQ(Post("/api/jobs/" + n + "/cancel").status, 200);
  const std::string uid = "uid " + std::to_string(geteuid());
  const std::vector<std::string> expected = {
      "submit job " + n + " by " + uid, "move job " + n + " by " + uid,
      "set job " + n + " by " + uid,    "move job " + n + " by web",
      "cancel job " + n + " by web"};
  std::vector<std::string> actions;
  const std::regex line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z dyxd: action: (\w+ job \d+ by (uid \d+|web))(;.*)?$)");
  for (const std::string &l : dyxtest::Lines(Log())) {
    std::smatch m;
    if (l.find(" action: ") == std::string::npos) continue;
    EXPECT_TRUE(std::regex_match(l, m, line)) << l;
    if (!m.empty()) actions.push_back(m[1]);
  }
  EXPECT_EQ(actions, expected) << Log();
  // Every line of the log carries its time.
  for (const std::string &l : dyxtest::Lines(Log()))
    EXPECT_TRUE(std::regex_search(l, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )")))
        << l;
}

}  // namespace
