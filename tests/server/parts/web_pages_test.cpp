// The status page's parts that need no server: the escaping of every text,
// the pages built from hostile objects, and the token's comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/web/job_rows.h"
#include "server/web/web_pages.h"
#include "server/web/web_token.h"

namespace {

using dyxd::Html;
using dyxviews::Json;

// Builds status pages, job rows and tokens directly, with no server running, and checks the
// results in memory. Page tests hand made-up Json objects to the page functions and search the
// returned HTML for strings that must or must not be there, so the exact markup, quotes and
// attribute order included, is part of each check. Row tests pass a generated listing through
// SelectRows and compare totals, page counts and the first job number with values worked out from
// the generator. The token test writes to a temporary folder, because the token's text can only be
// read back from its file.
TEST(WebPages, HtmlEscapesEveryCharacterThatEndsATextOrAnAttribute) {
  struct Case {
    const char *text;
    const char *html;
  };
  // The case with "&amp;" shows that escaping is not idempotent: text that already looks escaped
  // is escaped again, so a page has to escape each text exactly once. Bytes above ASCII pass
  // through unchanged, which keeps UTF-8 intact.
  for (const Case &c :
       {Case{"plain", "plain"}, Case{"a&b", "a&amp;b"}, Case{"<b>", "&lt;b&gt;"},
        Case{"\"x\"", "&quot;x&quot;"}, Case{"it's", "it&#39;s"}, Case{"&amp;", "&amp;amp;"},
        Case{"", ""}, Case{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}}) {
    EXPECT_EQ(Html(c.text), c.html) << c.text;
  }
}

// Every caller's text in every place a page puts one: nothing of it is markup.
TEST(WebPages, HostileTextsNeverBecomeMarkup) {
  // Starts with both kinds of quote and a closing bracket, so unescaped it would end a
  // double-quoted or single-quoted attribute as well as a tag before opening an element of its
  // own.
  const std::string evil = "\"'><img src=x onerror=alert(1)>";
  const Json queues = Json::parse(
      R"({"queues": [{"queue": 1, "type": "normal", "name": "", "may_print": true, "jobs": 1}]})");
  Json job = Json::object();
  for (const char *key : {"queue", "position", "job", "pages", "size"}) job[key] = 1;
  for (const char *key : {"state", "owner", "title", "name", "arrived_text"}) job[key] = evil;
  job["actions"] = Json::array({"hold", "cancel", "move"});
  dyxd::JobRows rows;
  rows.rows = {job};
  rows.owners = {evil};
  // One entry serves all the pipeline's stages, so the same text passes through the ripping,
  // waiting and printing parts of the status.
  Json pair = Json::object({{"key", 1}, {"job", 1}, {"state", evil}, {"name", evil}});
  Json status = Json::object({{"ripping", pair},
                              {"waiting", Json::array({pair})},
                              {"printing", Json::array({pair})},
                              {"jobs", Json::array({1})}});
  status["printer"] = Json::object(
      {{"state", evil},
       {"accepting", false},
       {"job", Json::object(
                   {{"job", 1}, {"name", evil}, {"stage", evil}, {"pages", 1}, {"percent", 1}})}});
  Json shown = Json::object({{"job", 1}, {"name", evil}, {"cust1", evil}, {"title", evil}});
  shown["actions"] = Json::array({"release", "move"});
  // The text is the key here as well as the value, so a page that prints either one has to escape
  // both.
  shown["preparse"] = Json::object({{evil, evil}});
  shown["jobconf"] = Json::object({{evil, evil}});
  shown["sub_files"] = Json::array({Json::object({{"index", 0}, {"name", evil}, {"size", 1}})});
  Json ended = Json::object({{"id", 1}, {"job", 1}, {"pages", 1}, {"size", 1}});
  for (const char *key : {"title", "owner", "result", "reason", "ended_text", "output"})
    ended[key] = evil;
  const Json history = Json::object({{"jobs", Json::array({ended})}, {"total", 1}});
  // Both modes are needed because a read-only page leaves out the action controls, and with them
  // places where text could appear.
  for (const bool readonly : {false, true}) {
    const dyxd::PageFrame frame{readonly, evil};
    // The hostile owner sits in the view too: a filter value comes back in the page without having
    // to belong to any job.
    const dyxd::JobListView view{"1", evil, "owner", true, 1};
    for (const std::string &page :
         {dyxd::JobListPage(frame, view, rows, queues, status), dyxd::PipelinePage(frame, status),
          dyxd::JobPage(frame, shown, queues), dyxd::HistoryPage(frame, history),
          dyxd::ErrorPage(400, evil)}) {
      // The first two checks would also pass on a page that dropped the text altogether. The third
      // rules that out by demanding the escaped form, where the quotes, apostrophe and angle
      // brackets are replaced while the equals signs and parentheses stay as they are.
      EXPECT_EQ(page.find("<img"), std::string::npos) << page;
      EXPECT_EQ(page.find("\"'>"), std::string::npos);
      EXPECT_NE(page.find("&quot;&#39;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    }
  }
}

// A finished job's row: title, owner, result, finish time and where it was
// printed, in the order of the header.
TEST(WebPages, TheHistoryNamesTheJobAndWhereItPrinted) {
  // The second job holds the values for things not known: a null job number, -1 pages and an empty
  // output. The ids 7 and 6 differ from the job number 3, which lets the test see which of them a
  // row carries.
  const Json history = Json::parse(
      R"({"total": 2, "jobs": [
          {"id": 7, "job": 3, "title": "Quarterly report", "owner": "carol",
           "result": "completed", "reason": "job-completed-successfully",
           "ended_text": "2027-01-05 02:40:00", "output": "3-Quarterly_report.prn",
           "pages": 1, "size": 10},
          {"id": 6, "job": null, "title": "draft", "owner": "bob", "result": "canceled",
           "reason": "job-canceled-by-user", "ended_text": "2027-01-05 02:39:00", "output": "",
           "pages": -1, "size": 5}]})");
  const std::string page = dyxd::HistoryPage({true, ""}, history);
  // Returns the first text that is missing or out of order, or "" when all of them follow one
  // another. Each search starts behind the previous match, so a text that appears only earlier in
  // the page does not count.
  const auto order = [&](const std::vector<std::string> &texts) {
    size_t at = 0;
    for (const std::string &t : texts) {
      const size_t found = page.find(t, at);
      if (found == std::string::npos) return t;
      at = found + t.size();
    }
    return std::string();
  };
  EXPECT_EQ(order({"<th>Title</th>", "<th>Owner</th>", "<th>Result</th>", "<th>Finished</th>",
                   "<th>Output</th>"}),
            "")
      << page;
  // The brackets around each value make it the whole content of its element. Finding data-id 6
  // after the first row's output ties the remaining texts to the second row, whose empty output
  // still gets a cell.
  EXPECT_EQ(order({"data-id=\"7\"", ">Quarterly report<", ">carol<", ">completed<",
                   ">2027-01-05 02:40:00<", ">3-Quarterly_report.prn<", "data-id=\"6\"",
                   ">draft<", ">bob<", ">canceled<", "<td class=\"output\" title=\"\"></td>"}),
            "")
      << page;
}

// The row has only a number, a place and its actions; owner and title are left out, so the list
// page has to cope with their absence.
dyxd::JobRows OneJob(Json actions) {
  dyxd::JobRows rows;
  rows.rows = {Json::object({{"job", 4}, {"queue", 1}, {"position", 1}, {"actions", actions}})};
  return rows;
}

const Json kIdle = Json::parse(
    R"({"ripping": null, "waiting": [], "printing": [], "jobs": [],
        "printer": {"state": "idle", "accepting": true, "job": null}})");

TEST(WebPages, ReadOnlyPagesOfferNoActionAndSayWhy) {
  const Json queues = Json::parse(R"({"queues": []})");
  // The row itself allows cancel, so a missing button on the read-only page comes from the frame's
  // flag and not from the job's state.
  const dyxd::JobRows rows = OneJob(Json::array({"cancel"}));
  const std::string ro = dyxd::JobListPage({true, ""}, {}, rows, queues, kIdle);
  EXPECT_EQ(ro.find("data-action"), std::string::npos);
  EXPECT_EQ(ro.find("data-printer"), std::string::npos);
  EXPECT_EQ(ro.find("token-form"), std::string::npos);
  EXPECT_NE(ro.find(">read-only<"), std::string::npos);
  const std::string rw = dyxd::JobListPage({false, ""}, {}, rows, queues, kIdle);
  // Both attributes are matched as one string, so the button must name the job it acts on directly
  // after the action.
  EXPECT_NE(rw.find("data-action=\"cancel\" data-job=\"4\""), std::string::npos);
  EXPECT_NE(rw.find("id=\"token-form\""), std::string::npos);
  EXPECT_NE(rw.find("id=\"token-forget\""), std::string::npos);
}

// A row offers the actions its state allows and no other; a move offers the
// other queues with nothing chosen first; an idle pipeline says so.
TEST(WebPages, ARowOffersOnlyTheActionsItsStateAllows) {
  // OneJob puts its job in queue 1, which leaves queue 0 as the only target for a move. Queue 0
  // has no name, and its option is labelled with number and type.
  const Json queues = Json::parse(
      R"({"queues": [{"queue": 0, "type": "direct", "name": "", "jobs": 0},
                     {"queue": 1, "type": "normal", "name": "lp", "jobs": 1}]})");
  const std::vector<std::string> all = {"hold", "release", "cancel", "move", "reprint"};
  for (const Json &allowed :
       {Json::array({"cancel", "reprint"}), Json::array({"hold", "cancel", "move"}),
        Json::array({"release", "cancel", "move"}), Json::array({"cancel"})}) {
    const std::string page = dyxd::JobListPage({false, ""}, {}, OneJob(allowed), queues, kIdle);
    for (const std::string &a : all) {
      // Offered and expected are compared for all five actions, so a missing button fails as well
      // as a surplus one. With only cancel allowed, for example, the other four must be absent.
      const bool offered = page.find("data-action=\"" + a + "\"") != std::string::npos;
      const bool expected = std::find(allowed.begin(), allowed.end(), Json(a)) != allowed.end();
      EXPECT_EQ(offered, expected) << a << " of " << allowed.dump();
    }
    if (page.find("data-action=\"move\"") != std::string::npos) {
      // Cuts off everything before the first actions cell, so options of a select earlier in the
      // page cannot satisfy or upset the checks below. If there were no such cell, substr would
      // throw and the test would fail.
      const std::string cell = page.substr(page.find("<td class=\"actions\""));
      // The preselected option has an empty value, so a move has no target until somebody picks
      // one.
      EXPECT_NE(cell.find("<option value=\"\" selected>Move to"), std::string::npos);
      EXPECT_NE(cell.find("<option value=\"0\">0 direct</option>"), std::string::npos);
      EXPECT_EQ(cell.find("<option value=\"1\">"), std::string::npos) << "its own queue";
    }
  }
  const std::string page = dyxd::JobListPage({false, ""}, {}, OneJob(Json::array()), queues, kIdle);
  EXPECT_NE(page.find("<p id=\"pipeline-idle\" class=\"empty\">idle</p>"), std::string::npos);
  EXPECT_EQ(page.find("Status walk"), std::string::npos);
}

