// PDF print options and VDP page information: the paper size and page count
// of real PDFs (Ghostscript, groff, qpdf with object streams) against
// pdfinfo, boxes inherited from the page tree, and PDFs qpdf refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "paper_fixture.h"

namespace dyxtest {
namespace {

// Widths and heights are in points. A page of 612 by 792 is to be named Letter and one of 595 by
// 842 A4; the tests below that use another size, such as 500 by 400, expect "Custom".
constexpr const char *kLetterA4 =
    "*PaperDimension Letter/US Letter: \"612 792\"\n*PaperDimension A4/A4: \"595 842\"\n";

class PdfOptionsTest : public PaperTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, then the two-paper PPD is put in place, so the expected
    // paper names depend on kLetterA4 alone.
    PaperTest::SetUp();
    UsePpd(Ppd(kLetterA4));
  }
  // Takes a file name inside the spool directory and hands on the controller path, not the host
  // path. The raw result is returned because the tests tell 0 from -1.
  int32_t Options(const std::string &name) {
    return DYXParsePDFPrintOptions(("/scsi0/spool/" + name).c_str(), kJob, 1);
  }
  void WriteDefaults(const Entries &e) const {
    WriteDictFile(Host("/scsi0/dev0/preparse.default"), e);
  }
  // pdfinfo's page count and first page size, as "N WxH".
  std::string PdfInfo(const std::string &name) const {
    const std::string out = Output("pdfinfo " + name);
    // The matches hold iterators into the text they were found in, so the tool's output has to
    // stay in a named string until the return. "Pages: 3" and "Page size: 612 x 792 pts" give "3
    // 612x792"; fractions of a point are rounded.
    std::smatch pages, size;
    if (!std::regex_search(out, pages, std::regex(R"(Pages:\s+(\d+))")) ||
        !std::regex_search(out, size, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+))")))
      return "(pdfinfo failed)";
    return pages[1].str() + " " + std::to_string(std::lround(std::stod(size[1]))) + "x" +
           std::to_string(std::lround(std::stod(size[2])));
  }
  void MakePostScript(int pages) const {
    // The for loop leaves the page number on the stack, and after "page " is shown it is converted
    // into a 3-character string. That limits this program to 999 pages.
    WriteHostFile(Host("/scsi0/spool/in.ps"),
                  "%!PS\n/Times-Roman findfont 24 scalefont setfont\n1 1 " + std::to_string(pages) +
                      " { 72 500 moveto (page ) show 3 string cvs show showpage } for\n");
  }
};

TEST_F(PdfOptionsTest, LetterPageFromDefaultsReplacesWhatTheFileHeld) {
  WriteDefaults({{"*Duplex", "None"}});
  // The leftover entry must vanish: the comparison below takes the whole dictionary, so merging
  // the new values into the old file would fail.
  WriteHostFile(PreparsePath(), "*Old\tgone\n");
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  WriteHostFile(Host("/scsi0/spool/one.pdf"), b.Build({"/Root 1 0 R", "/Size 4"}));
  Log().Clear();
  ASSERT_EQ(Options("one.pdf"), 0);
  const std::map<std::string, std::string> want = {
      {"*Duplex", "None"}, {"*PageSize", "Letter"}, {"*OrigPageCount", "1"}};
  // The empty map stands in for a file that was not written, so that case is reported as a plain
  // mismatch instead of an access to an empty optional.
  EXPECT_EQ(Preparse().value_or(std::map<std::string, std::string>{}), want);
  EXPECT_EQ(Job().numPages, 1);
  // The page number's change, then the stored pre-parse results.
  ASSERT_FALSE(Log().Events().empty());
  EXPECT_EQ(Log().Events().back(), (Event{6, kJob, 4, 1}));
  EXPECT_EQ(Log().Notes().back(), (Note{67002, 1, 4, kJob}));
}

