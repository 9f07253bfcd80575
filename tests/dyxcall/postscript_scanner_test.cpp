// The PostScript scanner: the comments it knows, the order of its items, the
// head and tail regions, value decoding and the two character-set
// conversions of title and owner.
#include <gtest/gtest.h>

#include "item_recorder.h"
#include "preparse_fixture.h"

namespace dyxtest {
namespace {

class PostScriptScannerTest : public PreparseTest {};

using Items = std::vector<Item>;

TEST_F(PostScriptScannerTest, EmptyDataReportsThePlaceholderTwice) {
  // Starts at -1 so that the 0 checked below must have been set by the call.
  int32_t rc = -1;
  EXPECT_EQ(StreamItems("", 0, true, &rc), (Items{{1, "Unknown"}, {0, "Unknown"}}));
  EXPECT_EQ(rc, 0);
}

TEST_F(PostScriptScannerTest, ResourcesAndFontsReportTheirKindOnly) {
  struct Case {
    const char *first;
    const char *kind;
  } cases[] = {
      {"%!PS-Adobe-3.0 Resource-ProcSet\n", "PostScriptResource"},
      {"%!PS-Adobe-3.0 Resource-Font\n", "PostScriptResource"},
      {"%!FontType1-1.0: Courier 001.000\n", "Type 1 Font"},
      {"%!PS-AdobeFont-1.0: Times-Roman 001.007\n", "Adobe Font"},
  };
  for (const auto &c : cases) {
    // The title and owner lines follow a first line that already settles the kind. They must not
    // be reported: the kind takes the place of the title and the owner stays the placeholder.
    const std::string data = std::string(c.first) + "%%Title: (Not Seen)\n%%For: nobody\n";
    EXPECT_EQ(StreamItems(data, 0), (Items{{1, c.kind}, {0, "Unknown"}})) << c.first;
  }
}

TEST_F(PostScriptScannerTest, SubmitterDuringTheScanTitleAndOwnerAtTheEnd) {
  const std::string data =
      "%!PS-Adobe-3.0\n%%Title: (Report)\n%%For: anna\n%%Pages: 4\n%%EndComments\n";
  // Submitter and page count go out as their lines are met. Title and owner wait for the end of
  // the scan because a ZV comment further down may still replace them.
  EXPECT_EQ(StreamItems(data, 0), (Items{{24, "anna"}, {6, "4"}, {1, "Report"}, {0, "anna"}}));
}

TEST_F(PostScriptScannerTest, ZvCommentsReplaceThePlainOnes) {
  // Both orders are tried, since the ZV value must win whether it comes before or after the plain
  // one.
  for (const char *data : {"%%Title: A\n%%ZVTitle: B\n", "%%ZVTitle: B\n%%Title: A\n"})
    EXPECT_EQ(ValuesOf(StreamItems(data, 0), DYX_ITEM_TITLE), std::vector<std::string>{"B"})
        << data;
  for (const char *data : {"%%For: A\n%%ZVFor: B\n", "%%ZVFor: B\n%%For: A\n"})
    EXPECT_EQ(ValuesOf(StreamItems(data, 0), DYX_ITEM_USER), std::vector<std::string>{"B"}) << data;
  EXPECT_EQ(ParseBytes("%%Title: A\n%%ZVTitle: B\n", 0), 0);
  // Through the file path a ZV title also leaves this mark in the dictionary, under a key without
  // the usual star.
  EXPECT_EQ(PreparseValue("ZVTITLE"), "FOUND");
  EXPECT_STREQ(Job().JobDescriptor, "B");
}

TEST_F(PostScriptScannerTest, EmptyTitleOrOwnerValueReportsThePlaceholderAtOnce) {
  EXPECT_EQ(
      StreamItems("%%Title:\n%%For:\n%%Title: later\n", 0),
      (Items{{1, "Unknown"}, {0, "Unknown"}, {24, "Unknown"}, {1, "Unknown"}, {0, "Unknown"}}));
  // Without its colon the keyword is another one.
  EXPECT_EQ(ValuesOf(StreamItems("%%Title\n%%Title: later\n", 0), DYX_ITEM_TITLE),
            std::vector<std::string>{"later"});
}

TEST_F(PostScriptScannerTest, DeferredPageCountIsReadFromTheTail) {
  // The count is put off to the trailer, and the loop below grows the data past 100 KB so that the
  // trailer lies far outside the head region.
  std::string data = "%!PS-Adobe-3.0\n%%Title: Long\n%%Pages: (atend)\n%%EndComments\n";
  while (data.size() < 100 * 1024) data += "0 0 moveto (some text on a page) show showpage\n";
  data += "%%Trailer\n%%Pages: 12\n%%EOF\n";
  MemorySource source{data};
  Items items;
  EXPECT_EQ(
      DYXParsePDLStream(&items, &RecordItem, &MemorySource::Read, &MemorySource::Tail, &source, 0),
      0);
  // One move to the tail is enough, and it happens because the head left the page count open.
  EXPECT_EQ(source.tailCalls, 1);
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_PAGE_COUNT), std::vector<std::string>{"12"});
  // The false leaves the positioner out. The scan then ends with the head, and the count that was
  // put off is not reported.
  EXPECT_EQ(ValuesOf(StreamItems(data, 0, false), DYX_ITEM_PAGE_COUNT), std::vector<std::string>{})
      << "without a tail positioner";
  // Through the file path, with the built-in readers.
  EXPECT_EQ(ParseBytes(data, 0), 0);
  EXPECT_EQ(Job().numPages, 12);
  EXPECT_EQ(PreparseValue("*OrigPageCount"), "12");
}

