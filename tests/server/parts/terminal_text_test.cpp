// The one function that makes a text from print data or a peer fit for a
// terminal, as LPD's queue state and dyxq print it.
#include <gtest/gtest.h>

#include <string>

#include "common/names.h"

namespace {

TEST(TerminalText, ControlCharactersBecomeQuestionMarks) {
  struct Case {
    std::string in, out;
  };
  for (const Case &c : {
           Case{"alice", "alice"},
           Case{"ev\x1b[2Jil\rx\n", "ev?[2Jil?x?"},
           Case{std::string("a\0b", 3), "a?b"},
           Case{"tab\there\x7f", "tab?here?"},
           Case{"\xc2\x9b" "31m", "?31m"},           // CSI as UTF-8
           Case{"\x9b" "31m", "?31m"},                // CSI as one byte
           Case{"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // kept whole
           Case{"Stra\xdf" "e", "Stra\xdf" "e"},      // Latin-1 kept as it is
           Case{"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(dyxviews::TerminalText(c.in), c.out);
  }
}

}  // namespace
