// The status page's JSON and actions against a running dyxd: each /api/
// object is what dyxq --json prints for the same root, each action does what
// the dyxq command does and needs the token, and --readonly refuses them all.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dyxd_fixture.h"
#include "http_client.h"
#include "json_reader.h"

namespace {

using dyxtest::Http;
using dyxtest::HttpAnswer;
using dyxtest::Json;
using dyxtest::ReadFile;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

// Runs the real dyxd on a root of its own, talks to it over HTTP and uses dyxq on the same root as
// the reference. Reads are compared object by object with dyxq's JSON; actions are done on two
// equal jobs, one over HTTP and one with dyxq, which must end up in the same place. Tests of
// refusals take dyxq's full listing before and after and demand the same text. The token is read
// from the file that dyxd writes at its start, so a test has to call StartDyxd before Token, and
// read it again after a restart.
class WebApi : public ServerTest {
 public:
  std::string TokenPath() const { return root_ + "/scsi0/spool/dyxd.token"; }
  // Reads the file anew on each call, so after a restart it gives the new token. The line feed
  // must go, because it would break the header the token is put into.
  std::string Token() const {
    std::string t = ReadFile(TokenPath());
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }
  // An empty token sends no header at all, which is how the tests make a request without a token.
  HttpAnswer Post(const std::string &target, const std::string &token) {
    return Http(httpPort_, "POST", target, token.empty() ? "" : "X-Dyx-Token: " + token + "\r\n");
  }
  // A body that is not JSON marks the test as failed but still returns an empty object, so the
  // remaining checks run; the raw answer is printed with the failure.
  Json Parsed(const HttpAnswer &a) {
    const std::optional<Json> doc = dyxtest::ParseJson(a.body);
    EXPECT_TRUE(doc.has_value()) << a.raw;
    return doc.value_or(Json{});
  }
  // Three jobs that stay where they are: two held, one in the archive queue
  // (neither kind of queue prints), one of them with a hostile name.
  void ThreeJobs() {
    // On a new root the jobs get the numbers 0, 1 and 2 in this order, and the tests address them
    // by these numbers. The given names also turn up as the jobs' owners in the job list.
    const std::string file = File("data.txt", "plain text\n");
    Submit({file, "--queue", "3", "--name", "first", "--no-parse"});
    Submit({file, "--queue", "3", "--name", "<img src=x onerror=alert(1)>", "--no-parse"});
    Submit({file, "--queue", "7", "--name", "third", "--no-parse"});
  }
};

TEST_F(WebApi, EveryObjectIsWhatDyxqPrintsForTheSameRoot) {
  StartDyxd();
  ThreeJobs();
  struct Case {
    const char *target;
    std::vector<std::string> dyxq;
  };
  // Each web address stands beside the dyxq arguments that must print the same object. Jobs 1 and
  // 2 are both asked for because one is held and the other archived, which gives them different
  // actions.
  const Case cases[] = {
      {"/api/jobs", {"list", "--json"}},
      {"/api/jobs?queue=3", {"list", "--queue", "3", "--json"}},
      {"/api/store", {"list", "--all", "--json"}},
      {"/api/queues", {"queues", "--json"}},
      {"/api/jobs/1", {"show", "1", "--json"}},
      {"/api/jobs/2", {"show", "2", "--json"}},
      {"/api/pipeline", {"status", "--json"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    const HttpAnswer a = Http(httpPort_, "GET", c.target);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.Header("content-type"), "application/json; charset=utf-8");
    const Json fromDyxq = JsonOf(c.dyxq);
    Json fromWeb = Parsed(a);
    // A job's object carries the actions its state allows besides: held, it
    // may be released; in the archive queue, which does not print, not.
    if (std::string(c.target).rfind("/api/jobs/", 0) == 0) {
      ASSERT_TRUE(fromWeb.Has("actions"));
      std::vector<std::string> actions;
      for (const Json &x : fromWeb["actions"].items) actions.push_back(x.text);
      EXPECT_EQ(actions, std::string(c.target) == "/api/jobs/1"
                             ? (std::vector<std::string>{"release", "cancel", "move"})
                             : (std::vector<std::string>{"cancel", "move"}));
      // dyxq does not print the actions, so they are checked first and then removed; what remains
      // has to match completely.
      fromWeb.members.erase("actions");
    }
    EXPECT_TRUE(dyxtest::SameJson(fromWeb, fromDyxq)) << a.body;
  }
  // The listing's entries carry what the job list shows.
  const Json list = Parsed(Http(httpPort_, "GET", "/api/jobs?queue=3"));
  // Index 1 is the second job of queue 3, the one whose name is markup. In JSON the name arrives
  // unescaped, as HTML escaping belongs to the pages.
  const Json &job = list["queues"][0]["jobs"][1];
  EXPECT_EQ(job["name"].text, "<img src=x onerror=alert(1)>");
  for (const char *key : {"owner", "pages", "arrived", "arrived_text"})
    EXPECT_TRUE(job.Has(key)) << key;
  // The submitted text "plain text" has 10 characters and a line feed, 11 bytes in all.
  EXPECT_EQ(Parsed(Http(httpPort_, "GET", "/api/jobs/0"))["sub_files"][0]["size"].number, 11);
}

TEST_F(WebApi, ReadsAnswerErrorsAsJsonAndNeverChangeAnything) {
  StartDyxd();
  ThreeJobs();
  const std::string before = Dyxq({"list", "--all", "--json"}).out;
  struct Case {
    const char *method;
    const char *target;
    int status;
  };
  // The status tells the kinds of error apart: a job number that is unknown or not a number gives
  // 404, a bad or repeated query value 400, and a known path with the wrong method 405. The
  // unknown action is posted without a token and still gives 404, so the action's name is judged
  // before the token.
  const Case cases[] = {
      {"GET", "/api/jobs/42", 404},
      {"GET", "/api/jobs/abc", 404},
      {"GET", "/api/jobs/99999", 404},
      {"GET", "/api/jobs?queue=9", 400},
      {"GET", "/api/jobs?queue=x", 400},
      {"GET", "/api/jobs?queue=1&queue=2", 400},
      {"GET", "/api/store?all=1", 400},
      {"GET", "/api/nothing", 404},
      {"GET", "/api/jobs/0/hold", 405},
      {"HEAD", "/api/jobs/0/cancel", 405},
      {"GET", "/api/jobs/0/move?queue=1", 405},
      {"PUT", "/api/jobs/0", 405},
      {"DELETE", "/api/jobs/0", 405},
      {"POST", "/api/jobs", 405},
      {"POST", "/api/jobs/0/explode", 404},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const HttpAnswer a = Http(httpPort_, c.method, c.target);
    EXPECT_EQ(a.status, c.status) << a.raw;
    // An answer to HEAD carries no body, so there is no JSON to look at.
    if (std::string(c.method) != "HEAD") {
      EXPECT_TRUE(Parsed(a).Has("error")) << a.body;
    }
    if (c.status == 405) {
      EXPECT_FALSE(a.Header("allow").empty());
    }
  }
  EXPECT_EQ(Http(httpPort_, "GET", "/api/jobs/0/hold").Header("allow"), "POST");
  EXPECT_EQ(Dyxq({"list", "--all", "--json"}).out, before);
}

TEST_F(WebApi, EachActionDoesWhatTheDyxqCommandDoes) {
  StartDyxd();
  const std::string file = File("data.txt", "plain text\n");
  // Two equal jobs in the archive queue, where they stay put until an action moves them: one is
  // handled over HTTP, the other with dyxq.
  const int web = Submit({file, "--queue", "7", "--no-parse"});
  const int tool = Submit({file, "--queue", "7", "--no-parse"});
  const std::string token = Token();
  ASSERT_EQ(token.size(), 64u);
  // Puts state and queue into one text such as "Queued 4", so two jobs can be compared in one
  // step.
  const auto place = [&](int job) {
    const Json j = ShowJob(job);
    return j["state"].text + " " + std::to_string(j["queue"].number);
  };
  const auto both = [&](const std::string &action, const std::vector<std::string> &dyxq) {
    SCOPED_TRACE(action);
    const HttpAnswer a = Post("/api/jobs/" + std::to_string(web) + "/" + action, token);
    EXPECT_EQ(a.status, 200) << a.raw;
    std::vector<std::string> args = dyxq;
    // The job number goes right behind the command word: {"move", "0"} becomes move, the number,
    // 0. The web action brings its target along in its query instead.
    args.insert(args.begin() + 1, std::to_string(tool));
    const dyxtest::Result r = Dyxq(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return a;
  };
  // hold: the archive queue does not print, so its jobs are not held.
  const HttpAnswer kept = Post("/api/jobs/" + std::to_string(web) + "/hold", token);
  // The token is right, so this is 409 and not 403: the job's state stands in the way, not the
  // permission.
  EXPECT_EQ(kept.status, 409) << kept.raw;
  EXPECT_NE(Parsed(kept)["error"].text.find("does not print"), std::string::npos) << kept.raw;
  // move ?queue=Q: to queue 0 (direct, which does not print); the answer is the job.
  const HttpAnswer moved = both("move?queue=0", {"move", "0"});
  EXPECT_EQ(Parsed(moved)["queue"].number, 0);
  EXPECT_EQ(place(web), "Queued 0");
  EXPECT_EQ(place(web), place(tool));
  // A job that is not held cannot be released: the same refusal as dyxq's.
  const HttpAnswer refused = Post("/api/jobs/" + std::to_string(web) + "/release", token);
  EXPECT_EQ(refused.status, 409) << refused.raw;
  EXPECT_NE(Parsed(refused)["error"].text.find("is not held"), std::string::npos);
  // To the hold queue, then release: the first normal queue, which prints it
  // into the printed queue.
  both("move?queue=3", {"move", "3"});
  both("release", {"release"});
  // Printing goes on in the background after the release has been answered, so the test polls
  // until both jobs have reached the printed queue.
  ASSERT_TRUE(WaitUntil([&] { return place(web) == "Queued 4" && place(tool) == "Queued 4"; }, 20))
      << place(web) << " / " << place(tool);
  // A printed job is not held or released: it is reprinted.
  for (const char *action : {"hold", "release"}) {
    const HttpAnswer refused = Post("/api/jobs/" + std::to_string(web) + "/" + action, token);
    EXPECT_EQ(refused.status, 409) << refused.raw;
    EXPECT_NE(Parsed(refused)["error"].text.find("reprint it"), std::string::npos) << refused.raw;
  }
  const HttpAnswer again = Post("/api/jobs/" + std::to_string(web) + "/reprint", token);
  EXPECT_EQ(again.status, 200) << again.raw;
  const int copy = static_cast<int>(Parsed(again)["job"].number);
  // A reprint makes a new job with its own number. The copy is printed and ends in queue 4, while
  // the original stays there untouched.
  EXPECT_NE(copy, web);
  ASSERT_TRUE(WaitUntil([&] { return place(copy) == "Queued 4"; }, 20)) << place(copy);
  EXPECT_EQ(place(web), "Queued 4");
  EXPECT_EQ(Dyxq({"rm", std::to_string(copy)}).status, 0);
  // cancel: the job is gone, as dyxq rm leaves it.
  both("cancel", {"rm"});
  // dyxq show fails for a job that no longer exists, and a second cancel over HTTP gives 404 for
  // the same reason.
  EXPECT_NE(Dyxq({"show", std::to_string(web), "--json"}).status, 0);
  EXPECT_NE(Dyxq({"show", std::to_string(tool), "--json"}).status, 0);
  EXPECT_EQ(Post("/api/jobs/" + std::to_string(web) + "/cancel", token).status, 404);
  EXPECT_EQ(Post("/api/jobs/0/move?queue=9", token).status, 404);
}

TEST_F(WebApi, AnActionWithoutTheRightTokenIsRefusedAndChangesNothing) {
  StartDyxd();
  ThreeJobs();
  const std::string token = Token();
  const std::string before = Dyxq({"list", "--all", "--json"}).out;
  std::string wrong = token;
  // Picks 'b' when the first digit is 'a' and 'a' otherwise, so the token differs in exactly one
  // place and keeps its length.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  // No header, one wrong digit, one digit short, one too many and plain nonsense: a token that is
  // nearly right is refused just like one that is missing.
  const std::string attempts[] = {"", wrong, token.substr(0, 63), token + "0", "x"};
  for (const std::string &t : attempts) {
    for (const char *action : {"hold", "release", "cancel", "move?queue=1"}) {
      SCOPED_TRACE(t + " " + action);
      EXPECT_EQ(Post(std::string("/api/jobs/0/") + action, t).status, 403);
    }
  }
  // The token in the URL is not the token.
  EXPECT_EQ(Http(httpPort_, "POST", "/api/jobs/0/cancel?token=" + token).status, 403);
  EXPECT_EQ(Http(httpPort_, "POST", "/api/jobs/0/cancel?X-Dyx-Token=" + token).status, 403);
  EXPECT_EQ(Dyxq({"list", "--all", "--json"}).out, before);
  // A token of an earlier start is void.
  ASSERT_EQ(Stop(), 0);
  // Starts again on the same root. The jobs are still there while the token is new, so the old one
  // fails against a job that does exist.
  StartDyxd();
  EXPECT_NE(Token(), token);
  EXPECT_EQ(Post("/api/jobs/0/cancel", token).status, 403);
  EXPECT_EQ(Dyxq({"list", "--all", "--json"}).out, before);
}

TEST_F(WebApi, TheTokenFileIsOwnerOnlyAndGoneAfterTheStop) {
  StartDyxd();
  // lstat does not follow a symbolic link, so the checks apply to the path itself: it has to be a
  // regular file and not a link to one.
  struct stat st {};
  ASSERT_EQ(lstat(TokenPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Only the permission bits are compared: read and write for the owner, nothing for anybody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(Token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Token().size(), 64u);
  ASSERT_EQ(Stop(), 0);
  EXPECT_NE(lstat(TokenPath().c_str(), &st), 0);
}

TEST_F(WebApi, AnHttpPortInUseFailsTheStartAndLeavesNoToken) {
  Init();
  // Takes a port for the whole run of dyxd. The port field is zero, so the system picks a free
  // one, and getsockname tells which.
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr *>(&a), &length), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  // The raw and LPD services are off, so the status page's port is the only one this start asks
  // for.
  const dyxtest::Result r =
      Spawn(DYXD_PATH, {"--root", root_, "--raw", "off", "--lpd", "off", "--http",
                        "127.0.0.1:" + port, "--web-dir", DYXD_WEB_DIR});
  // Closed only after dyxd has ended; closing it earlier would free the port and let the start
  // succeed.
  close(taken);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot serve the status page on 127.0.0.1:" + port), std::string::npos)
      << r.err;
  struct stat st {};
  EXPECT_NE(lstat(TokenPath().c_str(), &st), 0);
  // A web folder that is not there fails the start too, saying which.
  const dyxtest::Result missing =
      Spawn(DYXD_PATH, {"--root", root_, "--raw", "off", "--lpd", "off", "--http", "127.0.0.1:0",
                        "--web-dir", root_ + "/no-such-folder"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no-such-folder"), std::string::npos) << missing.err;
}

TEST_F(WebApi, ReadOnlyWritesNoTokenRefusesEveryActionAndOffersNone) {
  Init();
  // A token left by an earlier start goes.
  dyxtest::WriteFile(TokenPath(),
                     "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n");
  StartDyxd({"--readonly"});
  ThreeJobs();
  struct stat st {};
  EXPECT_NE(lstat(TokenPath().c_str(), &st), 0);
  const std::string before = Dyxq({"list", "--all", "--json"}).out;
  for (const char *action : {"hold", "release", "cancel", "move?queue=1"}) {
    // No token, a made-up one and the very text that lay in the token file before the start. All
    // get the same 403 and the same "read-only", so even the earlier token opens nothing.
    for (const std::string &t :
         {std::string(), std::string(64, '0'),
          std::string("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")}) {
      const HttpAnswer a = Post(std::string("/api/jobs/0/") + action, t);
      EXPECT_EQ(a.status, 403) << a.raw;
      EXPECT_EQ(Parsed(a)["error"].text, "read-only");
    }
  }
  EXPECT_EQ(Dyxq({"list", "--all", "--json"}).out, before);
  // Job 0 is held and would normally have buttons, both in the list and on its own page, so their
  // absence comes from the flag.
  for (const char *page : {"/", "/jobs/0"}) {
    const HttpAnswer a = Http(httpPort_, "GET", page);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.find("data-action"), std::string::npos) << page;
    EXPECT_EQ(a.body.find("token-form"), std::string::npos) << page;
    EXPECT_NE(a.body.find("read-only"), std::string::npos) << page;
  }
  // Without --readonly the same page offers them.
  ASSERT_EQ(Stop(), 0);
  StartDyxd();
  // The counter-check: the same stored jobs offer release once the flag is gone, so the searches
  // above looked for markup that the page really uses.
  EXPECT_NE(Http(httpPort_, "GET", "/").body.find("data-action=\"release\""), std::string::npos);
}

TEST_F(WebApi, EveryResponseCarriesThePolicyAndItsContentType) {
  StartDyxd();
  ThreeJobs();
  // Compared as a whole text, so any change to the policy has to be made here too.
  const std::string policy =
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
      "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
  struct Case {
    const char *method;
    const char *target;
    const char *type;
  };
  // Errors are in the list on purpose: an unknown job, a bad sort key, a missing static file and a
  // refused method must carry the same headers as a good page. Errors below /api/ are JSON, the
  // others are HTML.
  const Case cases[] = {
      {"GET", "/", "text/html; charset=utf-8"},
      {"GET", "/queues", "text/html; charset=utf-8"},
      {"GET", "/pipeline", "text/html; charset=utf-8"},
      {"GET", "/jobs/1", "text/html; charset=utf-8"},
      {"GET", "/jobs/77", "text/html; charset=utf-8"},
      {"GET", "/?sort=x", "text/html; charset=utf-8"},
      {"GET", "/static/dyx.css", "text/css; charset=utf-8"},
      {"GET", "/static/dyx.js", "text/javascript; charset=utf-8"},
      {"GET", "/static/dyx.svg", "image/svg+xml; charset=utf-8"},
      {"GET", "/static/none.js", "text/html; charset=utf-8"},
      {"GET", "/api/jobs", "application/json; charset=utf-8"},
      {"GET", "/api/pipeline", "application/json; charset=utf-8"},
      {"POST", "/api/jobs/0/hold", "application/json; charset=utf-8"},
      {"DELETE", "/queues", "text/html; charset=utf-8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const HttpAnswer a = Http(httpPort_, c.method, c.target);
    // Status 0 stands for no answer at all; without headers the checks below would say nothing
    // useful.
    ASSERT_NE(a.status, 0);
    EXPECT_EQ(a.Header("content-security-policy"), policy);
    EXPECT_EQ(a.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(a.Header("referrer-policy"), "no-referrer");
    EXPECT_EQ(a.Header("content-type"), c.type);
  }
  // The pages load their script from the page's own files and have none inline.
  const std::string page = Http(httpPort_, "GET", "/").body;
  EXPECT_NE(page.find("<script src=\"/static/dyx.js\" defer></script>"), std::string::npos);
  // The policy allows scripts and styles from the server's own files only, so a browser would
  // ignore inline scripts, style attributes and click handlers, and whatever relied on them would
  // stop working.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find(" style="), std::string::npos);
  EXPECT_EQ(page.find(" onclick="), std::string::npos);
}

}  // namespace

namespace {

// The job list's own rows: filtered by owner, with their allowed actions;
// the HTML list the same rows.
TEST_F(WebApi, TheJobListFiltersByOwnerAndPagesItsRows) {
  StartDyxd();
  ThreeJobs();
  // Expects status 200 each time, so a filter that matches nothing must still be a normal answer
  // with an empty list.
  const auto rows = [&](const std::string &query) {
    const dyxtest::HttpAnswer a = Http(httpPort_, "GET", "/api/joblist" + query);
    EXPECT_EQ(a.status, 200) << a.raw;
    return Parsed(a);
  };
  const Json all = rows("");
  EXPECT_EQ(all["total"].number, 3);
  EXPECT_EQ(all["pages"].number, 1);
  ASSERT_EQ(all["jobs"].items.size(), 3u);
  // Each of the three jobs has an owner of its own, so there are as many owners as jobs.
  EXPECT_EQ(all["owners"].items.size(), 3u);
  const Json first = rows("?owner=first");
  ASSERT_EQ(first["jobs"].items.size(), 1u);
  EXPECT_EQ(first["jobs"][0]["owner"].text, "first");
  EXPECT_EQ(first["jobs"][0]["actions"].items.size(), 3u);  // release cancel move
  // The owner is percent-encoded here and has to be decoded to the exact stored text to match its
  // one job.
  const Json hostile = rows("?owner=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E");
  ASSERT_EQ(hostile["jobs"].items.size(), 1u);
  EXPECT_EQ(rows("?owner=nobody")["total"].number, 0);
  // Queue 7 holds one job and so has one page; page 9 is brought down to it. Page 0, in contrast,
  // is refused with 400 below.
  EXPECT_EQ(rows("?queue=7&page=9")["page"].number, 1);  // past the last: the last
  for (const char *bad : {"?page=0", "?owner=a&owner=b", "?sort=nothing", "?x=1"})
    EXPECT_EQ(Http(httpPort_, "GET", std::string("/api/joblist") + bad).status, 400) << bad;
  const std::string page = Http(httpPort_, "GET", "/?owner=third").body;
  // Job 2 is the one submitted as "third" and job 0 the one submitted as "first", so the HTML list
  // obeys the same filter as the JSON. The owner select must also show the filter that is in
  // force.
  EXPECT_NE(page.find("<tr data-job=\"2\""), std::string::npos);
  EXPECT_EQ(page.find("<tr data-job=\"0\""), std::string::npos);
  EXPECT_NE(page.find("<option value=\"third\" selected>third</option>"), std::string::npos);
  EXPECT_EQ(Http(httpPort_, "GET", "/?page=0").status, 400);
}

}  // namespace