TEST_F(PostScriptScannerTest, EmbeddedDocumentsAndDataBlocksKeepTheirComments) {
  const std::string head = "%!PS-Adobe-3.0\n%%Title: Outer\n%%Pages: 3\n%%EndComments\n";
  struct Case {
    const char *what;
    std::string body;
    std::vector<std::string> pages, custom;
  } cases[] = {
      {"a document",
       "%%BeginDocument: fig.eps\n%%Pages: 1\n%%VORCustom1: inner\n%%EndDocument\n"
       "%%VORCustom1: outer\n",
       {"3"},
       {"outer"}},
      {"nested documents",
       "%%BeginDocument: a\n%%BeginDocument: b\n%%Pages: 1\n%%EndDocument\n%%Pages: 2\n"
       "%%EndDocument\n%%VORCustom1: outer\n",
       {"3"},
       {"outer"}},
      {"bytes of data",
       "%%BeginData: 28 Binary Bytes\n%%EndDocument\n%%Pages: 7\n\n\n\n"
       "%%EndData\n%%VORCustom1: after\n",
       {"3"},
       {"after"}},
      {"a count without unit is bytes",
       "%%BeginData: 11\n%%Pages: 7\n%%EndData\n%%Pages: 4\n",
       {"3", "4"},
       {}},
      {"lines of data",
       "%%BeginData: 2 ASCII Lines\n%%Pages: 7\n%%VORCustom1: data\n"
       "%%EndData\n%%VORCustom1: after\n",
       {"3"},
       {"after"}},
      {"binary bytes",
       "%%BeginBinary: 12\n%%Pages: 7\n\n%%EndBinary\n%%VORCustom1: after\n",
       {"3"},
       {"after"}},
      {"data without a count ends at its comment",
       "%%BeginData: many\n%%Pages: 7\n%%EndData\n%%VORCustom1: after\n",
       {"3"},
       {"after"}},
      {"data inside a document",
       "%%BeginDocument: a\n%%BeginData: 15\n%%EndDocument\n\n\n"
       "%%Pages: 9\n%%EndDocument\n%%VORCustom1: after\n",
       {"3"},
       {"after"}},
      {"an end without a beginning",
       "%%EndDocument\n%%EndData\n%%VORCustom1: after\n",
       {"3"},
       {"after"}},
      {"a document that never ends", "%%BeginDocument: a\n%%VORCustom1: inner\n", {"3"}, {}},
  };
  for (const Case &c : cases) {
    const Items items = StreamItems(head + c.body, 0);
    EXPECT_EQ(ValuesOf(items, DYX_ITEM_PAGE_COUNT), c.pages) << c.what;
    EXPECT_EQ(ValuesOf(items, DYX_ITEM_CUSTOM1), c.custom) << c.what;
    EXPECT_EQ(ValuesOf(items, DYX_ITEM_TITLE), std::vector<std::string>{"Outer"}) << c.what;
  }
}

