// The runtime's DSC calls: job classes of first lines, and how a comment line
// is split into keyword and value under each flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dyx/runtime.h"

namespace {

// Feeds single lines to the DSC calls with an explicit length and compares the class, or the
// keyword and value, that comes back. A split leaves its result in a DSCSplitState: DSCBufSplit
// returns the keyword, and DSCGetTextLine and DSCGetLastKey then read the value and the remembered
// keyword from the same state. The getters therefore describe the latest split and have to be
// called before the next one. Reusing one state over many lines is deliberate in the tests, since
// what carries over and what does not is part of the behaviour.
int32_t ClassOf(const std::string &line) {
  int32_t cls = -1;
  EXPECT_EQ(DSCCheckJob(line.data(), static_cast<int32_t>(line.size()), &cls), 0) << line;
  return cls;
}

TEST(DscCheckJob, ClassesOfFirstLines) {
  // An unknown word after the version, as in "Something", still gives the document class.
  // "%!PS-AdobeFont" begins like a document header but must be told apart from it. A line that is
  // not PostScript is no error: the call returns 0 with DSC_CLASS_NONE.
  struct Case {
    const char *line;
    int32_t cls;
  } cases[] = {
      {"%!PS-Adobe-3.0\n", DSC_CLASS_DOCUMENT},
      {"%!PS-Adobe-3.0 EPSF-3.0\r\n", DSC_CLASS_EPSF},
      {"%!PS-Adobe-3.0 Resource-ProcSet\n", DSC_CLASS_RESOURCE},
      {"%!PS-Adobe-3.0 Resource-Font\n", DSC_CLASS_FONT_RESOURCE},
      {"%!PS-Adobe-3.0 Query\n", DSC_CLASS_QUERY},
      {"%!PS-Adobe-3.0 ExitServer\n", DSC_CLASS_EXIT_SERVER},
      {"%!PS-Adobe-2.0 Something\n", DSC_CLASS_DOCUMENT},
      {"%!FontType1-1.0: Courier\n", DSC_CLASS_TYPE1_FONT},
      {"%!PS-AdobeFont-1.0: Times-Roman 001.007\n", DSC_CLASS_ADOBE_FONT},
      {"%!\n", DSC_CLASS_PLAIN},
      {"%!PS\n", DSC_CLASS_PLAIN},
      {"@PJL JOB\n", DSC_CLASS_NONE},
      {"", DSC_CLASS_NONE},
  };
  for (const auto &c : cases) EXPECT_EQ(ClassOf(c.line), c.cls) << c.line;
  int32_t cls = 0;
  EXPECT_EQ(DSCCheckJob(nullptr, 3, &cls), -1);
  EXPECT_EQ(DSCCheckJob("%!", -1, &cls), -1);
  EXPECT_EQ(DSCCheckJob("%!", 2, nullptr), -1);
}

// A null pointer is turned into "(none)" so that it stays distinct from an empty string:
// "%%Title:" has an empty value, "%%EndComments" has none.
struct Split {
  std::string keyword;  // "(none)" for a line that is not a comment
  std::string value;    // "(none)" without a value
};

// Copies both results into strings, so a Split stays valid whatever later lines do to the state.
Split SplitLine(DSCSplitState &state, const std::string &line, int32_t flags = DSC_SPLIT_ALL) {
  const char *k = DSCBufSplit(&state, line.data(), static_cast<int32_t>(line.size()), flags);
  const char *v = DSCGetTextLine(&state);
  return {k ? k : "(none)", v ? v : "(none)"};
}

TEST(DscBufSplit, KeywordsAndValues) {
  // The keyword runs through the first colon, so "%%A:B: c" gives "%%A:" and "B: c". Without a
  // colon it ends at the first blank, and "%%+" ends right after the plus even when text follows
  // directly.
  struct Case {
    const char *line, *keyword, *value;
  } cases[] = {
      {"%%Title: (Report)\r\n", "%%Title:", "(Report)"},
      {"%%Title:\n", "%%Title:", ""},
      {"%%Title:   \t \n", "%%Title:", ""},
      {"%%Title:x y  \n", "%%Title:", "x y"},
      {"%%EndComments\n", "%%EndComments", "(none)"},
      {"%%EndComments   \n", "%%EndComments", "(none)"},
      {"%%Page: 1 1\n", "%%Page:", "1 1"},
      {"%%[Page: 3]%%\n", "%%[Page:", "3]%%"},
      {"%% @@DEV=FAX\n", "%%", "@@DEV=FAX"},
      {"%%%%Title: Doubled\n", "%%%%Title:", "Doubled"},
      {"%%+ font Times-Roman\n", "%%+", "font Times-Roman"},
      {"%%+font\n", "%%+", "font"},
      {"%%Pages: (atend)\n", "%%Pages:", "(atend)"},
      {"%%BoundingBox: 0 0 612 792", "%%BoundingBox:", "0 0 612 792"},
      {"%%A:B: c\n", "%%A:", "B: c"},
      {"%%", "%%", "(none)"},
      {"%!PS-Adobe-3.0\n", "(none)", "(none)"},
      {"% plain comment\n", "(none)", "(none)"},
      {"showpage\n", "(none)", "(none)"},
      {"", "(none)", "(none)"},
  };
  // Shared by all rows, so a value left over from an earlier line would show: the bare "%%" comes
  // right after a row with the value "B: c" and must have none.
  DSCSplitState state{};
  for (const auto &c : cases) {
    const Split s = SplitLine(state, c.line);
    EXPECT_EQ(s.keyword, c.keyword) << c.line;
    EXPECT_EQ(s.value, c.value) << c.line;
  }
}

TEST(DscBufSplit, FlagsChangeOnlyTheirOwnRule) {
  DSCSplitState state{};
  const std::string line = "%%Title:  two words \t\r\n";
  // With no flags the value is everything after the colon, including the blanks and the line end.
  // Each flag then takes away one part.
  EXPECT_EQ(SplitLine(state, line, 0).value, "  two words \t\r\n");
  EXPECT_EQ(SplitLine(state, line, DSC_SPLIT_LINE_END).value, "  two words \t");
  EXPECT_EQ(SplitLine(state, line, DSC_SPLIT_LINE_END | DSC_SPLIT_LEAD).value, "two words \t");
  EXPECT_EQ(SplitLine(state, line, DSC_SPLIT_LINE_END | DSC_SPLIT_TRAIL).value, "  two words");
  EXPECT_EQ(SplitLine(state, line, DSC_SPLIT_ALL).value, "two words");
}

TEST(DscBufSplit, LastKeyIsTheCommentBeforeTheContinuations) {
  DSCSplitState state{};
  // A fresh state has no keyword to remember.
  EXPECT_EQ(DSCGetLastKey(&state), nullptr);
  SplitLine(state, "%%DocumentNeededResources: font Times-Bold\n");
  SplitLine(state, "%%+ font Times-Italic\n");
  SplitLine(state, "%%+ font Times-Roman\n");
  ASSERT_NE(DSCGetLastKey(&state), nullptr);
  // The "%%+" lines replace the value but not the remembered keyword, so a caller can tell which
  // comment they continue.
  EXPECT_STREQ(DSCGetLastKey(&state), "%%DocumentNeededResources:");
  EXPECT_STREQ(DSCGetTextLine(&state), "font Times-Roman");
  // A line that is not a comment clears the remembered keyword.
  SplitLine(state, "0 0 moveto\n");
  EXPECT_EQ(DSCGetLastKey(&state), nullptr) << "a continuation never crosses other lines";
  // The keyword is already cleared here, so a non-null result could come from this split alone.
  SplitLine(state, "%%Title: t\n", DSC_SPLIT_ALL & ~DSC_SPLIT_REMEMBER);
  EXPECT_EQ(DSCGetLastKey(&state), nullptr) << "not remembered without the flag";
}

TEST(DscBufSplit, LongLinesAndNulBytesAreBounded) {
  DSCSplitState state{};
  const std::string longLine = "%%Title: " + std::string(3000, 'x');
  const Split s = SplitLine(state, longLine);
  // The 9 bytes of "%%Title: " count towards the limit, which leaves 1024 - 9 = 1015 bytes for the
  // value.
  EXPECT_EQ(s.value, std::string(DSC_LINE_MAX - 9, 'x')) << "only the first 1024 bytes";
  // The length is given because the constructor would otherwise stop at the NUL: 9 bytes of
  // keyword and blank, "ab", the NUL, "cd" and the line feed make 15.
  const std::string withNul("%%Title: ab\0cd\n", 15);
  EXPECT_EQ(SplitLine(state, withNul).value, "ab");
  EXPECT_EQ(DSCBufSplit(nullptr, "%%x", 3, DSC_SPLIT_ALL), nullptr);
  EXPECT_EQ(DSCBufSplit(&state, nullptr, 3, DSC_SPLIT_ALL), nullptr);
  // A negative length is refused like a null pointer, and the getters accept a null state.
  EXPECT_EQ(DSCBufSplit(&state, "%%x", -5, DSC_SPLIT_ALL), nullptr);
  EXPECT_EQ(DSCGetTextLine(nullptr), nullptr);
  EXPECT_EQ(DSCGetLastKey(nullptr), nullptr);
}

}  // namespace