// The job page: labels, not keys; empty fields left out; internals folded.
TEST(WebPages, TheJobPageShowsLabelledFieldsAndFoldsTheInternals) {
  // The empty strings, the null alert and the -1 pages are the different ways a field can say that
  // it has no value; each must drop its row instead of showing a bare label.
  const Json job = Json::parse(
      R"({"job": 7, "state": "Queued", "state_code": 2, "queue": 3, "queue_type": "hold",
          "rank": 1, "title": "report", "owner": "ann", "cust1": "", "cust2": "",
          "arrived": 1767225600, "arrived_text": "2026-01-01 00:00:00", "alert_id": null,
          "sub_file_0": "/r/scsi0/spool/x", "pages": -1, "actions": []})");
  const std::string page = dyxd::JobPage({false, ""}, job, Json::parse(R"({"queues": []})"));
  EXPECT_NE(page.find("<th>Queue</th><td>3 (hold)</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<th>Arrived</th><td>2026-01-01 00:00:00</td>"), std::string::npos);
  EXPECT_EQ(page.find("Custom 1"), std::string::npos);
  EXPECT_EQ(page.find("<th>Pages</th>"), std::string::npos);  // not known
  EXPECT_EQ(page.find("<th>Alert</th>"), std::string::npos);
  // find gives the first occurrence, so an offset greater than this one means that the text does
  // not appear ahead of the folded block. The assertion comes first because comparing with npos
  // would mean nothing.
  const size_t folded = page.find("<details id=\"internals\">");
  ASSERT_NE(folded, std::string::npos);
  EXPECT_GT(page.find("state_code"), folded);
  EXPECT_GT(page.find("/r/scsi0/spool/x"), folded);
  EXPECT_GT(page.find("<th>State code</th>"), folded);
}

