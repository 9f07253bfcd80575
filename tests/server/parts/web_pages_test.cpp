// The status page's parts that need no server: the escaping of every text,
// the pages built from hostile objects, and the token's comparison.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/web/web_pages.h"
#include "server/web/web_token.h"

namespace {

using dyxd::Html;
using dyxviews::Json;

TEST(WebPages, HtmlEscapesEveryCharacterThatEndsATextOrAnAttribute) {
  struct Case {
    const char *text;
    const char *html;
  };
  for (const Case &c :
       {Case{"plain", "plain"}, Case{"a&b", "a&amp;b"}, Case{"<b>", "&lt;b&gt;"},
        Case{"\"x\"", "&quot;x&quot;"}, Case{"it's", "it&#39;s"}, Case{"&amp;", "&amp;amp;"},
        Case{"", ""}, Case{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}}) {
    EXPECT_EQ(Html(c.text), c.html) << c.text;
  }
}

// Every caller's text in every place a page puts one: nothing of it is markup.
TEST(WebPages, HostileTextsNeverBecomeMarkup) {
  const std::string evil = "\"'><img src=x onerror=alert(1)>";
  const Json queues = Json::parse(
      R"({"queues": [{"queue": 1, "type": "normal", "name": "", "may_print": true, "jobs": 1}]})");
  Json job = Json::object();
  for (const char *key : {"queue", "position", "job", "pages", "size"}) job[key] = 1;
  for (const char *key : {"state", "owner", "name", "arrived_text"}) job[key] = evil;
  Json listing = Json::object();
  listing["queues"] = Json::array({Json::object({{"queue", 1}, {"jobs", Json::array({job})}})});
  Json pair = Json::object({{"key", 1}, {"job", 1}, {"state", evil}, {"name", evil}});
  Json status = Json::object({{"ripping", pair},
                              {"waiting", Json::array({pair})},
                              {"printing", Json::array({pair})},
                              {"jobs", Json::array({1})}});
  Json shown = Json::object({{"job", 1}, {"name", evil}, {"cust1", evil}});
  shown["preparse"] = Json::object({{evil, evil}});
  shown["jobconf"] = Json::object({{evil, evil}});
  shown["sub_files"] = Json::array({Json::object({{"index", 0}, {"name", evil}, {"size", 1}})});
  for (const bool readonly : {false, true}) {
    const dyxd::PageFrame frame{readonly};
    const dyxd::JobListView view{"1", "name", true};
    for (const std::string &page :
         {dyxd::JobListPage(frame, view, listing, queues, status),
          dyxd::PipelinePage(frame, status), dyxd::JobPage(frame, shown, queues),
          dyxd::ErrorPage(400, evil)}) {
      EXPECT_EQ(page.find("<img"), std::string::npos) << page;
      EXPECT_EQ(page.find("\"'>"), std::string::npos);
      EXPECT_NE(page.find("&quot;&#39;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    }
  }
}

TEST(WebPages, ReadOnlyPagesOfferNoActionAndSayWhy) {
  const Json queues = Json::parse(R"({"queues": []})");
  Json listing =
      Json::parse(R"({"queues": [{"queue": 1, "jobs": [{"job": 4, "queue": 1, "position": 1}]}]})");
  const Json status =
      Json::parse(R"({"ripping": null, "waiting": [], "printing": [], "jobs": []})");
  const std::string ro = dyxd::JobListPage({true}, {}, listing, queues, status);
  EXPECT_EQ(ro.find("data-action"), std::string::npos);
  EXPECT_EQ(ro.find("token-form"), std::string::npos);
  EXPECT_NE(ro.find(">read-only<"), std::string::npos);
  const std::string rw = dyxd::JobListPage({false}, {}, listing, queues, status);
  EXPECT_NE(rw.find("data-action=\"cancel\" data-job=\"4\""), std::string::npos);
  EXPECT_NE(rw.find("id=\"token-form\""), std::string::npos);
}

TEST(WebToken, OnlyTheTokenItselfMatches) {
  char dir[] = "/tmp/dyxtoken.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = dir;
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
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    text = line;
    text.pop_back();
  }
  EXPECT_TRUE(token.Matches(text));
  std::string flipped = text;
  flipped[63] = flipped[63] == '0' ? '1' : '0';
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
