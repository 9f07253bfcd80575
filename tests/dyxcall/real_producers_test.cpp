// Ordinary files of real producers, made at test time, whose job data users
// rely on: an EPS figure inside a document, psutils' page counts, PJL
// headers whose commands cross the scanner's blocks or are written in lower
// case, PDFs locked with an owner password only, and the PDF that a
// PostScript header names. A case whose tool is not installed is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "item_recorder.h"
#include "paper_fixture.h"

namespace dyxtest {
namespace {

const std::string kUel = "\x1b%-12345X";

class RealProducersTest : public PaperTest {
 protected:
  void Write(const std::string &name, const std::string &text) const {
    WriteHostFile(Host("/scsi0/spool/" + name), text);
  }
  std::string Read(const std::string &name) const {
    return ReadHostFile(Host("/scsi0/spool/" + name));
  }
  // A PostScript program that prints `pages` pages.
  static std::string Program(int pages) {
    return "%!PS\n/Times-Roman findfont 24 scalefont setfont\n1 1 " + std::to_string(pages) +
           " { 72 720 moveto (page ) show 3 string cvs show showpage } for\n";
  }
  // A real PCL XL job from Ghostscript, with its own PJL header.
  std::string PclXl() const {
    Write("in.ps", Program(1));
    EXPECT_TRUE(
        Run("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pxlmono -r150 -sOutputFile=out.pxl in.ps"));
    return Read("out.pxl");
  }
  // A PJL header that puts `command` at byte `at` of the data, in front of
  // `job`: lines of "@PJL ECHO", which the scanner passes over.
  static std::string HeaderWithCommandAt(size_t at, const std::string &command,
                                         const std::string &job) {
    std::string out = kUel;
    while (at - out.size() > 82) out += "@PJL ECHO " + std::string(58, 'x') + "\r\n";
    const size_t last = at - out.size();  // 13 .. 82 bytes
    out += "@PJL ECHO " + std::string(last - 12, 'y') + "\r\n";
    EXPECT_EQ(out.size(), at);
    return out + "@PJL " + command + "\r\n" + job;
  }
  // Writes `bytes` as sub-file `index` of the job, as a receiver does; its name.
  std::string Spool(int32_t job, int32_t index, const std::string &bytes) const {
    char temp[DYX_PATH_MAX] = "";
    EXPECT_NE(DYXGetTempPath(job, index, temp), nullptr);
    WriteHostFile(Host(temp), bytes);
    EXPECT_EQ(DYXSubmitSubFile(temp, job, index), 0);
    char name[DYX_PATH_MAX] = "";
    EXPECT_NE(DYXGetSubFileName(job, index, name), nullptr);
    return name;
  }
};

TEST_F(RealProducersTest, AnEmbeddedEpsFigureLeavesTheDocumentsPageCount) {
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("groff");
  Write("fig.ps", "%!PS\n0 0 moveto 100 100 lineto stroke showpage\n");
  ASSERT_TRUE(
      Run("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=eps2write -sOutputFile=fig.eps fig.ps"));
  Write("doc.ms", ".PP\nFirst page.\n.PSPIC fig.eps\n.bp\n.PP\nSecond.\n.bp\n.PP\nThird.\n");
  ASSERT_TRUE(Run("groff -ms -Tps doc.ms > doc.ps"));
  const std::string ps = Read("doc.ps");
  const size_t figure = ps.find("%%BeginDocument:");
  ASSERT_NE(figure, std::string::npos) << "groff embeds the figure whole";
  ASSERT_LT(ps.find("%%Pages: 1", figure), size_t{8192}) << "the figure's comments are in the head";

  std::vector<Item> items;
  MemorySource source{ps};
  ASSERT_EQ(
      DYXParsePDLStream(&items, &RecordItem, &MemorySource::Read, &MemorySource::Tail, &source, 0),
      0);
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_PAGE_COUNT), std::vector<std::string>{"3"});
  EXPECT_EQ(ParseFile("/scsi0/spool/doc.ps", 0), 0);
  EXPECT_EQ(Job().numPages, 3);
  EXPECT_EQ(PreparseValue("*OrigPageCount"), "3");
}

