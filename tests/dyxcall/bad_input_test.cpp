// Bad print data through every entry: the scanners give their results and
// nothing more, read nothing past a buffer, end, and leave the job record
// (outside the fields a header may set) and the pre-parse dictionary whole.
#include <gtest/gtest.h>

#include <random>

#include "item_recorder.h"
#include "preparse_fixture.h"

namespace dyxtest {
namespace {

// The record with every field that a header may set blanked out.
DYXJobRecord Untouchable(DYXJobRecord r) {
  std::memset(r.UserDescriptor, 0, sizeof r.UserDescriptor);
  std::memset(r.JobDescriptor, 0, sizeof r.JobDescriptor);
  std::memset(r.secureName, 0, sizeof r.secureName);
  std::memset(r.Cust1, 0, sizeof r.Cust1);
  std::memset(r.Cust2, 0, sizeof r.Cust2);
  std::memset(r.JobTicket, 0, sizeof r.JobTicket);
  std::memset(r.persPassword, 0, sizeof r.persPassword);
  std::memset(r.deptPassword, 0, sizeof r.deptPassword);
  std::memset(r.SubmittedBy, 0, sizeof r.SubmittedBy);
  r.outputMode = r.numPages = r.JobScript = r.jobPrintTime = r.cronId = 0;
  r.JobAttribute &= ~DYX_ATTR_PRINT_TIME_SET;
  return r;
}

std::string Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto &c : s) c = static_cast<char>(rng());
  return s;
}

struct BadInput {
  const char *name;
  std::string bytes;
};

std::vector<BadInput> Inputs() {
  const std::string pdf = SimplePdf();
  const size_t xref = pdf.find("xref\n");
  std::string loop = pdf;
  loop.insert(loop.find("/Size 4\n"), "/Prev " + std::to_string(xref) + "\n");
  // Object 1's entry points at an offset far past the end.
  std::string pastEnd = pdf;
  pastEnd.replace(pastEnd.find(" 00000 n \n", xref) - 10, 10, "2000000000");
  return {
      {"binary", Random(70000, 1)},
      {"NUL bytes", std::string("%!PS-Adobe-3.0\n%%Title: a\0b\n%%For: \0\n", 37) +
                        std::string("@PJL SET USERNAME=x\0y\r\n\0\0\0", 26)},
      {"header without end",
       [] {
         std::string s = "%!PS-Adobe-3.0\n%%Pages: (atend)\n";
         while (s.size() < 300000) s += "%%VORCustom1: <41424344>\n%%+ more\n";
         return s;
       }()},
      {"line longer than every buffer", "%%Title: " + std::string(100000, 'x')},
      {"long PJL value", "@PJL SET USERNAME=" + std::string(9000, 'u') +
                             "\r\n@PJL JOB NAME=" + std::string(5000, '"')},
      {"PJL cut in the middle", "\x1b%-12345X@PJL COMMENT VORPJL SET DEPTPASSWORD="},
      {"PJL cut in a quote", "@PJL JOB NAME=\"unfinished"},
      {"PJL request cut", "@PJL WUPSECURE PASSWORD=12"},
      {"PDF with a trailer past the end",
       pdf.substr(0, pdf.rfind("startxref")) + "startxref\n2147483647\n%%EOF\n"},
      {"PDF with a /Prev loop", loop},
      {"PDF entry past the end", pastEnd},
      {"PDF cut", pdf.substr(0, pdf.size() / 2)},
      {"only line ends", std::string(50000, '\r')},
      {"hexadecimal title at the buffer end", "%%VORCustom1: <" + std::string(1100, 'A')},
  };
}

class BadInputTest : public PreparseTest {};

TEST_F(BadInputTest, EveryEntryGivesItsResultAndKeepsTheRecordAndDictionaryWhole) {
  const DYXJobRecord before = Untouchable(Job());
  for (const auto &input : Inputs()) {
    for (int32_t language : {0, 1, 3}) {
      SCOPED_TRACE(std::string(input.name) + ", language " + std::to_string(language));
      EXPECT_EQ(ParseBytes(input.bytes, language), 0);
      const DYXJobRecord after = Untouchable(Job());
      EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "a field no header sets changed";
      // The saved dictionary reads back whole: every line of its file is an entry.
      const std::string file = ReadHostFile(PreparsePath());
      const auto dict = Preparse();
      if (dict.has_value()) {
        EXPECT_EQ(static_cast<size_t>(std::count(file.begin(), file.end(), '\n')), dict->size());
      }
      const std::vector<Item> items = StreamItems(input.bytes, language);
      for (const auto &item : items) {
        EXPECT_GE(item.item, 0);
        EXPECT_LE(item.item, 24);
        EXPECT_LT(item.value.size(), 1024u) << "every value fits its scanner's buffer";
      }
    }
  }
}

TEST_F(BadInputTest, ReadFunctionThatOverstatesItsCountIsBounded) {
  // A caller's reader claims more bytes than it was given room for, and
  // counts that would overflow a 32-bit sum.
  struct Liar {
    int calls = 0;
    static int32_t Read(void *s, char *buffer, int32_t capacity, int32_t) {
      auto &l = *static_cast<Liar *>(s);
      if (++l.calls > 6) return 0;
      std::memset(buffer, '%', static_cast<size_t>(capacity));
      return INT32_MAX;
    }
  };
  for (int32_t language : {0, 1}) {
    Liar liar;
    std::vector<Item> items;
    EXPECT_EQ(DYXParsePDLStream(&items, &RecordItem, &Liar::Read, nullptr, &liar, language), 0);
    EXPECT_LE(liar.calls, 6);
  }
}

}  // namespace
}  // namespace dyxtest