TEST(WebToken, OnlyTheTokenItselfMatches) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/dyxtoken.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = dir;
  // The token file lives in the spool folder below the root, so that folder is made before Create
  // is called.
  ASSERT_EQ(system(("mkdir -p " + root + "/scsi0/spool").c_str()), 0);
  dyxd::WebToken none;
  EXPECT_FALSE(none.Matches(""));  // no token: nothing matches, the empty text neither
  dyxd::WebToken token;
  std::string error;
  ASSERT_TRUE(token.Create(root, error)) << error;
  std::string text;
  {
    FILE *f = std::fopen(dyxd::WebToken::PathIn(root).c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Room for the 64 digits, the line feed and the ending zero; fgets keeps the line feed, which
    // is why the last character is dropped below.
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    text = line;
    text.pop_back();
  }
  EXPECT_TRUE(token.Matches(text));
  std::string flipped = text;
  // Index 63 is the last of the 64 digits. Choosing '1' for a '0' and '0' for anything else
  // guarantees a different digit, so a comparison that stops early would be caught.
  flipped[63] = flipped[63] == '0' ? '1' : '0';
  // Covers an empty text, a wrong last digit, one digit too few and one too many. The zero byte is
  // added as a counted string, since a C string would lose it and leave the right token.
  for (const std::string &wrong : {std::string(), flipped, text.substr(0, 63), text + "0",
                                   text + std::string(1, '\0'), std::string(64, '0')})
    EXPECT_FALSE(token.Matches(wrong)) << wrong;
  // A second token replaces the first.
  dyxd::WebToken next;
  ASSERT_TRUE(next.Create(root, error)) << error;
  EXPECT_FALSE(next.Matches(text));
  dyxd::WebToken::RemoveFile(root);
  EXPECT_EQ(std::fopen(dyxd::WebToken::PathIn(root).c_str(), "r"), nullptr);
  EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
}

}  // namespace