TEST_F(PdfOptionsTest, InheritedBoxAndCustomSize) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  // The first page has no box of its own and takes 500 by 500 from its parent. Neither PPD paper
  // has that size, hence "Custom". The Letter box of the second page must not decide the result.
  b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 500 500] >>");
  b.Add("<< /Type /Page /Parent 2 0 R >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  WriteHostFile(Host("/scsi0/spool/tree.pdf"), b.Build({"/Root 1 0 R", "/Size 5"}));
  ASSERT_EQ(Options("tree.pdf"), 0);
  EXPECT_EQ(PreparseValue("*PageSize"), "Custom");
  EXPECT_EQ(PreparseValue("*CustomPageSize"), "500.000000 500.000000");
  EXPECT_EQ(PreparseValue("*OrigPageCount"), "2");
  EXPECT_EQ(Job().numPages, 2);
}

TEST_F(PdfOptionsTest, FilesWithoutReadablePagesWriteNothing) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
  const std::string empty = b.Build({"/Root 1 0 R", "/Size 3"});
  // In turn: no PDF at all, an empty file, a complete PDF with no pages, an object that never
  // ends, and the first half of the complete one.
  for (const std::string &bytes :
       {std::string("not a pdf"), std::string(), empty,
        std::string("%PDF-1.4\n1 0 obj << /Type /Catalog"), empty.substr(0, empty.size() / 2)}) {
    WriteHostFile(Host("/scsi0/spool/bad.pdf"), bytes);
    Log().Clear();
    // The result is 0 although nothing is stored, so a caller can't learn from it whether a paper
    // size was found. A missing file and a null path give -1.
    EXPECT_EQ(Options("bad.pdf"), 0);
    EXPECT_FALSE(Preparse().has_value()) << bytes;
    EXPECT_EQ(Job().numPages, -1);
    EXPECT_TRUE(Log().Events().empty());
  }
  EXPECT_EQ(Options("missing.pdf"), -1);
  EXPECT_EQ(DYXParsePDFPrintOptions(nullptr, kJob, 1), -1);
}

TEST_F(PdfOptionsTest, RealPdfsAgreeWithPdfinfo) {
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("pdfinfo");
  MakePostScript(3);
  // The command runs in the spool directory, where in.ps lies, and must leave its PDF there under
  // the given name. The object-stream case makes a4.pdf again itself, so it does not depend on the
  // first case.
  struct Case {
    const char *make, *file, *paper;
  } cases[] = {
      {"gs -q -dBATCH -dNOPAUSE -dSAFER -sPAPERSIZE=a4 -sDEVICE=pdfwrite -sOutputFile=a4.pdf in.ps",
       "a4.pdf", "A4"},
      {"gs -q -dBATCH -dNOPAUSE -dSAFER -sPAPERSIZE=letter -sDEVICE=pdfwrite "
       "-sOutputFile=letter.pdf in.ps",
       "letter.pdf", "Letter"},
      {"gs -q -dBATCH -dNOPAUSE -dSAFER -sPAPERSIZE=a4 -sDEVICE=pdfwrite -sOutputFile=a4.pdf in.ps"
       " && qpdf --object-streams=generate a4.pdf objstm.pdf",
       "objstm.pdf", "A4"},
      {"printf '.TL\\nReport\\n.PP\\nText.\\n.bp\\nMore.\\n' > doc.ms && groff -ms -Tpdf "
       "-dpaper=letter -P-pletter doc.ms > groff.pdf",
       "groff.pdf", "Letter"},
      {"gs -q -dBATCH -dNOPAUSE -dSAFER -dDEVICEWIDTHPOINTS=500 -dDEVICEHEIGHTPOINTS=400 "
       "-dFIXEDMEDIA -sDEVICE=pdfwrite -sOutputFile=odd.pdf in.ps",
       "odd.pdf", "Custom"},
  };
  for (const Case &c : cases) {
    // A missing optional tool passes over its own case only; a skip of the test would lose the
    // remaining ones.
    if (std::string(c.file) == "objstm.pdf" && !HaveTool("qpdf")) continue;
    if (std::string(c.file) == "groff.pdf" && !HaveTool("groff")) continue;
    ASSERT_TRUE(Run(c.make)) << c.make;
    // Without this, the result of the case before could satisfy the checks of this one.
    std::remove(PreparsePath().c_str());
    ASSERT_EQ(Options(c.file), 0);
    const std::string info = PdfInfo(c.file);
    // With info as "3 595x842", the left side is the stored count, a blank and "595x842" cut from
    // info. Both sides share the size, so this line compares the page counts; the paper is checked
    // by name below.
    EXPECT_EQ(PreparseValue("*OrigPageCount") + " " + info.substr(info.find(' ') + 1), info)
        << c.file;
    EXPECT_EQ(PreparseValue("*PageSize"), c.paper) << c.file;
    EXPECT_EQ(std::to_string(Job().numPages), info.substr(0, info.find(' '))) << c.file;
  }
  if (HaveTool("qpdf")) {
    ASSERT_TRUE(Run("grep -q /ObjStm objstm.pdf"));  // the case really has object streams
    // An encrypted PDF gets the failure result.
    ASSERT_TRUE(Run("qpdf --encrypt user owner 256 -- letter.pdf locked.pdf"));
    // The last case of the loop left its results here, and they would hide that nothing is written
    // for the locked file.
    std::remove(PreparsePath().c_str());
    EXPECT_EQ(Options("locked.pdf"), 0);
    EXPECT_FALSE(Preparse().has_value());
  }
}

