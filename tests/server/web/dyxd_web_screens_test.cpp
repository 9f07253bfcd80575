// The status page as an operator sees it, in headless Chromium driven over
// its DevTools pipe with the token given: a job list holding jobs in every
// state (printing, waiting, held, held until a time, in a queue that does not
// print, printed, failed), each row one line high and offering only the
// actions its state allows; a job page; the history of finished jobs. The
// three screenshots are kept in the build tree's artifacts (bash dev.sh
// screenshots copies them to docs/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "devtools_pipe.h"
#include "dyxd_fixture.h"
#include "http_client.h"
#include "json_reader.h"

#ifndef DYX_ARTIFACT_DIR
#error "DYX_ARTIFACT_DIR must name the build tree's folder for kept artifacts"
#endif

namespace {

namespace fs = std::filesystem;

using dyxtest::DevTools;
using dyxtest::Http;
using dyxtest::Json;
using dyxtest::ReadFile;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

std::string Chromium() {
  if (const char *named = std::getenv("DYX_CHROMIUM"); named != nullptr && *named != '\0')
    return access(named, X_OK) == 0 ? named : "";
  for (const char *p : {"/usr/bin/chromium", "/usr/local/bin/chromium"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

class WebScreens : public ServerTest {
 public:
  void SetUp() override {
    ServerTest::SetUp();
    chromium_ = Chromium();
    if (chromium_.empty()) {
      const char *ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "chromium not found";
      GTEST_SKIP() << "chromium not found (bash dev.sh installs it, or set DYX_CHROMIUM)";
    }
  }

  std::string Token() const {
    std::string t = ReadFile(root_ + "/scsi0/spool/dyxd.token");
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }
  std::string Url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
  }
  int Job(const std::string &file, const std::string &owner, const std::string &queue,
          std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        File(file, "%!PS\nshowpage\n"), "--queue", queue, "--name", owner, "--no-parse"};
    args.insert(args.end(), more.begin(), more.end());
    return Submit(args);
  }
  std::string Place(int job) {
    const dyxtest::Result r = Dyxq({"show", std::to_string(job), "--json"});
    if (r.status != 0) return "gone";
    const std::optional<Json> doc = dyxtest::ParseJson(r.out);
    return doc ? (*doc)["state"].text + " " + std::to_string((*doc)["queue"].number) : "?";
  }

  // A store with finished jobs and a job of every state; the expected
  // actions of each, as the action rules allow them.
  std::map<int, std::vector<std::string>> EveryState() {
    std::map<int, std::vector<std::string>> expected;
    // Finished first, at 2 s a page: two printed (one of them then cancelled
    // from the printed queue) and one cancelled before it printed.
    const int printed = Job("march invoices.ps", "ann", "1");
    const int gone = Job("old draft.ps", "bob", "1");
    const int withdrawn = Job("wrong file.ps", "carol", "3");
    EXPECT_TRUE(
        WaitUntil([&] { return Place(printed) == "Queued 4" && Place(gone) == "Queued 4"; }, 30))
        << Log();
    EXPECT_EQ(Dyxq({"rm", std::to_string(gone)}).status, 0);
    EXPECT_EQ(Dyxq({"rm", std::to_string(withdrawn)}).status, 0);
    expected[printed] = {"cancel", "reprint"};
    // In print for a minute: thirty pages, released into the normal queue.
    const int printing = Job("annual report 2026 - final version for the board.ps", "dave", "3");
    EXPECT_EQ(Dyxq({"set", std::to_string(printing), "pages", "30"}).status, 0);
    EXPECT_EQ(Dyxq({"release", std::to_string(printing)}).status, 0);
    EXPECT_TRUE(WaitUntil([&] { return Place(printing).rfind("Queued", 0) != 0; }, 20)) << Log();
    expected[printing] = {"cancel"};
    expected[Job("weekly report.ps", "ann", "1")] = {"hold", "cancel", "move"};
    expected[Job("Unknown customer letter.ps", "erin", "2")] = {"hold", "cancel", "move"};
    expected[Job("payroll.ps", "frank", "3")] = {"release", "cancel", "move"};
    expected[Job("night batch.ps", "grace", "3", {"--at", "+7200"})] = {"release", "cancel",
                                                                        "move"};
    expected[Job("label sheet.ps", "heidi", "0")] = {"cancel", "move"};
    expected[Job("archived manual.ps", "ivan", "7")] = {"cancel", "move"};
    const int failed = Job("broken scan.ps", "judy", "3");
    EXPECT_EQ(Dyxq({"set", std::to_string(failed), "error", "the printer ran out of paper"}).status,
              0);
    EXPECT_EQ(Dyxq({"move", std::to_string(failed), "6"}).status, 0);
    expected[failed] = {"cancel", "move"};
    return expected;
  }

  // The browser on `path` with the token in its tab, once the script has
  // refreshed the page.
  void Open(DevTools &browser, const std::string &path) {
    ASSERT_TRUE(browser.Navigate(Url(path)));
    ASSERT_TRUE(browser.WaitFor("document.readyState === 'complete'", 30));
    ASSERT_TRUE(browser.Evaluate("sessionStorage.setItem('dyx-token', '" + Token() + "'), 'ok'"));
    const std::string before =
        browser.Evaluate("document.body.dataset.refreshed || '0'").value_or("0");
    ASSERT_TRUE(browser.Navigate(Url(path)));
    ASSERT_TRUE(
        browser.WaitFor("document.readyState === 'complete' && "
                        "Number(document.body.dataset.refreshed || 0) >= 1",
                        30))
        << before;
  }

  void Keep(DevTools &browser, const std::string &name) {
    const std::optional<std::string> png = browser.Screenshot();
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_GT(png->size(), 10000u);
    const fs::path artifacts = DYX_ARTIFACT_DIR;
    fs::create_directories(artifacts);
    dyxtest::WriteFile((artifacts / name).string(), *png);
  }

  std::string chromium_;
};

TEST_F(WebScreens, EachRowIsOneLineAndOffersOnlyTheActionsItsStateAllows) {
  StartDyxd({"--pace", "0.5"});
  const std::map<int, std::vector<std::string>> expected = EveryState();
  const fs::path profile = dir_ / "chromium-screens";
  fs::create_directories(profile);
  DevTools browser(chromium_, profile.string(), 1400, 900);
  ASSERT_TRUE(browser.Ok());
  ASSERT_TRUE(browser.OpenTab());
  Open(browser, "/");
  // The actions shown, visible with the token, per row: "job:a,b,c;..."
  const std::string shown =
      browser
          .Evaluate(
              "Array.from(document.querySelectorAll('#jobs tbody tr')).map((tr) => tr.dataset.job "
              "+ "
              "':' + Array.from(tr.querySelectorAll('[data-action]')).filter((b) => "
              "b.offsetParent !== null).map((b) => b.dataset.action).join(',')).join(';')")
          .value_or("");
  std::string want;
  std::map<std::string, std::string> byJob;
  for (const auto &[job, actions] : expected) {
    std::string list;
    for (const std::string &a : actions) list += (list.empty() ? "" : ",") + a;
    byJob[std::to_string(job)] = list;
  }
  size_t rows = 0;
  for (size_t at = 0; at < shown.size();) {
    const size_t end = std::min(shown.find(';', at), shown.size());
    const std::string row = shown.substr(at, end - at);
    const std::string job = row.substr(0, row.find(':'));
    ++rows;
    ASSERT_TRUE(byJob.count(job)) << row;
    EXPECT_EQ(row.substr(row.find(':') + 1), byJob[job]) << "job " << job;
    at = end + 1;
  }
  EXPECT_EQ(rows, expected.size()) << shown;
  // One line a job: every row as high as a row of one line, the long title
  // cut short on the page and whole on hover.
  EXPECT_EQ(browser
                .Evaluate("String(Array.from(document.querySelectorAll('#jobs tbody tr')).every("
                          "(tr) => tr.getBoundingClientRect().height < 2 * "
                          "parseFloat(getComputedStyle(tr.cells[0]).fontSize) * 1.6))")
                .value_or(""),
            "true");
  EXPECT_EQ(browser
                .Evaluate("String(Array.from(document.querySelectorAll('#jobs td.title')).some("
                          "(td) => td.scrollWidth > td.clientWidth && "
                          "td.title.startsWith('annual report 2026 - final version')))")
                .value_or(""),
            "true");
  // Cancel asks first: a refused confirmation cancels nothing.
  ASSERT_TRUE(browser.Evaluate("window.confirm = () => false, 'ok'"));
  const int held = std::prev(expected.end())->first;
  ASSERT_TRUE(browser.Evaluate("document.querySelector('tr[data-job=\"" + std::to_string(held) +
                               "\"] button[data-action=\"cancel\"]').click(), 'ok'"));
  EXPECT_FALSE(WaitUntil([&] { return Place(held) == "gone"; }, 1));
  // The token is forgotten on request: the actions go with it.
  ASSERT_TRUE(browser.Evaluate("document.getElementById('token-forget').click(), 'ok'"));
  EXPECT_EQ(browser.Evaluate("String(sessionStorage.getItem('dyx-token'))").value_or(""), "null");
  EXPECT_EQ(browser
                .Evaluate("String(Array.from(document.querySelectorAll('td.actions')).every("
                          "(td) => td.offsetParent === null))")
                .value_or(""),
            "true");
}

TEST_F(WebScreens, TheJobListAJobPageAndTheHistoryAreKeptAsScreenshots) {
  StartDyxd({"--pace", "0.5"});
  const std::map<int, std::vector<std::string>> expected = EveryState();
  const fs::path profile = dir_ / "chromium-screens";
  fs::create_directories(profile);
  DevTools browser(chromium_, profile.string(), 1400, 900);
  ASSERT_TRUE(browser.Ok());
  ASSERT_TRUE(browser.OpenTab());
  Open(browser, "/");
  EXPECT_EQ(browser.Evaluate("document.getElementById('printer-state').textContent").value_or(""),
            "printing");
  Keep(browser, "status-page-jobs.png");
  // The job page of the failed job: labels, its error, the internals folded.
  Open(browser, "/jobs/" + std::to_string(std::prev(expected.end())->first));
  EXPECT_EQ(browser.Evaluate("String(document.getElementById('internals').open)").value_or(""),
            "false");
  EXPECT_NE(browser.Evaluate("document.getElementById('fields').innerText")
                .value_or("")
                .find("the printer ran out of paper"),
            std::string::npos);
  Keep(browser, "status-page-job.png");
  Open(browser, "/history");
  const std::string history =
      browser.Evaluate("document.getElementById('history').innerText").value_or("");
  // Each job under the name the history keeps (here the --name given).
  for (const char *text : {"completed", "canceled", "aborted", "ann", "carol", "judy"})
    EXPECT_NE(history.find(text), std::string::npos) << text << "\n" << history;
  Keep(browser, "status-page-history.png");
}

}  // namespace