TEST_F(RealProducersTest, PsutilsPageCountsWithTheirPageOrder) {
  REQUIRE_TOOL("groff");
  REQUIRE_TOOL("psnup");
  REQUIRE_TOOL("psselect");
  Write("doc.ms", ".PP\nOne.\n.bp\n.PP\nTwo.\n.bp\n.PP\nThree.\n.bp\n.PP\nFour.\n");
  ASSERT_TRUE(Run("groff -ms -Tps doc.ms > doc.ps"));
  struct Case {
    const char *make, *file;
    int32_t pages;
  } cases[] = {
      {"psnup -q -2 doc.ps nup.ps", "nup.ps", 2},
      {"psselect -q -p1,3 doc.ps odd.ps", "odd.ps", 2},
      {"psselect -q -p1-3 doc.ps three.ps", "three.ps", 3},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(Run(c.make)) << c.make;
    const std::string ps = Read(c.file);
    const size_t at = ps.find("%%Pages: ");
    ASSERT_NE(at, std::string::npos) << c.file;
    const std::string value = ps.substr(at + 9, ps.find('\n', at) - at - 9);
    ASSERT_NE(value.find(' '), std::string::npos) << c.file << " writes " << value;
    std::remove(PreparsePath().c_str());
    EXPECT_EQ(ParseFile(std::string("/scsi0/spool/") + c.file, 0), 0);
    EXPECT_EQ(Job().numPages, c.pages) << c.file << ": %%Pages: " << value;
    EXPECT_EQ(PreparseValue("*OrigPageCount"), value) << "the text is kept as the file has it";
  }
}

TEST_F(RealProducersTest, A2psDocumentsThroughPsutilsKeepTitleAndPageCount) {
  REQUIRE_TOOL("a2ps");
  REQUIRE_TOOL("psnup");
  REQUIRE_TOOL("psselect");
  std::string text;
  for (int line = 0; line < 200; ++line) text += "line " + std::to_string(line) + " of the text\n";
  Write("notes.txt", text);
  ASSERT_TRUE(Run("a2ps -q -1 --title='Sheet Notes' -o notes.ps notes.txt"));
  ASSERT_EQ(ParseFile("/scsi0/spool/notes.ps", 0), 0);
  const int32_t pages = Job().numPages;
  ASSERT_GE(pages, 3) << "a2ps writes its page count in the header";
  ASSERT_TRUE(Run("psnup -q -2 notes.ps nup.ps && psselect -q -p2-3 notes.ps two.ps"));
  for (const auto &[file, want] : {std::pair<std::string, int32_t>{"nup.ps", (pages + 1) / 2},
                                   {"two.ps", 2}}) {
    DYXSetJobDescriptor(kJob, "Unknown");
    EXPECT_EQ(ParseFile("/scsi0/spool/" + file, 0), 0);
    EXPECT_EQ(Job().numPages, want) << file;
    EXPECT_STREQ(Job().JobDescriptor, "Sheet Notes") << file;
  }
}

