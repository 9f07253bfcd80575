// The PDF structure reader on files written for each case: what it finds
// through the newest cross-reference section and its /Prev chain, and its
// neutral answers on what it cannot read.
#include <gtest/gtest.h>

#include "dyx_test.h"
#include "dyxcall/src/pdf_reader.h"
#include "pdf_builder.h"

namespace dyxtest {
namespace {

using dyx::PdfReader;

class PdfReaderTest : public RootTest {
 protected:
  // The starting values differ from the reader's neutral answers, which are empty texts and -1
  // pages. An answer that was never filled in therefore can't pass for a neutral one.
  struct Answers {
    std::string author = "(unset)", title = "(unset)";
    int32_t pages = -2;
    bool encrypted = false;
  };
  Answers Read(const std::string &bytes) {
    WriteHostFile(Host("/scsi0/spool/test.pdf"), bytes);
    PdfReader *r = dyx::PdfOpen("/scsi0/spool/test.pdf");
    // ASSERT_NE needs a function returning void, so a null reader is recorded as a failure here
    // and the early return below keeps it from being used.
    EXPECT_NE(r, nullptr);
    Answers a;
    if (r == nullptr) return a;
    // Room for 127 characters and the ending zero, the limit that the long title test relies on.
    char author[128], title[128];
    dyx::PdfReadInfo(r, author, sizeof author, title, sizeof title);
    a.author = author;
    a.title = title;
    a.pages = dyx::PdfPageCount(r);
    a.encrypted = dyx::PdfIsEncrypted(r);
    dyx::PdfClose(r);
    return a;
  }
};

TEST_F(PdfReaderTest, ReadsTitleAuthorAndPageCountOfAClassicFile) {
  const Answers a = Read(SimplePdf("Annual Report", "Mary Major", 12));
  EXPECT_EQ(a.title, "Annual Report");
  EXPECT_EQ(a.author, "Mary Major");
  EXPECT_EQ(a.pages, 12);
  EXPECT_FALSE(a.encrypted);
}

TEST_F(PdfReaderTest, OpenOfAMissingFileGivesNoReader) {
  // Failing to open gives a null reader, and so does wrapping handle 0. Closing, releasing and
  // counting pages must all accept that null.
  EXPECT_EQ(dyx::PdfOpen("/scsi0/spool/none.pdf"), nullptr);
  EXPECT_EQ(dyx::PdfWrap(0), nullptr);
  dyx::PdfClose(nullptr);
  dyx::PdfRelease(nullptr);
  EXPECT_EQ(dyx::PdfPageCount(nullptr), -1);
}

TEST_F(PdfReaderTest, FileEndingInStartxrefNumberAndEofIsReadAtThatOffset) {
  std::string pdf = SimplePdf();
  ASSERT_NE(pdf.find("startxref\n"), std::string::npos);
  WriteHostFile(Host("/scsi0/spool/test.pdf"), pdf);
  PdfReader *r = dyx::PdfOpen("/scsi0/spool/test.pdf");
  ASSERT_NE(r, nullptr);
  // Object 1 is the first object after the header line.
  EXPECT_EQ(dyx::PdfObjectOffset(r, 1, 0), 9);
  // Offsets count from 0, so a header line of nine bytes, newline included, puts object 1 at 9.
  // Number and generation must both match, otherwise the answer is -1.
  EXPECT_EQ(dyx::PdfObjectOffset(r, 4, 0), -1) << "no such object";
  EXPECT_EQ(dyx::PdfObjectOffset(r, 1, 1), -1) << "generation differs";
  dyx::PdfClose(r);
}

TEST_F(PdfReaderTest, OneLineTrailerHidesEncryptionAndInformation) {
  PdfBuilder b;
  b.Add("<<\n/Type /Catalog\n/Pages 2 0 R\n>>");
  b.Add("<<\n/Count 2\n>>");
  b.Add("<<\n/Title (T)\n>>");
  // The builder puts each entry on its own line, and the reader knows a key only as the first word
  // of a line. The encrypted file test below uses the same entries in that form and does see
  // /Encrypt.
  std::string pdf = b.Build({"/Size 4", "/Root 1 0 R", "/Info 3 0 R", "/Encrypt 9 0 R"});
  // The same trailer written on one line with the keyword.
  const size_t at = pdf.find("trailer\n<<\n");
  // The match starts at the closing brackets, and the 3 added below steps over them and their
  // newline, leaving the tail from "startxref" on.
  const size_t end = pdf.find(">>\nstartxref");
  // The trailer lies behind the table, so a change of its length moves no object and the startxref
  // number still holds.
  pdf = pdf.substr(0, at) + "trailer << /Size 4 /Root 1 0 R /Info 3 0 R /Encrypt 9 0 R >>\n" +
        pdf.substr(end + 3);
  const Answers a = Read(pdf);
  EXPECT_FALSE(a.encrypted);
  EXPECT_EQ(a.title, "");
  EXPECT_EQ(a.pages, -1) << "/Root is not the first word of a line";
}

TEST_F(PdfReaderTest, ObjectOnlyInAnOlderSectionIsFoundThroughPrev) {
  // An incremental update: the newest section lists object 2 only and points
  // back to the original section, which has the catalog and the info.
  std::string base = SimplePdf("Old Title", "Old Author", 5);
  // "startxref" also contains this text but comes after the table, so the first hit is the table
  // itself.
  const size_t oldXref = base.find("xref\n");
  std::string update = "2 0 obj\n<<\n/Type /Pages\n/Count 9\n>>\nendobj\n";
  const size_t objAt = base.size();
  // Taken while the update holds just the new object: the table is appended right behind it, so
  // this sum is where the table will start. Adding the table first would make the offset too
  // large.
  const size_t newXref = base.size() + update.size();
  char entry[32];
  // A table entry is exactly 20 bytes: ten digits, a blank, five digits, a blank, the letter, a
  // blank and the newline.
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objAt);
  // The line "2 1" opens a run that begins at object 2 and has one entry. Objects 1 and 3 are
  // absent here, so the search for them has to follow /Prev.
  update += "xref\n2 1\n" + std::string(entry) +
            "trailer\n<<\n/Size 4\n/Root 1 0 R\n/Info 3 0 R\n/Prev " + std::to_string(oldXref) +
            "\n>>\nstartxref\n" + std::to_string(newXref) + "\n%%EOF\n";
  const Answers a = Read(base + update);
  // Both sections list object 2, with counts 5 and 9. The newest section is searched first, so 9
  // wins.
  EXPECT_EQ(a.pages, 9) << "the newer pages object";
  EXPECT_EQ(a.title, "Old Title") << "the info object lies in the older section only";
  EXPECT_EQ(a.author, "Old Author");
}

TEST_F(PdfReaderTest, PrevChainThatLoopsEndsWithNotFound) {
  std::string pdf = SimplePdf();
  const size_t xref = pdf.find("xref\n");
  // The only section names itself as its predecessor; objects are looked for
  // under a number that it does not have.
  const size_t trailer = pdf.find("/Size 4\n");
  // The insertion is behind the table, so the table's offset stays right both for startxref and
  // for /Prev, which now name the same place.
  pdf.insert(trailer, "/Prev " + std::to_string(xref) + "\n");
  WriteHostFile(Host("/scsi0/spool/test.pdf"), pdf);
  PdfReader *r = dyx::PdfOpen("/scsi0/spool/test.pdf");
  ASSERT_NE(r, nullptr);
  // Number 77 makes the search leave the section and come back to it. The test is passed only if
  // the search ends, with -1.
  EXPECT_EQ(dyx::PdfObjectOffset(r, 77, 0), -1);
  dyx::PdfClose(r);
}

TEST_F(PdfReaderTest, FreeEntryWithTheWantedNumberIsSkipped) {
  PdfBuilder b;
  b.Add("<<\n/Type /Catalog\n/Pages 2 0 R\n>>");
  b.Add("<<\n/Count 4\n>>");
  std::string pdf = b.Build({"/Size 3", "/Root 1 0 R"});
  // Object 0 carries 65535 and the letter f, so the first in-use entry after the start of the
  // table belongs to object 1, the catalog.
  const size_t second = pdf.find(" 00000 n \n", pdf.find("xref\n"));
  ASSERT_NE(second, std::string::npos);
  // The new text is also ten bytes long, which leaves every offset as it was. With the catalog
  // free, the /Count 4 of object 2 can't be reached.
  pdf.replace(second, 10, " 00000 f \n");  // object 1 is now a free entry
  const Answers a = Read(pdf);
  EXPECT_EQ(a.pages, -1);
}

TEST_F(PdfReaderTest, TitleTextRules) {
  // A title runs from the first opening parenthesis to the first closing one after it. In the
  // escape case that closing one is the escaped one, so the text stops right after the second
  // backslash.
  struct Case {
    const char *line;
    const char *title;
  } cases[] = {
      {"/Title (A) (B)", "A"},
      {"/Title(A)", ""},  // the first word is "/Title(A)"
      {"/Title no string", ""},
      {"/Title )(", ""},
      {"/Title (\\(esc\\))", "\\(esc\\"},  // escapes are not decoded
      {"/Title <FEFF0041>", ""},           // nor hexadecimal strings
  };
  for (const auto &c : cases) {
    PdfBuilder b;
    b.Add("<<\n/Type /Catalog\n>>");
    b.Add(std::string("<<\n") + c.line + "\n>>");
    EXPECT_EQ(Read(b.Build({"/Root 1 0 R", "/Info 2 0 R"})).title, c.title) << c.line;
  }
}

TEST_F(PdfReaderTest, LongTitleFillsTheBufferWithItsFirst127Characters) {
  const std::string title(200, 'T');
  EXPECT_EQ(Read(SimplePdf(title.substr(0, 200))).title, std::string(127, 'T'));
}

TEST_F(PdfReaderTest, EmptyLineInsideTheTableEndsTheSearch) {
  std::string pdf = SimplePdf();
  // A table entry has 20 bytes, so this offset plus 20 is the start of the next entry. The empty
  // line put there hides object 1 and those behind it, and neither catalog nor information is
  // found.
  const size_t firstEntry = pdf.find("0000000000 65535 f \n");
  pdf.insert(firstEntry + 20, "\n");  // between the free entry and object 1's entry
  const Answers a = Read(pdf);
  EXPECT_EQ(a.pages, -1);
  EXPECT_EQ(a.title, "");
}

TEST_F(PdfReaderTest, EncryptedFileGivesNoInformationButItsPageCount) {
  PdfBuilder b;
  b.Add("<<\n/Type /Catalog\n/Pages 2 0 R\n>>");
  b.Add("<<\n/Count 6\n>>");
  b.Add("<<\n/Title (Secret)\n/Author (Spy)\n>>");
  // Encryption in PDF covers strings and streams, not numbers, so /Count is still readable while
  // title and author are withheld. Object 9 does not exist: the /Encrypt line alone decides.
  const Answers a = Read(b.Build({"/Size 4", "/Root 1 0 R", "/Info 3 0 R", "/Encrypt 9 0 R"}));
  EXPECT_TRUE(a.encrypted);
  EXPECT_EQ(a.title, "");
  EXPECT_EQ(a.author, "");
  EXPECT_EQ(a.pages, 6);
}

TEST_F(PdfReaderTest, NeutralAnswersOnFilesItCannotRead) {
  const std::string simple = SimplePdf();
  const size_t xref = simple.find("xref\n");
  // The startxref cases keep a sound file up to its last startxref and change just the number: far
  // past the end, negative, or 9, where an object begins instead of a table. The binary case gives
  // its length of 18, since its zero bytes would otherwise end the text early.
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"shorter than 63 bytes", "%PDF-1.4\nstartxref\n9\n%%EOF\n"},
      {"no startxref", std::string(200, 'x')},
      {"startxref past the end",
       simple.substr(0, simple.rfind("startxref")) + "startxref\n999999\n%%EOF\n"},
      {"startxref negative",
       simple.substr(0, simple.rfind("startxref")) + "startxref\n-40\n%%EOF\n"},
      {"startxref not at an xref",
       simple.substr(0, simple.rfind("startxref")) + "startxref\n9\n%%EOF\n"},
      {"cut inside the table", simple.substr(0, xref + 30) + std::string(70, ' ') +
                                   "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n"},
      {"cross-reference stream",
       "%PDF-1.5\n1 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1] >>\nstream\n"
       "\x01\x02\x03\nendstream\nendobj\nstartxref\n9\n%%EOF\n" +
           std::string(40, '\n')},
      {"binary",
       std::string("\x00\xff\x10\r\r\n\x00startxref\n\x00", 18) + std::string(100, '\xee')},
  };
  for (const auto &c : cases) {
    const Answers a = Read(c.bytes);
    EXPECT_EQ(a.title, "") << c.name;
    EXPECT_EQ(a.author, "") << c.name;
    EXPECT_EQ(a.pages, -1) << c.name;
    EXPECT_FALSE(a.encrypted) << c.name;
  }
}

