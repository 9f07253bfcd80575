// The status page in a real browser: Debian's headless Chromium loads the job
// list of a dyxd holding three jobs, one named to run script if any text of a
// job ever became markup, once without the page's script (a web folder
// without dyx.js: the server's HTML alone) and once with it (the rows rebuilt
// by the script, under the page's Content-Security-Policy). The screenshot is
// kept in the build tree.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "devtools_pipe.h"
#include "dyxd_fixture.h"
#include "http_client.h"

#ifndef DYX_ARTIFACT_DIR
#error "DYX_ARTIFACT_DIR must name the build tree's folder for kept artifacts"
#endif

namespace {

namespace fs = std::filesystem;

using dyxtest::ReadFile;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

// Texts that are markup if they are not escaped (a job's name holds 31
// bytes; a custom text 127): elements with handlers, a script, an element
// the DOM would show, and a handler that would change the title.
const char *const kHostile[] = {
    "<img src=x onerror=alert(1)>",
    "<script>alert(1)</script>",
    "<b id=pwned>x</b> & 'q'",
    "<img src=x onerror=\"document.title='pwned'\">",
};

// Chromium: $DYX_CHROMIUM, else `chromium` on PATH; empty when there is none.
std::string FindChromium() {
  if (const char *named = std::getenv("DYX_CHROMIUM"); named != nullptr && *named != '\0')
    return access(named, X_OK) == 0 ? named : "";
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    const size_t end = dirs.find(':', at);
    const std::string candidate = dirs.substr(at, end - at) + "/chromium";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

class WebBrowser : public ServerTest {
 public:
  void SetUp() override {
    ServerTest::SetUp();
    chromium_ = FindChromium();
    if (chromium_.empty()) {
      const char *ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true")
        FAIL() << "chromium not found (install Debian's chromium, or set DYX_CHROMIUM)";
      GTEST_SKIP() << "chromium not found: the browser cases need Debian's chromium "
                      "(bash dev.sh installs it) or DYX_CHROMIUM";
    }
  }

  // Chromium headless on `url` with `mode` (--dump-dom or --screenshot=FILE);
  // what it printed. Bounded: `timeout` ends it and its children.
  std::string Browse(const std::string &url, const std::string &mode) {
    const fs::path profile = dir_ / ("chromium-profile-" + std::to_string(runs_++));
    fs::create_directories(profile);
    std::vector<std::string> argv = {"/usr/bin/timeout", "--kill-after=10", "90"};
    const std::vector<std::string> browser = dyxtest::HeadlessChromium(chromium_, profile.string());
    argv.insert(argv.end(), browser.begin(), browser.end());
    argv.insert(argv.end(), {"--virtual-time-budget=8000", "--window-size=1280,860"});
    argv.push_back(mode);
    argv.push_back(url);
    const std::string out = (dir_ / "chromium.out").string();
    const std::string err = (dir_ / "chromium.err").string();
    const pid_t pid = Launch(argv, out, err);
    EXPECT_GT(pid, 0);
    int status = -1;
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "chromium failed:\n"
        << ReadFile(err).substr(0, 4000);
    return ReadFile(out);
  }

  // dyxd serving the page's files, or all of them but its script.
  void StartServing(bool script) {
    if (script) {
      StartDyxd();
      return;
    }
    const fs::path web = dir_ / "web-without-script";
    fs::create_directories(web);
    for (const auto &e : fs::directory_iterator(DYXD_WEB_DIR))
      if (e.path().extension() != ".js") fs::copy_file(e.path(), web / e.path().filename());
    StartDyxd({"--web-dir", web.string()});
  }

  std::string Url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
  }

  // Three held jobs (hold queues do not print): one plain, two hostile.
  std::vector<int> ThreeJobs() {
    const std::string file = File("data.txt", "plain text\n");
    std::vector<int> jobs;
    jobs.push_back(Submit({file, "--queue", "3", "--name", "quarterly report", "--no-parse"}));
    for (const char *name : {kHostile[0], kHostile[1]})
      jobs.push_back(Submit({file, "--queue", "3", "--name", name, "--no-parse"}));
    return jobs;
  }

  // What the DOM must hold: every job's row, the hostile names as text, and
  // nothing that came from them as markup.
  void ExpectEscaped(const std::string &dom, const std::vector<int> &jobs) {
    for (const int job : jobs)
      EXPECT_NE(dom.find("<tr data-job=\"" + std::to_string(job) + "\""), std::string::npos) << job;
    EXPECT_NE(dom.find("quarterly report"), std::string::npos);
    // A text node serialises "<" and ">" as references; an element would not.
    // --name gives the owner, the owner column shows it.
    // The owner's cell carries its whole text on hover too, as an attribute.
    for (const std::string text :
         {"&lt;img src=x onerror=alert(1)&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;"})
      EXPECT_NE(dom.find("<td class=\"owner\" title=\"" + text + "\">" + text + "</td>"),
                std::string::npos)
          << dom;
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_FALSE(std::regex_search(dom, std::regex("<script>")));
    EXPECT_NE(dom.find("<title>dyxd: Jobs</title>"), std::string::npos);
    EXPECT_EQ(dom.find("pwned</title>"), std::string::npos);
  }

  std::string chromium_;
  int runs_ = 0;
};

TEST_F(WebBrowser, WithoutScriptTheServersHtmlShowsHostileNamesAsText) {
  StartServing(false);
  const std::vector<int> jobs = ThreeJobs();
  const std::string dom = Browse(Url("/"), "--dump-dom");
  ExpectEscaped(dom, jobs);
  EXPECT_NE(dom.find("id=\"pipeline\""), std::string::npos);
  EXPECT_EQ(dom.find("data-refreshed"), std::string::npos);  // no script ran at all
}

TEST_F(WebBrowser, ThePagesScriptRunsUnderThePolicyAndShowsHostileNamesAsText) {
  StartServing(true);
  const std::vector<int> jobs = ThreeJobs();
  // The page's own script ran and rebuilt the rows from /api/jobs.
  const std::string dom = Browse(Url("/"), "--dump-dom");
  EXPECT_TRUE(std::regex_search(dom, std::regex("<body[^>]* data-refreshed=\"[1-9]")))
      << dom.substr(0, 2000);
  ExpectEscaped(dom, jobs);
}

class WebBrowserJobPage : public WebBrowser, public ::testing::WithParamInterface<bool> {};

TEST_P(WebBrowserJobPage, ShowsItsFieldsEscaped) {
  StartServing(GetParam());
  const std::string file = File("data.txt", "plain text\n");
  const int job = Submit({file, "--queue", "3", "--name", kHostile[2], "--no-parse"});
  ASSERT_EQ(Dyxq({"set", std::to_string(job), "cust1", kHostile[3]}).status, 0);
  {
    const std::string dom = Browse(Url("/jobs/" + std::to_string(job)), "--dump-dom");
    EXPECT_EQ(dom.find("data-refreshed") != std::string::npos, GetParam());
    EXPECT_NE(dom.find("<td>&lt;b id=pwned&gt;x&lt;/b&gt; &amp; 'q'</td>"), std::string::npos)
        << dom.substr(0, 3000);
    EXPECT_NE(dom.find("<td>&lt;img src=x onerror=\"document.title='pwned'\"&gt;</td>"),
              std::string::npos);
    EXPECT_EQ(dom.find("<b id="), std::string::npos);
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_EQ(dom.find("pwned</title>"), std::string::npos);
    EXPECT_NE(dom.find("id=\"subfiles\""), std::string::npos);
    EXPECT_NE(dom.find("<title>dyxd: Job " + std::to_string(job) + "</title>"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Script, WebBrowserJobPage, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return i.param ? "WithScript" : "WithoutScript";
                         });

TEST_F(WebBrowser, AScreenshotOfTheJobListIsKeptInTheBuildTree) {
  StartServing(true);
  ThreeJobs();
  const fs::path artifacts = DYX_ARTIFACT_DIR;
  fs::create_directories(artifacts);
  const fs::path shot = artifacts / "status-page.png";
  fs::remove(shot);
  Browse(Url("/"), "--screenshot=" + shot.string());
  ASSERT_TRUE(fs::exists(shot));
  const std::string png = ReadFile(shot);
  EXPECT_GT(png.size(), 10000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