TEST_F(RealProducersTest, PjlCommandsAcrossTheScannersBlocksAreSeenWhole) {
  REQUIRE_TOOL("gs");
  const std::string job = PclXl();
  ASSERT_FALSE(job.empty());
  // Around each 4096-byte boundary of the first 16384 bytes, and wholly
  // inside the last block.
  const size_t offsets[] = {4076, 4079, 4080, 4083, 4088,  4091,  4092,  4095, 4096,
                            4097, 8180, 8191, 8192, 12280, 12287, 12288, 16352};
  for (size_t at : offsets) {
    Write("copies.prn", HeaderWithCommandAt(at, "SET COPIES=25", job));
    std::remove(PreparsePath().c_str());
    EXPECT_EQ(ParseFile("/scsi0/spool/copies.prn", 1), 0);
    EXPECT_EQ(PreparseValue("numcopies"), "25") << "SET COPIES at byte " << at;
    if (at < 16000) {
      EXPECT_EQ(PreparseValue("*ENTER LANGUAGE"), "PCLXL") << at;
    }

    Write("name.prn", HeaderWithCommandAt(at, "JOB NAME=\"Block test job\"", job));
    DYXSetJobDescriptor(kJob, "Unknown");
    EXPECT_EQ(ParseFile("/scsi0/spool/name.prn", 1), 0);
    EXPECT_STREQ(Job().JobDescriptor, "Block test job") << "JOB NAME at byte " << at;
  }
  // Past the first 16384 bytes nothing is examined.
  Write("late.prn", HeaderWithCommandAt(16400, "SET COPIES=25", job));
  std::remove(PreparsePath().c_str());
  EXPECT_EQ(ParseFile("/scsi0/spool/late.prn", 1), 0);
  EXPECT_EQ(PreparseValue("numcopies"), "(absent)");
}

TEST_F(RealProducersTest, LowerCasePjlIsStoredUnderPjlsSpelling) {
  REQUIRE_TOOL("gs");
  std::string job = PclXl();
  const size_t data = job.find('\n', job.find("ENTER LANGUAGE"));
  ASSERT_NE(data, std::string::npos);
  // The same header as a driver that writes PJL in lower case (after the
  // exit sequence and each "@PJL ", which are case sensitive).
  std::string head = job.substr(0, data);
  std::transform(head.begin(), head.end(), head.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  for (const auto &[lower, upper] :
       {std::pair<std::string, std::string>{"@pjl ", "@PJL "}, {"%-12345x", "%-12345X"}})
    for (size_t at = head.find(lower); at != std::string::npos; at = head.find(lower, at + 1))
      head.replace(at, lower.size(), upper);
  job.replace(0, data, head);
  ASSERT_NE(job.find("@PJL enter language"), std::string::npos);
  const std::string header = kUel +
                             "@PJL set copies=4\r\n@PJL set username=\"ann\"\r\n"
                             "@PJL set username=\"bob\"\r\n@PJL comment vorpjl set custom1=abc\r\n"
                             "@PJL comment vorpjl set custom1=def\r\n"
                             "@PJL comment vorpjl set StoreRaster=1\r\n"
                             "@PJL comment hlmpjl set Duplex=On\r\n";
  Write("lower.prn", header + job);
  EXPECT_EQ(ParseFile("/scsi0/spool/lower.prn", 1), 0);
  const auto dict = Preparse();
  ASSERT_TRUE(dict.has_value());
  EXPECT_EQ(*dict, (std::map<std::string, std::string>{{"numcopies", "4"},
                                                       {"*SET USERNAME", "bob"},
                                                       {"*Notes1", "abc"},
                                                       {"*CUSTOM1", "def"},
                                                       {"*StoreRaster", "1"},
                                                       {"*COMMENT HLMPJL SET Duplex", "On"},
                                                       {"*SET RENDERMODE", "grayscale"},
                                                       {"*SET RESOLUTION", "150"},
                                                       {"*ENTER LANGUAGE", "pclxl"}}));
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.UserDescriptor, "ann");
  EXPECT_STREQ(r.Cust1, "abc");
  EXPECT_EQ(r.JobScript, 2) << "the raster setting is acted on";
}