namespace {

// A listing of `count` jobs of queue 3, owners taking turns.
Json Listing(int count) {
  Json jobs = Json::array();
  const char *owners[] = {"ann", "bob", "<b>carol</b>"};
  // Owners repeat every three jobs while titles count down. Listing(240) runs from job 1000,
  // position 1, "ann", "t240" to job 1239, position 240, "<b>carol</b>", "t1", which gives each
  // owner 80 jobs.
  for (int i = 0; i < count; ++i)
    jobs.push_back(Json::object({{"queue", 3},
                                 {"position", i + 1},
                                 {"job", 1000 + i},
                                 {"owner", owners[i % 3]},
                                 {"title", "t" + std::to_string(count - i)}}));
  Json listing = Json::object();
  listing["queues"] = Json::array({Json::object({{"queue", 3}, {"jobs", jobs}})});
  return listing;
}

// Keeps the order of the rows, so front() is the first job shown on the page.
std::vector<int> Numbers(const dyxd::JobRows &rows) {
  std::vector<int> jobs;
  for (const Json &r : rows.rows) jobs.push_back(r["job"].get<int>());
  return jobs;
}

// Hundreds of jobs come a page at a time, filtered by owner before the cut.
TEST(JobRows, PagesOfTheFilteredAndSortedList) {
  const Json listing = Listing(240);
  dyxd::JobListView view;
  // A default view keeps the listing's order. 240 jobs at 50 a page make five pages, the last
  // holding 40.
  dyxd::JobRows rows = dyxd::SelectRows(listing, view);
  EXPECT_EQ(rows.total, 240u);
  EXPECT_EQ(rows.pages, 5u);
  ASSERT_EQ(rows.rows.size(), dyxd::kJobsPerPage);
  EXPECT_EQ(Numbers(rows).front(), 1000);
  // The owners are distinct and in byte order, where '<' comes before the letters. They are kept
  // raw here, as escaping is left to the page.
  EXPECT_EQ(rows.owners, (std::vector<std::string>{"<b>carol</b>", "ann", "bob"}));
  view.page = 5;
  rows = dyxd::SelectRows(listing, view);
  ASSERT_EQ(rows.rows.size(), 40u);
  // Page 5 skips 4 * 50 = 200 rows, so it starts with job 1000 + 200.
  EXPECT_EQ(Numbers(rows).front(), 1200);
  view.page = 99;  // past the last: the last
  EXPECT_EQ(dyxd::SelectRows(listing, view).page, 5u);
  // Back to the defaults, so that the page or filter of the previous step does not carry over.
  view = {};
  view.owner = "bob";
  view.page = 2;
  rows = dyxd::SelectRows(listing, view);
  EXPECT_EQ(rows.total, 80u);
  EXPECT_EQ(rows.pages, 2u);
  ASSERT_EQ(rows.rows.size(), 30u);
  for (const Json &r : rows.rows) EXPECT_EQ(r["owner"], "bob");
  // Bob owns the jobs at i = 1, 4, 7 and so on. Page 2 skips 50 of them, so it starts at i = 3 *
  // 50 + 1 = 151, job 1151, and holds the remaining 30.
  EXPECT_EQ(Numbers(rows).front(), 1000 + 3 * 50 + 1);
  view = {};
  view.sort = "job";
  view.descending = true;
  EXPECT_EQ(Numbers(dyxd::SelectRows(listing, view)).front(), 1239);
  // The job in print comes first, and the owner filter holds for it too.
  const Json inPrint = Json::object(
      {{"queue", 1}, {"job", 7}, {"owner", "dan"}, {"title", "x"}, {"state", "Printing"}});
  view = {};
  rows = dyxd::SelectRows(listing, view, inPrint);
  // The job in print is added to the 240 listed ones and counts in the total. It waits in no
  // queue, hence the null position.
  EXPECT_EQ(rows.total, 241u);
  EXPECT_EQ(Numbers(rows).front(), 7);
  EXPECT_TRUE(rows.rows.front()["position"].is_null());
  view.owner = "ann";
  // The printing job belongs to dan, so the filter for ann leaves just her 80 listed jobs.
  EXPECT_EQ(dyxd::SelectRows(listing, view, inPrint).total, 80u);
}

TEST(JobRows, TheQueryOfAViewRoundTripsAndBadOnesAreRefused) {
  dyxd::JobListView view;
  view.owner = "<b>carol</b> & co";
  view.sort = "title";
  view.descending = true;
  view.page = 3;
  const std::string q = dyxd::QueryOf(view);
  // The owner's own "&" becomes %26, otherwise it would split the query, and spaces become %20
  // instead of "+".
  EXPECT_EQ(q, "owner=%3Cb%3Ecarol%3C%2Fb%3E%20%26%20co&sort=title&order=desc&page=3");
  // Values equal to the defaults are left out, so a plain view needs no query at all.
  EXPECT_EQ(dyxd::QueryOf({}), "");
  // Each pair is parsed alone into a fresh view, so every refusal has one cause. A page of
  // 99999999 is refused here, whereas page 99 passed to SelectRows is merely brought down to the
  // last page.
  for (const auto &[key, value] :
       std::vector<std::pair<std::string, std::string>>{{"page", "0"},
                                                        {"page", "-1"},
                                                        {"page", "x"},
                                                        {"page", ""},
                                                        {"page", "99999999"},
                                                        {"sort", "secret"},
                                                        {"order", "up"},
                                                        {"color", "red"}}) {
    dyxd::JobListView bad;
    EXPECT_NE(dyxd::ParseJobListView({{key, value}}, bad), "") << key << "=" << value;
  }
  dyxd::JobListView good;
  // An empty return means success, anything else is the error text. The order is not given, so
  // descending keeps its default of false.
  EXPECT_EQ(dyxd::ParseJobListView({{"owner", "ann"}, {"page", "2"}, {"sort", "owner"}}, good), "");
  EXPECT_EQ(good.owner, "ann");
  EXPECT_EQ(good.page, 2u);
  EXPECT_FALSE(good.descending);
}

}  // namespace
