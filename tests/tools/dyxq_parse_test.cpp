// dyxq and the pre-parser: submit names jobs from their data, show prints the
// page count and the pre-parse dictionary, parse reports what a file holds,
// and the demo pre-parses a job of each language.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json_reader.h"

#ifndef DYXQ_PATH
#error "DYXQ_PATH must name the dyxq binary"
#endif

namespace fs = std::filesystem;
using dyxtest::Json;

namespace {

std::string Quote(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class DyxqParse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dyxqparse.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(Dyxq({"init"}).status, 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  struct Result {
    int status = -1;
    std::string out;
  };
  Result Dyxq(const std::vector<std::string> &args) {
    std::string command =
        "env -u DYX_ROOT " + Quote(DYXQ_PATH) + " --root " + Quote((dir_ / "root").string());
    for (const auto &a : args) command += " " + Quote(a);
    Result r;
    FILE *p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return r;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  Json JsonOf(const std::vector<std::string> &args) {
    const Result r = Dyxq(args);
    EXPECT_EQ(r.status, 0) << r.out;
    const auto doc = dyxtest::ParseJson(r.out);
    EXPECT_TRUE(doc.has_value()) << r.out;
    return doc.value_or(Json{});
  }
  std::string File(const std::string &name, const std::string &bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  int Submit(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"submit"};
    all.insert(all.end(), args.begin(), args.end());
    const Result r = Dyxq(all);
    EXPECT_EQ(r.status, 0);
    int job = -1;
    EXPECT_EQ(std::sscanf(r.out.c_str(), "job %d queued", &job), 1) << r.out;
    return job;
  }

  fs::path dir_;
};

const std::string kPostScript =
    "%!PS-Adobe-3.0\n%%Title: (Quarterly Report)\n%%For: anna\n%%Pages: 4\n"
    "%%VORCustom1: (north)\n%%EndComments\n";
const std::string kPjl =
    "\x1b%-12345X@PJL JOB NAME=\"Invoice\"\r\n@PJL SET USERNAME=\"bert\"\r\n@PJL SET COPIES=2\r\n";
const std::string kPdf = [] {
  std::string out = "%PDF-1.4\n";
  const size_t catalog = out.size();
  out += "1 0 obj\n<<\n/Pages 2 0 R\n>>\nendobj\n";
  const size_t pages = out.size();
  out += "2 0 obj\n<<\n/Count 7\n>>\nendobj\n";
  const size_t info = out.size();
  out += "3 0 obj\n<<\n/Title (Brochure)\n/Author (Cleo)\n>>\nendobj\n";
  const size_t xref = out.size();
  char entries[128];
  std::snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n%010zu 00000 n \n",
                catalog, pages, info);
  return out + "xref\n0 4\n0000000000 65535 f \n" + entries +
         "trailer\n<<\n/Root 1 0 R\n/Info 3 0 R\n>>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
}();

TEST_F(DyxqParse, SubmitNamesJobsFromTheirData) {
  struct Case {
    const std::string *data;
    const char *file, *name, *document;
    int64_t pages;
  } cases[] = {
      {&kPostScript, "report.ps", "anna", "Quarterly Report", 4},
      {&kPjl, "invoice.prn", "bert", "Invoice", -1},
      {&kPdf, "brochure.pdf", "Cleo", "Brochure", 7},
  };
  for (const auto &c : cases) {
    const int job = Submit({File(c.file, *c.data)});
    const Json show = JsonOf({"show", std::to_string(job), "--json"});
    EXPECT_EQ(show["name"].text, c.name) << c.file;
    EXPECT_EQ(show["document"].text, c.document) << c.file;
    EXPECT_EQ(show["pages"].number, c.pages) << c.file;  // -1: not known
  }
}

TEST_F(DyxqParse, ShowPrintsThePreparseDictionary) {
  const int ps = Submit({File("report.ps", kPostScript)});
  const Json show = JsonOf({"show", std::to_string(ps), "--json"});
  EXPECT_EQ(show["preparse"]["*OrigPageCount"].text, "4");
  EXPECT_EQ(show["preparse"]["*Notes1"].text, "north");
  const int pjl = Submit({File("invoice.prn", kPjl)});
  EXPECT_EQ(JsonOf({"show", std::to_string(pjl), "--json"})["preparse"]["numcopies"].text, "2");
  const Result text = Dyxq({"show", std::to_string(ps)});
  EXPECT_NE(text.out.find("*Notes1 = north"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("pages       4"), std::string::npos) << text.out;
}

TEST_F(DyxqParse, NoParseAndTheOperatorsNameWin) {
  const int plain = Submit({File("report.ps", kPostScript), "--no-parse"});
  Json show = JsonOf({"show", std::to_string(plain), "--json"});
  EXPECT_EQ(show["name"].text, "report.ps");
  EXPECT_EQ(show["document"].text, "report.ps");
  EXPECT_TRUE(show["preparse"].members.empty());
  const int named = Submit({File("report.ps", kPostScript), "--name", "Mine"});
  show = JsonOf({"show", std::to_string(named), "--json"});
  EXPECT_EQ(show["name"].text, "Mine");
  EXPECT_EQ(show["document"].text, "Quarterly Report");
}

TEST_F(DyxqParse, ParseReportsTheItemsOfAFileWithoutSpoolingIt) {
  Json doc = JsonOf({"parse", File("report.ps", kPostScript), "--json"});
  EXPECT_EQ(doc["language"].text, "PostScript");
  std::vector<std::string> seen;
  for (const Json &item : doc["items"].items)
    seen.push_back(item["name"].text + "=" + item["value"].text);
  EXPECT_EQ(seen, (std::vector<std::string>{"submitter=anna", "page count=4", "custom 1=north",
                                            "title=Quarterly Report", "owner=anna"}));
  doc = JsonOf({"parse", File("brochure.pdf", kPdf), "--json"});
  EXPECT_EQ(doc["language"].text, "PDF");
  seen.clear();
  for (const Json &item : doc["items"].items)
    seen.push_back(item["name"].text + "=" + item["value"].text);
  EXPECT_EQ(seen, (std::vector<std::string>{"owner=Cleo", "title=Brochure", "page count=7"}));
  doc = JsonOf({"parse", File("invoice.prn", kPjl), "--json"});
  EXPECT_EQ(doc["language"].text, "PJL");
  EXPECT_EQ(doc["items"].items.size(), 2u);
  const Result none = Dyxq({"parse", (dir_ / "missing").string()});
  EXPECT_EQ(none.status, 1);
}

TEST_F(DyxqParse, DemoPreparsesAJobOfEachLanguage) {
  const Result r = Dyxq({"demo"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char *line :
       {"PostScript job", "name \"anna\", document \"Quarterly Report\", pages 4", "PJL job",
        "name \"bert\", document \"Invoice 2231\"", "PDF job",
        "name \"Bea Brown\", document \"Demo Brochure\", pages 3", "pre-parse *Duplex = On"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
}

}  // namespace
