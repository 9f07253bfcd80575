// Print data made at test time by established tools (Ghostscript, groff,
// enscript), pre-parsed as a receiver would; the expected values are the
// tools' inputs. A case whose tool is not installed is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "preparse_fixture.h"

namespace dyxtest {
namespace {

bool HaveTool(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

#define REQUIRE_TOOL(tool) \
  if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed"

class RealDataTest : public PreparseTest {
 protected:
  // Runs a shell command in the root's spool folder; false when it failed.
  bool Run(const std::string &command) const {
    const std::string full =
        "cd '" + Host("/scsi0/spool") + "' && (" + command + ") >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
  }
  void Write(const std::string &name, const std::string &text) const {
    WriteHostFile(Host("/scsi0/spool/" + name), text);
  }
  // A PostScript program that prints `pages` pages.
  static std::string Program(int pages) {
    return "%!PS\n/Times-Roman findfont 24 scalefont setfont\n1 1 " + std::to_string(pages) +
           " { 72 720 moveto (page ) show 3 string cvs show showpage } for\n";
  }
  // Every line of a file given to the splitter; the keywords it found.
  std::vector<std::string> Keywords(const std::string &name,
                                    std::vector<std::string> *continued) const {
    std::ifstream in(Host("/scsi0/spool/" + name), std::ios::binary);
    std::vector<std::string> keywords;
    DSCSplitState state{};
    for (std::string line; std::getline(in, line);) {
      const char *k =
          DSCBufSplit(&state, line.data(), static_cast<int32_t>(line.size()), DSC_SPLIT_ALL);
      EXPECT_EQ(k != nullptr, line.rfind("%%", 0) == 0) << line;
      if (k == nullptr) continue;
      keywords.push_back(k);
      if (std::string(k) == "%%+" && continued != nullptr) {
        const char *last = DSCGetLastKey(&state);
        continued->push_back(last != nullptr ? last : "(none)");
      }
    }
    return keywords;
  }
};

TEST_F(RealDataTest, EnscriptTitleAndPagesDeferredToTheTrailer) {
  REQUIRE_TOOL("enscript");
  std::string text;
  for (int page = 1; page <= 5; ++page) {
    for (int line = 0; line < 40; ++line)
      text += "page " + std::to_string(page) + " line of text\n";
    if (page < 5) text += "\f";
  }
  Write("notes.txt", text);
  ASSERT_TRUE(Run("enscript -q -p notes.ps --title='Quarterly Notes' notes.txt"));
  const std::string ps = ReadHostFile(Host("/scsi0/spool/notes.ps"));
  ASSERT_NE(ps.find("%%Pages: (atend)"), std::string::npos) << "enscript defers the page count";
  EXPECT_EQ(ParseFile("/scsi0/spool/notes.ps", 0), 0);
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.JobDescriptor, "Quarterly Notes");
  EXPECT_EQ(r.numPages, 5);
  EXPECT_EQ(PreparseValue("*OrigPageCount"), "5");
}

TEST_F(RealDataTest, GroffPostScriptPagesAndTheSplitterOnItsComments) {
  REQUIRE_TOOL("groff");
  Write("doc.ms", ".PP\nFirst page.\n.B bold\n.I italic\n.bp\n.PP\nSecond.\n.bp\n.PP\nThird.\n");
  ASSERT_TRUE(Run("groff -ms -Tps doc.ms > doc.ps"));
  EXPECT_EQ(ParseFile("/scsi0/spool/doc.ps", 0), 0);
  EXPECT_EQ(Job().numPages, 3);
  EXPECT_STREQ(Job().JobDescriptor, "Unknown") << "groff writes no title comment";

  std::vector<std::string> continued;
  const auto keywords = Keywords("doc.ps", &continued);
  for (const char *k : {"%%Creator:", "%%Pages:", "%%EndComments", "%%Page:", "%%Trailer", "%%EOF"})
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), k), keywords.end()) << k;
  ASSERT_FALSE(continued.empty()) << "groff continues its resource list";
  for (const auto &k : continued) EXPECT_EQ(k, "%%DocumentNeededResources:");
}