TEST_F(PostScriptScannerTest, TheTailDropsPageCountsOfADocumentItBeganIn) {
  std::string data = "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n";
  while (data.size() < 40 * 1024) data += "0 0 moveto (some text on a page) show showpage\n";
  // An embedded document begins before the tail and ends in it.
  data += "%%BeginDocument: fig.eps\n";
  while (data.size() < 60 * 1024) data += "% figure data of the embedded document\n";
  const std::string tail = "%%Trailer\n%%Pages: 1\n%%EOF\n%%EndDocument\n";
  std::string withTrailer = data + tail;
  while (withTrailer.size() < data.size() + 4000) withTrailer += "showpage\n";
  withTrailer += "%%Trailer\n%%Pages: 5\n%%EOF\n";
  EXPECT_EQ(ValuesOf(StreamItems(withTrailer, 0), DYX_ITEM_PAGE_COUNT),
            std::vector<std::string>{"5"});
  // A tail inside the document only: its page count is not the job's.
  EXPECT_EQ(ValuesOf(StreamItems(data + tail + "showpage\n", 0), DYX_ITEM_PAGE_COUNT),
            std::vector<std::string>{});
  // The main trailer alone still counts.
  EXPECT_EQ(ValuesOf(StreamItems(data.substr(0, 40 * 1024) + "%%Trailer\n%%Pages: 6\n", 0),
                     DYX_ITEM_PAGE_COUNT),
            std::vector<std::string>{"6"});
}

TEST_F(PostScriptScannerTest, ShortFileIsOneHeadRegion) {
  const std::string data = "%%Pages: (atend)\nshowpage\n%%Trailer\n%%Pages: 2\n";
  MemorySource source{data};
  Items items;
  DYXParsePDLStream(&items, &RecordItem, &MemorySource::Read, &MemorySource::Tail, &source, 0);
  // The data fits into the head region, so the trailer's count of 2 is met during the first pass
  // and the positioner is not needed.
  EXPECT_EQ(source.tailCalls, 0);
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_PAGE_COUNT), std::vector<std::string>{"2"});
}

TEST_F(PostScriptScannerTest, HeadRegionEndsAfter8192Bytes) {
  std::string data = "%%Title: T\n";
  while (data.size() <= 8192) data += std::string(99, 'x') + "\n";
  data += "%%VORCustom1: too late\n";
  EXPECT_TRUE(ValuesOf(StreamItems(data, 0), DYX_ITEM_CUSTOM1).empty());
  // A page count found in the head clears the pending trailer: no tail.
  MemorySource source{"%%Pages: (atend)\n%%[Page: 3]%%\n" + std::string(9000, 'y') +
                      "\n%%Pages: 9\n"};
  // The line with page 3 settles the open count. The 9 at the end lies behind 9000 filler bytes
  // and would be seen only if the tail were read.
  Items items;
  DYXParsePDLStream(&items, &RecordItem, &MemorySource::Read, &MemorySource::Tail, &source, 0);
  EXPECT_EQ(source.tailCalls, 0);
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_PAGE_COUNT), std::vector<std::string>{"3"});
}

TEST_F(PostScriptScannerTest, CustomTextsAreDecoded) {
  // Parentheses are removed first, then a text in angle brackets is read as pairs of hexadecimal
  // digits. In <41424> the last single 4 is dropped; in <414G42> decoding ends at the bad pair 4G
  // and keeps "A". A lone bracket is ordinary text.
  struct Case {
    const char *value, *decoded;
  } cases[] = {
      {"<48656C6C6F>", "Hello"},
      {"(abc)", "abc"},
      {"( <4142>)", "AB"},
      {"<41424>", "AB"},
      {"<414G42>", "A"},
      {"<", "<"},
      {"(\xc3\xa9t\xc3\xa9)", "\xe9t\xe9"},  // UTF-8 Latin-1 folded to single bytes
      {"  plain  ", "plain"},
  };
  for (const auto &c : cases) {
    const auto values =
        ValuesOf(StreamItems(std::string("%%VORCustom1: ") + c.value + "\n", 0), DYX_ITEM_CUSTOM1);
    // Stops before the first element is read, which would be undefined if no value had been
    // reported.
    ASSERT_EQ(values.size(), 1u) << c.value;
    EXPECT_EQ(values[0], c.decoded) << c.value;
  }
}