TEST_F(PdfReaderTest, LineLongerThan255CharactersIsReadInPieces) {
  // The catalog's /Pages line is preceded by a 600-character line: its rest is
  // read as further lines, none of which begins with /Pages.
  PdfBuilder b;
  // With its opening words and the closing parenthesis the line has 623 characters, read as 255,
  // 255 and 113. The reader must come out of the pieces in step to find /Pages at the start of the
  // next line.
  b.Add("<<\n/Type /Catalog /Junk (" + std::string(600, 'j') + ")\n/Pages 2 0 R\n>>");
  b.Add("<<\n/Count 8\n>>");
  EXPECT_EQ(Read(b.Build({"/Root 1 0 R"})).pages, 8);
}

TEST_F(PdfReaderTest, WrappedHandleStaysOpenAfterRelease) {
  WriteHostFile(Host("/scsi0/spool/test.pdf"), SimplePdf());
  const S_FileHandle f = S_FileOpen("/scsi0/spool/test.pdf", S_FILE_READ);
  // A wrapped reader borrows the handle. PdfRelease gives up the reader alone and the caller
  // closes the file, whereas a reader from PdfOpen is ended with PdfClose.
  PdfReader *r = dyx::PdfWrap(f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(dyx::PdfPageCount(r), 3);
  dyx::PdfRelease(r);
  EXPECT_EQ(S_FileSeek(f, 0, 0), 0) << "the handle is still open";
  EXPECT_EQ(S_FileClose(f), 0);
}

}  // namespace
}  // namespace dyxtest