TEST_F(PdfOptionsTest, VdpSummaryOfAPdfJobAndNoneOtherwise) {
  REQUIRE_TOOL("gs");
  MakePostScript(4);
  ASSERT_TRUE(
      Run("gs -q -dBATCH -dNOPAUSE -dSAFER -sPAPERSIZE=a4 -sDEVICE=pdfwrite "
          "-sOutputFile=vdp.pdf in.ps"));
  const int32_t job = DYXCreateJob(1, 3);
  ASSERT_GE(job, 0);
  char temp[DYX_PATH_MAX];
  // The path filled in is a controller path. Host() turns it into the place where the test can
  // write the PDF, which has to be there before the job is submitted.
  ASSERT_NE(DYXGetTempPath(job, 0, temp), nullptr);
  WriteHostFile(Host(temp), ReadHostFile(Host("/scsi0/spool/vdp.pdf")));
  ASSERT_EQ(DYXSubmitSubFile(temp, job, 0), 0);
  ASSERT_EQ(DYXParseVDPPageInfo(job, 0, 0), 0);
  DYXJobRecord r;
  ASSERT_EQ(DYXReadJobRecord(job, &r), 0);
  EXPECT_EQ(r.numPages, 4);
  // The PDF counts as one record holding all its pages, so the smallest and the largest record
  // both have 4.
  EXPECT_EQ(r.NumRecords, 1);
  EXPECT_EQ(r.RecordPageCountMin, 4);
  EXPECT_EQ(r.RecordPageCountMax, 4);
  const std::string file =
      ReadHostFile(Host("/scsi0/spool/jobconf/job" + std::to_string(job) + ".preparse.conf"));
  // Tab and newline are part of the searched text, so that a value matches in full:
  // "*OrigNumRecords" with 10 would not pass for 1.
  EXPECT_NE(file.find("*PageSize\tA4\n"), std::string::npos) << file;
  EXPECT_NE(file.find("*OrigNumRecords\t1\n"), std::string::npos) << file;
  EXPECT_NE(file.find("*OrigRecordPageCountMax\t4\n"), std::string::npos) << file;

  const int32_t ps = DYXCreateJob(1, 3);
  ASSERT_NE(DYXGetTempPath(ps, 0, temp), nullptr);
  WriteHostFile(Host(temp), "%!PS\nshowpage\n");
  ASSERT_EQ(DYXSubmitSubFile(temp, ps, 0), 0);
  // A job that holds PostScript, a job number not in use and a negative number share the result
  // -11.
  EXPECT_EQ(DYXParseVDPPageInfo(ps, 0, 0), -11);
  EXPECT_EQ(DYXParseVDPPageInfo(9999, 0, 0), -11);
  EXPECT_EQ(DYXParseVDPPageInfo(-3, 0, 0), -11);
}

}  // namespace
}  // namespace dyxtest