// Works in place and keeps the length. The cast to unsigned char matters because toupper is
// undefined for negative values, which bytes above 7F can be.
void Upper(char *text) {
  for (; *text != '\0'; ++text)
    *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

TEST_F(PostScriptScannerTest, Pc2MacIsAppliedToCustomTextsWhenPresent) {
  // The conversion is found by its registered name, so it has to be registered before the scan.
  S_RegisterProc("pc2mac", reinterpret_cast<void *>(&Upper));
  const Items items =
      StreamItems("%%VORCustom2: <68656C6C6F>\n%%WupJobid: j1\n%%VORCustom3: c\n%%Title: t\n", 0);
  // The digits decode to "hello" and only then is the conversion applied; in the other order the
  // result would stay in small letters. WupJobid reports under the same item as the second custom
  // text.
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_CUSTOM2), (std::vector<std::string>{"HELLO", "J1"}));
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_CUSTOM3), std::vector<std::string>{"C"});
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_TITLE), std::vector<std::string>{"t"})
      << "titles are not given to pc2mac";
}

TEST_F(PostScriptScannerTest, PrintTimePasswordsAndModes) {
  const Items items = StreamItems(
      "%%VORPrintTime: 1200\n%%VORPrintTime: soon\n%%VORPrintTime:\n%%PersPassword: 4711\n"
      "%%DeptPassword: D1\n%%ZVSecuredPassword: secret\n%%ExpectJA: 1\n"
      "%%BeginNonPPDFeature: JobAccounting x\n%%ExpectJA: 0\n",
      0);
  // A time that is not a number and an empty one are still reported, both as "0".
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_PRINT_TIME), (std::vector<std::string>{"1200", "0", "0"}));
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_PERS_PASSWORD), std::vector<std::string>{"4711"});
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_DEPT_PASSWORD), std::vector<std::string>{"D1"});
  // The mode comes from the secured password line. It does not show up among the personal
  // passwords, where 4711 remains the only one.
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_OUTPUT_MODE), std::vector<std::string>{"5"});
  // ExpectJA with 1 and the JobAccounting feature line report once each; ExpectJA with 0 adds
  // nothing.
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_JOB_ACCOUNTING), (std::vector<std::string>{"1", "1"}));
}

TEST_F(PostScriptScannerTest, PageStatusLineWithAndWithoutParentheses) {
  for (const char *line : {"%%[Page: 3]%%\n", "(%%[Page: 3]%%)\n"})
    EXPECT_EQ(ValuesOf(StreamItems(line, 0), DYX_ITEM_PAGE_COUNT), std::vector<std::string>{"3"})
        << line;
}

TEST_F(PostScriptScannerTest, DoublePercentCommentsAndContinuations) {
  EXPECT_EQ(ValuesOf(StreamItems("%%%%Title: Doubled\n", 0), DYX_ITEM_TITLE),
            std::vector<std::string>{"Doubled"});
  // The second continuation comes after EndComments, which no longer has a text to continue, so
  // "three" is dropped. A continuation with no comment before it is dropped in the same way.
  const Items items = StreamItems("%%VORCustom1: one\n%%+ two\n%%EndComments\n%%+ three\n", 0);
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_CUSTOM1), (std::vector<std::string>{"one", "two"}))
      << "a continuation belongs to the comment before it";
  EXPECT_TRUE(ValuesOf(StreamItems("%%+ orphan\n", 0), DYX_ITEM_CUSTOM1).empty());
}

TEST_F(PostScriptScannerTest, BillingCommentsFollowFeature900) {
  const std::string data =
      "%% @@DEV=FAX\n%%VORCLIENTJOBID: cj-1\n%%VORBILLINGCODEID1: b1\n%% @@DEV=SECUREPRINT\n";
  Items off = StreamItems(data, 0);
  // With the feature off, the device comments set the modes 1 and 5 and the billing comments are
  // passed over. Turning it on swaps the two groups, so the same data reports the billing items
  // and no mode.
  EXPECT_EQ(ValuesOf(off, DYX_ITEM_OUTPUT_MODE), (std::vector<std::string>{"1", "5"}));
  EXPECT_TRUE(ValuesOf(off, DYX_ITEM_CLIENT_JOB_ID).empty());
  dictWrite("KW9_SYSTEM", "FEATURE900", "1");
  Items on = StreamItems(data, 0);
  EXPECT_TRUE(ValuesOf(on, DYX_ITEM_OUTPUT_MODE).empty());
  EXPECT_EQ(ValuesOf(on, DYX_ITEM_CLIENT_JOB_ID), std::vector<std::string>{"cj-1"});
  EXPECT_EQ(ValuesOf(on, DYX_ITEM_BILLING_ID1), std::vector<std::string>{"b1"});
}

