// Jobs named as people name them: the title and the owner of print data from
// real producers (enscript, groff, Ghostscript, qpdf), made at test time,
// read the same whether dyxq submits on a root of its own or through dyxd.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dyxd_fixture.h"
#include "json_reader.h"

namespace {

using dyxtest::Json;
using dyxtest::ReadFile;
using dyxtest::Result;
using dyxtest::ServerTest;

struct Named {
  const char *file;
  const char *title;
  const char *owner;
};

class JobNames : public ServerTest {
 public:
  // Runs a producer; the test stops when it fails.
  void Make(const std::vector<std::string> &argv) {
    const Result r = Spawn("/usr/bin/env", argv);
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  }

  // The four files: PostScript from enscript; a PDF of it from Ghostscript
  // (a plain cross-reference table) with an author; the same PDF rewritten by
  // qpdf with object streams (a cross-reference stream, as most producers
  // write); PJL around groff's PostScript, as a driver sends it.
  void MakeFiles() {
    const std::string text = File("letter.txt", "Dear reader,\nthe figures follow.\n");
    const std::string ps = (dir_ / "files" / "report.ps").string();
    Make({"enscript", "-q", "-t", "Quarterly report", "-p", ps, text});
    const std::string pdf = (dir_ / "files" / "report.pdf").string();
    Make({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf,
          "-c", "[ /Author (carol) /DOCINFO pdfmark", "-f", ps});
    const std::string streams = (dir_ / "files" / "streams.pdf").string();
    Make({"qpdf", "--object-streams=generate", pdf, streams});
    ASSERT_NE(ReadFile(streams).find("/XRef"), std::string::npos) << "no cross-reference stream";
    const std::string ms = File("invoice.ms", ".TL\nInvoice 2231\n.PP\nDue in thirty days.\n");
    const Result groff = Spawn("/usr/bin/env", {"groff", "-ms", "-Tps", ms});
    ASSERT_EQ(groff.status, 0) << groff.err;
    File("invoice.pjl", "\x1b%-12345X@PJL JOB NAME=\"Invoice 2231\"\r\n@PJL SET USERNAME=\"bob\"\r\n"
                        "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n" +
                            groff.out + "\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X");
  }

  // Submits the files (held: the pipeline leaves them alone) and gives each
  // job's object.
  std::vector<Json> SubmitAll(const std::vector<Named> &files) {
    std::vector<Json> jobs;
    for (const Named &n : files) {
      const int job = Submit({(dir_ / "files" / n.file).string(), "--queue", "3"});
      jobs.push_back(ShowJob(job));
    }
    return jobs;
  }
};

TEST_F(JobNames, SubmitNamesTheJobsTheSameWithAndWithoutDyxd) {
  MakeFiles();
  const std::vector<Named> files = {{"report.ps", "Quarterly report", "report.ps"},
                                    {"report.pdf", "Quarterly report", "carol"},
                                    {"streams.pdf", "Quarterly report", "carol"},
                                    {"invoice.pjl", "Invoice 2231", "bob"}};
  Init();
  const std::vector<Json> alone = SubmitAll(files);
  StartDyxd();
  const std::vector<Json> served = SubmitAll(files);
  ASSERT_EQ(alone.size(), served.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].file);
    EXPECT_EQ(alone[i]["title"].text, files[i].title);
    EXPECT_EQ(alone[i]["owner"].text, files[i].owner);
    for (const char *key : {"title", "owner", "name", "document", "submitted_by"})
      EXPECT_EQ(served[i][key].text, alone[i][key].text) << key;
  }
  // show and the listing show them so.
  EXPECT_NE(Dyxq({"show", std::to_string(served[1]["job"].number)})
                .out.find("\n  title       Quarterly report\n  owner       carol\n"),
            std::string::npos);
  const Result list = Dyxq({"list", "--queue", "3"});
  EXPECT_TRUE(std::regex_search(list.out, std::regex(" carol +Quarterly report\n"))) << list.out;
  EXPECT_TRUE(std::regex_search(list.out, std::regex(" bob +Invoice 2231\n"))) << list.out;
}

// An LPD job: J is its title, P its owner, and its output file is named by J.
TEST_F(JobNames, AnLpdJobIsTitledByItsJobNameAndOwnedByItsUser) {
  StartDyxd();
  const std::string data = "%!PS-Adobe-3.0\n%%Title: from the data\n%%For: mallory\nshowpage\n";
  const dyxtest::LpdFile control{"cfA007client",
                                 "Hclient.example\nPalice\nJBudget 2027\nNbudget.ps\n"
                                 "ldfA007client\n"};
  ASSERT_EQ(SendLpdJob("lp", control, {{"dfA007client", data}}), "");
  ASSERT_TRUE(dyxtest::WaitUntil([&] { return Printed().size() == 1; }, 30)) << Log();
  const std::vector<Json> jobs = StoreJobs();
  ASSERT_EQ(jobs.size(), 1u);
  const Json job = ShowJob(jobs[0]["job"].number);
  EXPECT_EQ(job["title"].text, "Budget 2027");
  EXPECT_EQ(job["owner"].text, "alice");
  EXPECT_EQ(Printed()[0].filename().string(),
            std::to_string(jobs[0]["job"].number) + "-Budget_2027.prn");
}

// A raw job is named by its data: %%Title, and %%For as it was sent.
TEST_F(JobNames, ARawJobIsNamedByItsData) {
  StartDyxd();
  SendRaw("%!PS-Adobe-3.0\n%%Title: Minutes of the board\n%%For: Dana Example (dana)\n"
          "showpage\n");
  ASSERT_TRUE(dyxtest::WaitUntil([&] { return Printed().size() == 1; }, 30)) << Log();
  const std::vector<Json> jobs = StoreJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["title"].text, "Minutes of the board");
  EXPECT_EQ(jobs[0]["owner"].text, "Dana Example (dana)");
  EXPECT_EQ(Printed()[0].filename().string(),
            std::to_string(jobs[0]["job"].number) + "-Minutes_of_the_board.prn");
}

}  // namespace