TEST_F(RealDataTest, GhostscriptPs2writePageCount) {
  REQUIRE_TOOL("gs");
  Write("in.ps", Program(4));
  ASSERT_TRUE(Run("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ps2write -sOutputFile=out.ps in.ps"));
  EXPECT_EQ(ParseFile("/scsi0/spool/out.ps", 0), 0);
  EXPECT_EQ(Job().numPages, 4);
  Keywords("out.ps", nullptr);  // the splitter takes exactly the "%%" lines for comments
}

TEST_F(RealDataTest, GhostscriptPjlHeaderOfPclXlData) {
  REQUIRE_TOOL("gs");
  Write("in.ps", Program(2));
  ASSERT_TRUE(
      Run("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pxlmono -r150 -sOutputFile=out.pxl in.ps"));
  EXPECT_EQ(ParseFile("/scsi0/spool/out.pxl", 1), 0);
  const auto dict = Preparse();
  ASSERT_TRUE(dict.has_value());
  EXPECT_EQ(dict->at("*SET RESOLUTION"), "150");
  EXPECT_EQ(dict->at("*SET RENDERMODE"), "GRAYSCALE");
  EXPECT_EQ(dict->at("*ENTER LANGUAGE"), "PCLXL");
  for (const auto &[key, value] : *dict) EXPECT_EQ(key[0], '*') << key;
}

TEST_F(RealDataTest, GroffPdfTitleIsReadButNotItsCatalog) {
  REQUIRE_TOOL("groff");
  Write("doc.ms",
        ".pdfinfo /Title Groff Title\n.pdfinfo /Author Groff Author\n.PP\nOne\n.bp\n.PP\nTwo\n");
  ASSERT_TRUE(Run("groff -ms -Tpdf doc.ms > doc.pdf"));
  EXPECT_EQ(ParseFile("/scsi0/spool/doc.pdf", 3), 0);
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.JobDescriptor, "Groff Title");
  // gropdf writes the first key of a dictionary on its "obj" line: the author
  // (first in its information dictionary) and the catalog's /Pages are not
  // the first word of a line, so the reader finds neither.
  EXPECT_STREQ(r.UserDescriptor, "Unknown");
  EXPECT_EQ(r.numPages, -1);
}

TEST_F(RealDataTest, GhostscriptPdfIsNotReadByTheLineReader) {
  REQUIRE_TOOL("gs");
  Write("in.ps", "[ /Title (Gs Title) /Author (Gs Author) /DOCINFO pdfmark\n" + Program(3));
  ASSERT_TRUE(Run("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile=out.pdf in.ps"));
  // pdfwrite writes its trailer and catalog as one-line dictionaries and
  // "/Title(...)" without a blank: the reader answers with its neutral results.
  EXPECT_EQ(ParseFile("/scsi0/spool/out.pdf", 3), 0);
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.JobDescriptor, "Unknown");
  EXPECT_STREQ(r.UserDescriptor, "Unknown");
  EXPECT_EQ(r.numPages, -1);
}

TEST_F(RealDataTest, PdfOfAPrintJobNamedByItsPostScriptHeader) {
  REQUIRE_TOOL("groff");
  Write("doc.ms", ".pdfinfo /Title Inner Report\n.PP\nOne\n");
  // The PDF is the job's own sub-file 1 (job 7 in group directory 00000).
  ASSERT_TRUE(Run("mkdir -p lpq/00000 && groff -ms -Tpdf doc.ms > lpq/00000/0007001NQ.SPL"));
  EXPECT_EQ(ParseBytes("%!PS-Adobe-3.0\n%%VORBeginPDFInfo: /scsi0/spool/lpq/00000/0007001NQ.SPL\n"
                       "%%EndComments\n",
                       0),
            0);
  EXPECT_STREQ(Job().JobDescriptor, "Inner Report");
}

}  // namespace
}  // namespace dyxtest