TEST_F(PostScriptScannerTest, AuthenticationTagStopsTheSubmitter) {
  // The tag stands before the owner line. It suppresses just the submitter item; the owner is
  // still reported at the end.
  const Items items = StreamItems("%%VORUATag: tag-1\n%%For: anna\n", 0);
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_AUTH_TAG), std::vector<std::string>{"tag-1"});
  EXPECT_TRUE(ValuesOf(items, DYX_ITEM_SUBMITTER).empty());
  EXPECT_EQ(ValuesOf(items, DYX_ITEM_USER), std::vector<std::string>{"anna"});
}

TEST_F(PostScriptScannerTest, TitleAndOwnerAreConvertedToTheServersCharacterSet) {
  // Empty parentheses give an empty title, not the placeholder. Hebrew takes two steps: D7 90
  // becomes E0, which the Mac table turns into 88. The lone D7 is the Latin-1 times sign, which
  // ends up as a plain x.
  struct Case {
    std::string title, reported;
  } cases[] = {
      {"()", ""},
      {"(caf\xe9)", "caf\x8e"},          // Latin-1 e acute is Mac 0x8E
      {"\xd7\x90\xd7\x91", "\x88\x87"},  // Hebrew alef bet: E0 E1, then the Mac table
      {"x\xd7", "xx"},                   // a lead byte at the end is a plain byte (a times sign)
  };
  for (const auto &c : cases)
    EXPECT_EQ(ValuesOf(StreamItems("%%Title: " + c.title + "\n", 0), DYX_ITEM_TITLE),
              std::vector<std::string>{c.reported})
        << c.title;
  dictWrite("KW9_SYSTEM", "DOUBLEBYTE", "1");
  // Here D7 90 stops at E0 and E9 stays as it is; without the switch the Mac table would have
  // turned them into 88 and 8E.
  EXPECT_EQ(ValuesOf(StreamItems("%%For: \xd7\x90\xe9\n", 0), DYX_ITEM_USER),
            std::vector<std::string>{"\xe0\xe9"})
      << "a double-byte server keeps Hebrew bytes and skips the Mac table";
}

class PdfInfoCommentTest : public PreparseTest {
 protected:
  // The job's page count after a parse of a header naming `path`; -1 when
  // nothing was read.
  int32_t PagesFromHeaderNaming(const std::string &path) {
    DYXSetNumPages(kJob, -1);
    EXPECT_EQ(ParseBytes("%!PS-Adobe-3.0\n%%VORBeginPDFInfo: " + path + "\n", 0), 0);
    return Job().numPages;
  }
};

TEST_F(PdfInfoCommentTest, TheJobsOwnSubFileGivesOwnerTitleAndPages) {
  const std::string own = "/scsi0/spool/lpq/00000/0007001NQ.SPL";  // job 7, sub-file 1
  WriteHostFile(Host(own), SimplePdf("Inner Title", "Inner Author", 7));
  EXPECT_EQ(PagesFromHeaderNaming(own), 7);
  EXPECT_STREQ(Job().UserDescriptor, "Inner Author");
  EXPECT_STREQ(Job().JobDescriptor, "Inner Title");
  // A caller's own handler belongs to no job: no file is opened for it.
  EXPECT_EQ(StreamItems("%%VORBeginPDFInfo: " + own + "\n", 0),
            (Items{{1, "Unknown"}, {0, "Unknown"}}));
}