TEST_F(RealProducersTest, PdfsLockedWithAnOwnerPasswordOnlyAreRead) {
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  UsePpd(
      Ppd("*PaperDimension Letter/US Letter: \"612 792\"\n*PaperDimension A4/A4: \"595 842\"\n"));
  Write("in.ps", Program(3));
  ASSERT_TRUE(
      Run("gs -q -dBATCH -dNOPAUSE -dSAFER -sPAPERSIZE=a4 -sDEVICE=pdfwrite "
          "-sOutputFile=a4.pdf in.ps"));
  struct Case {
    const char *encrypt, *file;
  } cases[] = {
      {"--encrypt '' owner 256 --print=none --modify=none --", "aes256.pdf"},
      {"--encrypt '' owner 128 --use-aes=y --", "aes128.pdf"},
      {"--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --", "rc4.pdf"},
      {"--allow-weak-crypto --encrypt '' owner 40 --print=n --", "rc4-40.pdf"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(Run(std::string("qpdf ") + c.encrypt + " a4.pdf " + c.file)) << c.encrypt;
    ASSERT_NE(Output(std::string("pdfinfo ") + c.file).find("Encrypted:       yes"),
              std::string::npos)
        << c.file;
    ASSERT_NE(Output(std::string("pdfinfo ") + c.file).find("Pages:           3"),
              std::string::npos)
        << "pdfinfo reads " << c.file;
    std::remove(PreparsePath().c_str());
    DYXSetNumPages(kJob, -1);
    EXPECT_EQ(DYXParsePDFPrintOptions((std::string("/scsi0/spool/") + c.file).c_str(), kJob, 1), 0);
    EXPECT_EQ(PreparseValue("*PageSize"), "A4") << c.file;
    EXPECT_EQ(PreparseValue("*OrigPageCount"), "3") << c.file;
    EXPECT_EQ(Job().numPages, 3) << c.file;
  }
  // A user password still keeps the file shut.
  ASSERT_TRUE(Run("qpdf --encrypt user owner 256 -- a4.pdf user.pdf"));
  std::remove(PreparsePath().c_str());
  DYXSetNumPages(kJob, -1);
  EXPECT_EQ(DYXParsePDFPrintOptions("/scsi0/spool/user.pdf", kJob, 1), 0);
  EXPECT_FALSE(Preparse().has_value());
  EXPECT_EQ(Job().numPages, -1);
}

TEST_F(RealProducersTest, APostScriptHeaderNamesOnlyItsOwnJobsPdf) {
  REQUIRE_TOOL("groff");
  Write("a.ms", ".pdfinfo /Title Report of A\n.PP\nOne\n");
  Write("b.ms", ".pdfinfo /Title Secret of B\n.PP\nOne\n.bp\n.PP\nTwo\n");
  ASSERT_TRUE(Run("groff -ms -Tpdf a.ms > a.pdf && groff -ms -Tpdf b.ms > b.pdf"));
  const int32_t a = DYXCreateJob(1, 3), b = DYXCreateJob(1, 3);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const std::string ownPdf = Spool(a, 1, Read("a.pdf"));
  const std::string otherPdf = Spool(b, 0, Read("b.pdf"));
  int32_t index = 1;
  auto titleAfterParsing = [&](const std::string &named) {
    DYXSetJobDescriptor(a, "");
    const std::string ps =
        Spool(a, ++index, "%!PS-Adobe-3.0\n%%VORBeginPDFInfo: " + named + "\n%%EndComments\n");
    const S_FileHandle f = S_FileOpen(ps.c_str(), S_FILE_READ);
    EXPECT_NE(f, 0);
    EXPECT_EQ(DYXParsePDLFile(f, a, 0), 0);
    S_FileClose(f);
    DYXJobRecord r;
    EXPECT_EQ(DYXReadJobRecord(a, &r), 0);
    return std::string(r.JobDescriptor);
  };
  EXPECT_EQ(titleAfterParsing(otherPdf), "Unknown") << "job B's sub-file " << otherPdf;
  // The same file reached another way is still job B's.
  const std::string group = otherPdf.substr(0, otherPdf.rfind('/'));
  EXPECT_EQ(titleAfterParsing(group + "/../" + group.substr(group.rfind('/') + 1) +
                              otherPdf.substr(otherPdf.rfind('/'))),
            "Unknown");
  EXPECT_EQ(titleAfterParsing(ownPdf), "Report of A") << "its own sub-file " << ownPdf;
  EXPECT_EQ(titleAfterParsing("/scsi0/spool/b.pdf"), "Unknown") << "a file of no job";
}

}  // namespace
}  // namespace dyxtest
