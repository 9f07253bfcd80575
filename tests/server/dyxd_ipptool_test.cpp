// dyxd checked by the IPP suites that Debian's cups-ipp-utils ships:
// ipptool runs ipp-2.0.test (which includes ipp-1.1.test) once with a PDF
// and once with a PostScript file, then the single-operation files; every
// test must pass or be skipped by the suite's own rules. Each run's summary
// is printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dyxd_fixture.h"
#include "ipp_client.h"

namespace {

namespace fs = std::filesystem;

using dyxtest::ReadFile;
using dyxtest::ServerTest;

struct Counts {
  int passed = 0, failed = 0, skipped = 0;
};

// ipptool's verdicts: one "[PASS]", "[FAIL]" or "[SKIP]" per test.
Counts CountsOf(const std::string &report) {
  Counts c;
  for (size_t at = 0; (at = report.find('[', at)) != std::string::npos; ++at) {
    if (report.compare(at, 6, "[PASS]") == 0) ++c.passed;
    if (report.compare(at, 6, "[FAIL]") == 0) ++c.failed;
    if (report.compare(at, 6, "[SKIP]") == 0) ++c.skipped;
  }
  return c;
}

class IpptoolTest : public ServerTest {
 public:
  void SetUp() override {
    ServerTest::SetUp();
    if (std::system("command -v ipptool >/dev/null 2>&1") != 0) {
      if (const char *ci = std::getenv("CI"); ci != nullptr && *ci != '\0')
        FAIL() << "ipptool not found (Debian's cups-ipp-utils; bash dev.sh installs it)";
      GTEST_SKIP() << "ipptool not found: install Debian's cups-ipp-utils (bash dev.sh does)";
    }
  }

  // Runs one suite file against `uri` with `file` as its document; its
  // verdicts, and its report on failure.
  Counts Run(const std::string &uri, const std::string &suite, const fs::path &file) {
    const fs::path report = dir_ / ("ipptool-" + suite + "-" + file.filename().string() + ".txt");
    const std::string command = "timeout 300 ipptool -t -T 30 -f '" + file.string() + "' '" + uri +
                                "' '" + suite + "' >'" + report.string() + "' 2>&1";
    const int rc = std::system(command.c_str());
    const std::string text = ReadFile(report);
    const Counts c = CountsOf(text);
    std::printf("ipptool %s with %s: %d passed, %d failed, %d skipped\n", suite.c_str(),
                file.filename().string().c_str(), c.passed, c.failed, c.skipped);
    EXPECT_EQ(rc, 0) << suite << " with " << file << ":\n" << text << "\n" << Log();
    EXPECT_EQ(c.failed, 0) << text;
    EXPECT_GT(c.passed, 0) << text;
    return c;
  }

  fs::path Write(const std::string &name, const std::string &bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path Pdf() {
    return Write("page.pdf",
                 "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                 "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                 "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj\n"
                 "trailer << /Root 1 0 R >>\n%%EOF\n");
  }
  fs::path PostScript() {
    return Write("page.ps",
                 "%!PS-Adobe-3.0\n%%Title: ipptool\n%%Pages: 1\n%%EndComments\n"
                 "/Helvetica findfont 12 scalefont setfont 72 720 moveto (ipptool) show\n"
                 "showpage\n%%EOF\n");
  }
  std::string Uri() const { return dyxtest::IppPrinterUri(httpPort_); }
};

TEST_F(IpptoolTest, TheIpp20SuitePassesWithPdfAndPostScript) {
  StartDyxd();
  Run(Uri(), "ipp-2.0.test", Pdf());
  Run(Uri(), "ipp-2.0.test", PostScript());
  EXPECT_EQ(Stop(), 0);
}

TEST_F(IpptoolTest, TheSingleOperationFilesPass) {
  // Slow enough that a job is still there for cancel-current-job to cancel.
  StartDyxd({"--pace", "0.05"});
  const fs::path pdf = Pdf();
  for (const char *suite :
       {"print-job.test", "create-job.test", "get-jobs.test", "cancel-current-job.test",
        "print-job-hold.test", "print-job-deflate.test", "print-job-gzip.test"})
    Run(Uri(), suite, pdf);
  // Get-Job-Attributes is asked of a job's own URI.
  const dyxtest::IppAnswer a = dyxtest::SendIpp(
      httpPort_, dyxtest::IppRequest(IPP_OP_PRINT_JOB, Uri()).get(), ReadFile(pdf));
  ASSERT_EQ(a.Status(), IPP_STATUS_OK);
  Run(a.Value("job-uri"), "get-job-attributes.test", pdf);
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