TEST_F(PdfInfoCommentTest, OnlyTheJobsOwnSubFilesAreOpened) {
  // Readable PDFs everywhere on the controller disk.
  for (const char *path :
       {"/scsi0/dev0/secret.pdf", "/scsi0/spool/lpq/ok.pdf", "/scsi0/spool/lpq/00000/0008001NQ.SPL",
        "/scsi0/spool/lpq/00000/0070001NQ.SPL", "/scsi0/spool/lpq/00001/0007001NQ.SPL",
        "/scsi0/spool/lpq/00000/0007.pdf", "/scsi0/spool/lpq/00000/00007",
        "/scsi0/spool/lpq/00000/0007001ND.SPL", "/scsi0/spool/lpq/00000/0007001NQ.spl",
        "/scsi0/spool/lpq/00000/0007001NQ.SPL", "/scsi0/spool/lpq/00000/0007002CQ.TMP"})
    WriteHostFile(Host(path), SimplePdf("Title", "Author", 2));
  const char *refused[] = {
      "/scsi0/dev0/secret.pdf",
      "/scsi0/spool/../dev0/secret.pdf",
      "/scsi0/spool/lpq/ok.pdf",               // in the spool tree, of no job
      "/scsi0/spool/lpq/00000/0008001NQ.SPL",  // another job's sub-file
      "/scsi0/spool/lpq/00000/0070001NQ.SPL",  // job 70, in the same group directory
      "/scsi0/spool/lpq/00001/0007001NQ.SPL",  // another group directory
      "/scsi0/spool/lpq/00000/0007.pdf",       // no spool name
      "/scsi0/spool/lpq/00000/00007",          // the job's history file
      "/scsi0/spool/lpq/00000/0007001ND.SPL",  // a sub-directory's name
      "/scsi0/spool/lpq/00000/0007001NQ.spl",  // lower case
      "/scsi0/spool/lpq/00001/../00000/0008001NQ.SPL",
      "scsi0/spool/lpq/00000/0007001NQ.SPL",      // not absolute
      "/../scsi0/spool/lpq/00000/0007001NQ.SPL",  // climbs above the root
  };
  for (const char *path : refused) {
    EXPECT_EQ(PagesFromHeaderNaming(path), -1) << path;
    EXPECT_STREQ(Job().JobDescriptor, "Unknown") << path;
  }
  const char *accepted[] = {
      "/scsi0/spool/lpq/00000/0007001NQ.SPL", "/scsi0/spool/./lpq//00000/0007001NQ.SPL",
      "/scsi0/spool/jobconf/../lpq/00000/0007001NQ.SPL", "/scsi0/spool/lpq/00000/0007002CQ.TMP"};
  for (const char *path : accepted) EXPECT_EQ(PagesFromHeaderNaming(path), 2) << path;
}

TEST_F(PostScriptScannerTest, ItemsReachTheJobThroughTheFilePath) {
  const std::string data =
      "%!PS-Adobe-3.0\n%%Title: (Quarterly)\n%%For: (mary)\n%%Pages: 9\n"
      "%%VORCustom1: <414243>\n%%VORCustom2: two\n%%VORCustom3: (three)\n"
      "%%DeptPassword: 1234\n%%PersPassword: 9876\n%%ZVSecuredPassword: x\n%%EndComments\n";
  EXPECT_EQ(ParseBytes(data, 0), 0);
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.JobDescriptor, "Quarterly");
  EXPECT_STREQ(r.UserDescriptor, "mary");
  EXPECT_STREQ(r.SubmittedBy, "(mary)") << "the raw owner text";
  EXPECT_EQ(r.numPages, 9);
  // Each custom text lands in a job field and in the dictionary, and the third one goes to
  // JobTicket and *Instruct.
  EXPECT_STREQ(r.Cust1, "ABC");
  EXPECT_STREQ(r.Cust2, "two");
  EXPECT_STREQ(r.JobTicket, "three");
  EXPECT_STREQ(r.deptPassword, "1234");
  // The secured password line sets output mode 5 but leaves the personal password alone, so 9876
  // stays and the x is not stored here.
  EXPECT_STREQ(r.persPassword, "9876");
  EXPECT_EQ(r.outputMode, 5);
  const auto dict = Preparse();
  ASSERT_TRUE(dict.has_value());
  // The whole dictionary is compared, which also shows that the department password is written
  // there and the personal one is not.
  EXPECT_EQ(*dict, (std::map<std::string, std::string>{{"*OrigPageCount", "9"},
                                                       {"*Notes1", "ABC"},
                                                       {"*Notes2", "two"},
                                                       {"*Instruct", "three"},
                                                       {"*DeptPassword", "1234"}}));
}

}  // namespace
}  // namespace dyxtest
