// The XML form of a job record: the exact document the export writes, the
// import's field-by-field filling of the caller's record, and the plain form
// on standard output.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dyx_test.h"

namespace {

namespace fs = std::filesystem;
using dyxtest::ReadHostFile;
using dyxtest::RootTest;
using dyxtest::WriteHostFile;

// The path as the library is given it. Host() turns it into the place on the host where the tests
// read and write the same file.
constexpr const char *kDoc = "/scsi0/tmp/job.xml";

// A stretch of record bytes, so a test can carry single fields over from one record to another by
// memcpy without knowing their types.
struct Range {
  const char *name;
  size_t offset, size;
};
// Takes offset and size from the member itself, so the tables follow a change in the record's
// layout.
#define RANGE(f)                                           \
  Range {                                                  \
#f, offsetof(DYXJobRecord, f), sizeof(DYXJobRecord::f) \
  }

// The bytes of a record that have no element in the document.
const Range kWithoutElement[] = {RANGE(secureName), RANGE(Cust5), RANGE(Cust6), RANGE(pad1425),
                                 RANGE(pad1834)};

// The elements of lines 4 to 68, in document order, with the byte width of
// the text elements (0 for numbers); ResourceList stands for its block.
struct Line {
  const char *name;
  size_t textWidth;
};
// The order matters, since the export test walks this table and the document side by side. 47
// entries take one line each and ResourceList takes 18, which makes the 65 lines between the
// record's tags.
const Line kLines[] = {
    {"LocalJobNumber", 0},
    {"UserDescriptor", 32},
    {"AuthorizedUser", 129},
    {"SubmittedBy", 129},
    {"JobDescriptor", 132},
    {"Cust1", 128},
    {"Cust2", 128},
    {"JobTicket", 128},
    {"LPDMachineName", 32},
    {"LPDSrcMachine", 32},
    {"JobError", 256},
    {"outputDevName", 80},
    {"QueueNumber", 0},
    {"SourceID", 0},
    {"FileCount", 0},
    {"JobSize", 0},
    {"JobSize64", 0},
    {"JobArrivedTime", 0},
    {"JobState", 0},
    {"JobResultState", 0},
    {"OldJobState", 0},
    {"JobAttribute", 0},
    {"JobScript", 0},
    {"NumRecords", 0},
    {"RecordPageCountMin", 0},
    {"RecordPageCountMax", 0},
    {"NextJob", 0},
    {"PreviousJob", 0},
    {"ResourceList", 0},
    {"ZelkoConfig", 0},
    {"RealJobNumber", 0},
    {"NumJobPointers", 0},
    {"outputMode", 0},
    {"destination", 0},
    {"jobPrintTime", 0},
    {"cronId", 0},
    {"PageDescriptionLanguage", 0},
    {"fileLanguage", 0},
    {"archivePath", 128},
    {"korvoPlusMaster", 65},
    {"korvoMasterNumber", 0},
    {"numPages", 0},
    {"persPassword", 32},
    {"deptPassword", 32},
    {"impositionRes", 0},
    {"impositionPartnerNum", 0},
    {"OriginalJobNumber", 0},
    {"ZelkoJobTicket", 8},
};

// memset also clears padding bytes, which matters because the tests compare whole records byte by
// byte.
DYXJobRecord Zeroed() {
  DYXJobRecord r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// Every byte non-zero and most of them different, so a field that lands in
// the wrong place or is lost shows.
DYXJobRecord Filled(unsigned seed) {
  DYXJobRecord r;
  auto *bytes = reinterpret_cast<unsigned char *>(&r);
  // The value stays within 1 to 255, and as 7 and 255 share no factor the pattern repeats only
  // after 255 bytes. Filled(1) begins 2, 9, 16. Different seeds below 255 give records that differ
  // in every byte, so kept and imported bytes can be told apart.
  for (size_t i = 0; i < sizeof r; ++i)
    bytes[i] = static_cast<unsigned char>((i * 7 + seed) % 255 + 1);
  return r;
}

// Points into the caller's record, so writing through it changes that record.
unsigned char *Bytes(DYXJobRecord &r) {
  return reinterpret_cast<unsigned char *>(&r);
}

// Drops the line ends, and a final newline adds no empty line: "a\nb" and "a\nb\n" both give two
// lines. A test that cares about the last newline has to check it separately.
std::vector<std::string> SplitLines(const std::string &doc) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < doc.size()) {
    size_t lf = doc.find('\n', at);
    if (lf == std::string::npos) {
      lines.push_back(doc.substr(at));
      break;
    }
    lines.push_back(doc.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

// The text goes in unescaped, which lets a test place markup such as a comment inside an element.
std::string Element(const std::string &name, const std::string &text) {
  return "<" + name + ">" + text + "</" + name + ">";
}

// Wraps the fields in the same head and tail the export writes, so an import test needs to spell
// out only the elements it is about.
std::string Document(const std::string &fields) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vor>\n  <DYXJobRecord>\n" + fields +
         "  </DYXJobRecord>\n</vor>\n";
}

// Writes the file to the host and captures everything printed to stdout meanwhile.
class StdoutCapture {
 public:
  explicit StdoutCapture(const std::string &file) : file_(file) {
    // Sends out what was buffered earlier while descriptor 1 still leads to the real output.
    // Otherwise it would end up in the captured file.
    std::fflush(stdout);
    // Keeps a second descriptor for the real output, the only way back to it after dup2 replaces
    // descriptor 1.
    saved_ = dup(1);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    dup2(fd, 1);
    // Descriptor 1 now holds the file open by itself, so the first descriptor is no longer needed.
    close(fd);
  }
  // Call this exactly once, and before the checks, since nothing else restores the output and
  // failure messages would go into the file. The flush must come before dup2, or text still
  // buffered would miss the file.
  std::string Finish() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    return ReadHostFile(file_);
  }

 private:
  std::string file_;
  int saved_;
};

class AttributesXmlTest : public RootTest {
 protected:
  std::string Export(const DYXJobRecord &record) {
    // A failed export is reported but does not stop the helper; the caller then goes on with
    // whatever the file holds.
    EXPECT_EQ(DYXRecordToFile(kDoc, &record), 0);
    return ReadHostFile(Host(kDoc));
  }
  // Puts the document on the host directly, so malformed text reaches the reader unchanged. The
  // result is left to the caller, and the record should be filled beforehand to show which bytes
  // the import touched.
  int32_t Import(const std::string &doc, DYXJobRecord &record) {
    WriteHostFile(Host(kDoc), doc);
    return DYXRecordFromFile(kDoc, &record);
  }
};

// ---- export -------------------------------------------------------------------

using AttributesXmlExport = AttributesXmlTest;

TEST_F(AttributesXmlExport, WritesTheSeventyLinesOfAKnownRecord) {
  DYXJobRecord r = Zeroed();
  r.LocalJobNumber = 1234;
  std::memcpy(r.UserDescriptor, "abc", 3);
  r.NextJob = -1;
  std::string doc = Export(r);
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(doc.back(), '\n');
  std::vector<std::string> lines = SplitLines(doc);
  // Three opening lines, 65 lines of elements and two closing lines.
  ASSERT_EQ(lines.size(), 70u);

  EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(lines[1], "<vor>");
  EXPECT_EQ(lines[2], "  <DYXJobRecord>");
  // Numbers are hexadecimal without leading zeros: 1234 is 4d2.
  EXPECT_EQ(lines[3], "    <LocalJobNumber>4d2</LocalJobNumber>");
  // The text covers the whole field and not just the string: 61 62 63 for "abc", then 29 zero
  // bytes, 64 digits in all for 32 bytes.
  EXPECT_EQ(lines[4], "    <UserDescriptor>61626300" + std::string(56, '0') + "</UserDescriptor>");
  EXPECT_EQ(lines[29], "    <NextJob>ffffffff</NextJob>");
  EXPECT_EQ(lines[30], "    <PreviousJob>0</PreviousJob>");
  EXPECT_EQ(lines[31], "    <ResourceList>");
  for (int i = 32; i < 48; ++i)
    EXPECT_EQ(lines[i], "        <ResourceListItem>0</ResourceListItem>");
  EXPECT_EQ(lines[48], "    </ResourceList>");
  EXPECT_EQ(lines[68], "  </DYXJobRecord>");
  EXPECT_EQ(lines[69], "</vor>");

  // Every field line in its place, and every text as two digits per byte of
  // its field.
  size_t at = 3;
  for (const Line &l : kLines) {
    SCOPED_TRACE(l.name);
    ASSERT_LT(at, lines.size());
    std::string open = std::string("    <") + l.name + ">";
    // rfind with position 0 matches only at the start of the line, so a tag further along does not
    // count.
    ASSERT_EQ(lines[at].rfind(open, 0), 0u) << lines[at];
    if (std::string(l.name) == "ResourceList") {
      // The opening line, sixteen items and the closing line, whose contents were compared above.
      at += 18;
      continue;
    }
    std::string close = std::string("</") + l.name + ">";
    // Guards the unsigned subtractions below, which would wrap around on a line shorter than its
    // two tags.
    ASSERT_GE(lines[at].size(), open.size() + close.size());
    EXPECT_EQ(lines[at].substr(lines[at].size() - close.size()), close);
    std::string text = lines[at].substr(open.size(), lines[at].size() - open.size() - close.size());
    if (l.textWidth > 0) {
      EXPECT_EQ(text.size(), 2 * l.textWidth);
    } else if (std::string(l.name) != "LocalJobNumber" && std::string(l.name) != "NextJob") {
      // The record was zeroed, so each number other than the two set above must be a single 0.
      EXPECT_EQ(text, "0");
    }
    ++at;
  }
  EXPECT_EQ(at, 68u);
}

TEST_F(AttributesXmlExport, TextsAreUppercaseDigitsAndNumbersLowercase) {
  DYXJobRecord r = Zeroed();
  const unsigned char descriptor[] = {0xAB, 0xCD, 0x0F, 0xF0, 0x7E};
  std::memcpy(r.UserDescriptor, descriptor, sizeof descriptor);
  r.JobAttribute = 0xDEADBEEF;
  r.JobSize64 = 0x123456789ABLL;
  r.ZelkoJobTicket[0] = 0x11223344;
  r.ZelkoJobTicket[1] = 0xAABBCCDD;
  r.cronId = -2;
  std::string doc = Export(r);
  // The five bytes give ten digits, and the 27 zero bytes left in the field give the other 54.
  EXPECT_NE(doc.find("<UserDescriptor>ABCD0FF07E" + std::string(54, '0') + "</UserDescriptor>\n"),
            std::string::npos);
  EXPECT_NE(doc.find("    <JobAttribute>deadbeef</JobAttribute>\n"), std::string::npos);
  EXPECT_NE(doc.find("    <JobSize64>123456789ab</JobSize64>\n"), std::string::npos);
  // A negative number appears as its 32-bit two's complement pattern and without a minus sign.
  EXPECT_NE(doc.find("    <cronId>fffffffe</cronId>\n"), std::string::npos);
  // The two words as their bytes in the record, the low byte of each first.
  EXPECT_NE(doc.find("    <ZelkoJobTicket>44332211DDCCBBAA</ZelkoJobTicket>\n"), std::string::npos);

  // The 64-bit field takes sixteen digits for -1, where a 32-bit one takes eight.
  r.JobSize64 = -1;
  doc = Export(r);
  EXPECT_NE(doc.find("    <JobSize64>ffffffffffffffff</JobSize64>\n"), std::string::npos);
}

TEST_F(AttributesXmlExport, FileThatCannotBeCreatedGivesMinusOne) {
  // A directory already standing at the target path cannot be opened for writing, which gives the
  // second case below.
  fs::create_directories(Host("/scsi0/tmp/folder"));
  DYXJobRecord r = Filled(1);
  for (const char *path : {"/scsi0/nofolder/job.xml", "/scsi0/tmp/folder", "", "/.."}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(DYXRecordToFile(path, &r), -1);
  }
  // The export must not create missing parent folders, nor replace the directory that is in its
  // way.
  EXPECT_FALSE(fs::exists(Host("/scsi0/nofolder")));
  EXPECT_TRUE(fs::is_directory(Host("/scsi0/tmp/folder")));
}

TEST_F(AttributesXmlExport, NullPathOrRecordGivesMinusOne) {
  DYXJobRecord r = Filled(1);
  EXPECT_EQ(DYXRecordToFile(nullptr, &r), -1);
  EXPECT_EQ(DYXRecordToFile(kDoc, nullptr), -1);
  // The record is checked for standard output as well, not only on the way to a file.
  EXPECT_EQ(DYXRecordToFile("STDOUT", nullptr), -1);
  EXPECT_FALSE(fs::exists(Host(kDoc)));
}

// A full disk must not pass for a saved record: the cut document would import
// as a partial one without complaint.
TEST_F(AttributesXmlExport, FailedWriteGivesMinusOne) {
  // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored, the write fails with an error that the export can report.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // The document is far longer than 1000 bytes, as its text elements alone need 2942 digits. Only
  // the soft limit is lowered, so the process may raise it again.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  DYXJobRecord r = Filled(3);
  int32_t result = DYXRecordToFile(kDoc, &r);
  // Restored before the result is checked, so that a failing check cannot leave the small limit in
  // force for later tests.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(result, -1);
}

// ---- standard output ----------------------------------------------------------

using AttributesXmlStdout = AttributesXmlTest;

TEST_F(AttributesXmlStdout, PrintsThePlainFormWithoutPasswords) {
  DYXJobRecord r = Zeroed();
  std::strcpy(r.UserDescriptor, "Quarterly report");
  std::memset(r.JobError, 'E', sizeof r.JobError);  // no terminator inside the field
  std::strcpy(r.outputDevName, "dev");
  std::strcpy(r.persPassword, "secret");
  std::strcpy(r.deptPassword, "4711");
  r.ZelkoJobTicket[0] = 0x12;
  r.ZelkoJobTicket[1] = 0xAB;
  // Nine digits in hexadecimal, so a plain form that printed only the low word would show up as 1.
  r.JobSize64 = 0x100000001LL;
  r.LocalJobNumber = 1234;

  StdoutCapture capture(root_ + "/captured");
  int32_t result = DYXRecordToFile("STDOUT", &r);
  // The capture ends before the first check, so failure messages reach the real output.
  std::string out = capture.Finish();
  EXPECT_EQ(result, 0);

  std::vector<std::string> lines = SplitLines(out);
  ASSERT_EQ(lines.size(), 70u) << out;
  EXPECT_EQ(lines[3], "    <LocalJobNumber>4d2</LocalJobNumber>");
  EXPECT_EQ(lines[4], "    <UserDescriptor>Quarterly report</UserDescriptor>");
  EXPECT_EQ(lines[5], "    <AuthorizedUser></AuthorizedUser>");
  // Exactly the field's 256 bytes are printed. A reader looking for a terminator would run on into
  // the next field and print its "dev" here.
  EXPECT_EQ(lines[13], "    <JobError>" + std::string(256, 'E') + "</JobError>");
  EXPECT_EQ(lines[14], "    <outputDevName>dev</outputDevName>");
  EXPECT_EQ(lines[19], "    <JobSize64>100000001</JobSize64>");
  EXPECT_EQ(lines[62], "    <persPassword></persPassword>");
  EXPECT_EQ(lines[63], "    <deptPassword></deptPassword>");
  // The plain form gives the ticket as two hexadecimal numbers with a space between them, not as
  // the byte digits used in the file.
  EXPECT_EQ(lines[67], "    <ZelkoJobTicket>12 ab</ZelkoJobTicket>");
  // Searches the complete output, so a password printed under some other element would be found
  // too.
  EXPECT_EQ(out.find("secret"), std::string::npos);
  EXPECT_EQ(out.find("4711"), std::string::npos);
  // STDOUT is taken as a destination here, so no file of that name may appear.
  EXPECT_FALSE(fs::exists(Host("/STDOUT")));
}

// The special name is matched by case. In lower case it is a path like others, its file lies
// directly under the root, and the texts in it are digits again instead of plain characters.
TEST_F(AttributesXmlStdout, LowerCaseStdoutIsAnOrdinaryFile) {
  DYXJobRecord r = Zeroed();
  std::strcpy(r.UserDescriptor, "abc");
  StdoutCapture capture(root_ + "/captured");
  int32_t result = DYXRecordToFile("stdout", &r);
  std::string out = capture.Finish();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, "");
  std::string doc = ReadHostFile(Host("/stdout"));
  EXPECT_EQ(SplitLines(doc).size(), 70u);
  EXPECT_NE(doc.find("<UserDescriptor>61626300"), std::string::npos);
}

// ---- import -------------------------------------------------------------------

using AttributesXmlImport = AttributesXmlTest;

// Export then import reproduces every byte that has an element; the bytes
// without one keep what the receiving record held.
TEST_F(AttributesXmlImport, RoundTripIsByteForByte) {
  DYXJobRecord big = Filled(11);
  big.JobSize64 = 0x0123456789ABCDEFLL;  // above 4 GiB: the high word must travel too
  const struct {
    const char *name;
    DYXJobRecord source, target;
  } cases[] = {
      {"filled into zeroed", big, Zeroed()},
      {"filled into filled", big, Filled(200)},
      {"zeroed into filled", Zeroed(), Filled(5)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Import changes the record it gets, so copies are used and c.target stays available for the
    // expected bytes.
    DYXJobRecord source = c.source, got = c.target;
    ASSERT_EQ(Import(Export(source), got), 0);
    DYXJobRecord expected = source, target = c.target;
    // Bytes that never travel have to come from the receiving record, so they are put over the
    // source's values.
    for (const Range &range : kWithoutElement)
      std::memcpy(Bytes(expected) + range.offset, Bytes(target) + range.offset, range.size);
    // A size below 4 GiB is written in at most eight digits, which carry the
    // low word only: the receiving record's high word stays.
    if (static_cast<uint64_t>(source.JobSize64) >> 32 == 0)
      expected.JobSize64 =
          static_cast<int64_t>((static_cast<uint64_t>(target.JobSize64) & 0xFFFFFFFF00000000ull) |
                               static_cast<uint64_t>(source.JobSize64));
    // Compares byte by byte instead of with memcmp, so a failure names the offset of the first
    // wrong byte.
    for (size_t i = 0; i < sizeof got; ++i)
      ASSERT_EQ(Bytes(got)[i], Bytes(expected)[i]) << "byte " << i;
  }
}

TEST_F(AttributesXmlImport, NumberTextsAsHexadecimalConversionReadsThem) {
  // Leading white space is skipped and conversion ends at the first character that is no
  // hexadecimal digit, so 12zz gives 0x12. Only the first eight digits count: 123456789 gives
  // 0x12345678. Where 77 is expected the text held no number and the field keeps its earlier
  // value, whereas the 0 of a bare 0x does count as a number.
  const struct {
    const char *text;
    int32_t expected;
  } cases[] = {
      {"4d2", 1234},      {"ffffffff", -1}, {"7FFFFFFF", 0x7fffffff},
      {"  \n\t1a", 0x1a}, {"1a  ", 0x1a},   {"123456789", 0x12345678},
      {"12zz", 0x12},     {"-1", -1},       {"+10", 16},
      {"0x10", 16},       {"0X1f", 0x1f},   {"0", 0},
      {"zz", 77},         {"", 77},         {"   ", 77},
      {"-", 77},          {"0x", 0},        {"<!-- c -->5", 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    DYXJobRecord r = Filled(9);
    r.JobState = 77;
    DYXJobRecord expected = r;
    expected.JobState = c.expected;
    ASSERT_EQ(Import(Document("    " + Element("JobState", c.text) + "\n"), r), 0);
    EXPECT_EQ(r.JobState, c.expected);
    // Covers the rest of the record, so a number written too wide and spilling into a neighbouring
    // field is caught.
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
  }
  // An element without content, like one with empty text, leaves the number alone.
  DYXJobRecord r = Filled(9);
  DYXJobRecord before = r;
  ASSERT_EQ(Import(Document("    <JobState/>\n"), r), 0);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

// Up to eight digits are the low word only; more are the whole size.
TEST_F(AttributesXmlImport, JobSize64DigitsDecideTheWordsTaken) {
  // The two halves differ, so the result shows which of them was replaced.
  const int64_t before = static_cast<int64_t>(0xAAAAAAAABBBBBBBBull);
  // Leading zeros count as digits: 00000001 has eight and keeps the high word AAAAAAAA, while
  // 000000001 has nine and clears it. Beyond sixteen digits the rest is dropped, and a text
  // without a number leaves both words.
  const struct {
    const char *text;
    uint64_t expected;
  } cases[] = {
      {"12345678", 0xAAAAAAAA12345678ull},
      {"1", 0xAAAAAAAA00000001ull},
      {"ffffffff", 0xAAAAAAAAFFFFFFFFull},
      {"00000001", 0xAAAAAAAA00000001ull},
      {"000000001", 0x0000000000000001ull},
      {"100000000", 0x0000000100000000ull},
      {"123456789abcdef0", 0x123456789ABCDEF0ull},
      {"123456789abcdef01", 0x123456789ABCDEF0ull},
      {"zz", 0xAAAAAAAABBBBBBBBull},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    DYXJobRecord r = Filled(4);
    r.JobSize64 = before;
    DYXJobRecord expected = r;
    expected.JobSize64 = static_cast<int64_t>(c.expected);
    ASSERT_EQ(Import(Document("    " + Element("JobSize64", c.text) + "\n"), r), 0);
    EXPECT_EQ(static_cast<uint64_t>(r.JobSize64), c.expected);
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
  }
}

TEST_F(AttributesXmlImport, TextDigitsFillOnlyTheBytesTheyCover) {
  std::string many;
  // A hundred times the digits of 'A', against a field of 32 bytes.
  for (int i = 0; i < 100; ++i) many += "41";
  // Two digits make one byte. A digit left without a partner is dropped, and reading ends at the
  // first character that is no digit, so in 41ZZ42 the 42 is not reached.
  const struct {
    const char *name;
    std::string text;
    std::string bytes;  // what lands at the start of UserDescriptor
  } cases[] = {
      {"two bytes", "4142", "AB"},
      {"lowercase digits", "6162", "ab"},
      {"odd digit count", "41424", "AB"},
      {"stray character", "41ZZ42", "A"},
      {"empty", "", ""},
      {"beyond the field", many, std::string(32, 'A')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DYXJobRecord r = Filled(2);
    std::memset(r.UserDescriptor, 'x', sizeof r.UserDescriptor);
    DYXJobRecord expected = r;
    // The import adds neither a terminator nor zeros: after 4142 the field holds "AB" followed by
    // thirty 'x'.
    std::memcpy(expected.UserDescriptor, c.bytes.data(), c.bytes.size());
    ASSERT_EQ(Import(Document("    " + Element("UserDescriptor", c.text) + "\n"), r), 0);
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
  }
}

TEST_F(AttributesXmlImport, FieldsOutOfPlaceChangeNothing) {
  // These elements would be taken in their proper place, so only their position can be what keeps
  // them out.
  const std::string fields =
      Element("JobState", "5") + Element("QueueNumber", "3") + Element("UserDescriptor", "4142");
  // A field counts only directly inside DYXJobRecord, which itself must lie directly inside the
  // root vor, and names are matched by case.
  const struct {
    const char *name;
    std::string doc;
  } cases[] = {
      {"record as the root", "<DYXJobRecord>" + fields + "</DYXJobRecord>"},
      {"root in other case", "<VOR><DYXJobRecord>" + fields + "</DYXJobRecord></VOR>"},
      {"another root", "<root><DYXJobRecord>" + fields + "</DYXJobRecord></root>"},
      {"fields under the root", "<vor>" + fields + "</vor>"},
      {"fields after the record", "<vor><DYXJobRecord></DYXJobRecord>" + fields + "</vor>"},
      {"fields in the resource list",
       "<vor><DYXJobRecord><ResourceList>" + fields + "</ResourceList></DYXJobRecord></vor>"},
      {"names in other case",
       "<vor><DYXJobRecord><jobstate>5</jobstate><queuenumber>3</queuenumber></DYXJobRecord></"
       "vor>"},
      {"item outside a list",
       "<vor><DYXJobRecord><ResourceListItem>5</ResourceListItem>"
       "</DYXJobRecord></vor>"},
      {"empty file", ""},
      {"not XML", std::string("\x01\x02 <<>> \xff\xfe junk", 15)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DYXJobRecord r = Filled(6);
    DYXJobRecord before = r;
    // Even an empty file or one that is not XML gives 0. The result says that the file could be
    // read, not that a field was filled.
    EXPECT_EQ(Import(c.doc, r), 0);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  }
}

TEST_F(AttributesXmlImport, ResourceListTakesTheFirstSixteenItems) {
  // Both ends are included and the numbers are hexadecimal, so items(1, 20) ends with 14.
  auto items = [](int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%x", i);
      s += Element("ResourceListItem", text);
    }
    return s;
  };
  // The count runs on across lists: in the second case 11 to 16 from the second list fill the last
  // six entries, and 17 to 20 are dropped.
  const struct {
    const char *name;
    std::string body;
  } cases[] = {
      {"twenty items in one list", "<ResourceList>" + items(1, 20) + "</ResourceList>"},
      {"ten and ten in two lists", "<ResourceList>" + items(1, 10) +
                                       "</ResourceList><ResourceList>" + items(11, 20) +
                                       "</ResourceList>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DYXJobRecord r = Filled(8);
    DYXJobRecord expected = r;
    for (int i = 0; i < 16; ++i) expected.ResourceList[i] = i + 1;
    ASSERT_EQ(Import(Document(c.body), r), 0);
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
  }
  // An item that holds no number keeps its entry but still takes its place.
  DYXJobRecord r = Filled(8);
  DYXJobRecord expected = r;
  expected.ResourceList[0] = 1;
  expected.ResourceList[2] = 3;
  // "none" starts with a letter that is no hexadecimal digit. The 3 behind it must still land in
  // the third entry and not move up into the second.
  ASSERT_EQ(Import(Document("<ResourceList>" + Element("ResourceListItem", "1") +
                            Element("ResourceListItem", "none") + Element("ResourceListItem", "3") +
                            "</ResourceList>"),
                   r),
            0);
  EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}

// A document that breaks off keeps the fields ended before the break; the
// field cut in two and all after it keep the caller's values.
TEST_F(AttributesXmlImport, TruncatedDocumentKeepsFieldsBeforeTheCut) {
  // The elements that stand before JobState in the document, so a change to the export's order has
  // to be followed here.
  const Range kBeforeJobState[] = {
      RANGE(LocalJobNumber), RANGE(UserDescriptor), RANGE(AuthorizedUser), RANGE(SubmittedBy),
      RANGE(JobDescriptor),  RANGE(Cust1),          RANGE(Cust2),          RANGE(JobTicket),
      RANGE(LPDMachineName), RANGE(LPDSrcMachine),  RANGE(JobError),       RANGE(outputDevName),
      RANGE(QueueNumber),    RANGE(SourceID),       RANGE(FileCount),      RANGE(JobSize),
      RANGE(JobSize64),      RANGE(JobArrivedTime)};
  DYXJobRecord source = Filled(21);
  // The high word is not zero, so more than eight digits are written and all eight bytes of the
  // field reach the receiving record.
  source.JobSize64 = 0x7766554433221100LL;
  const std::string doc = Export(source);
  // The cuts count from the start of a tag. <JobState> has ten characters, so 12 leaves two digits
  // of the text, 4 leaves "<Job", and 5 into the end tag leaves "</Job". An element takes effect
  // only once its end tag is complete, so JobState is kept in each case.
  const struct {
    const char *name;
    size_t cut;
  } cases[] = {
      {"inside the text", doc.find("<JobState>") + 12},
      {"inside the start tag", doc.find("<JobState>") + 4},
      {"inside the end tag", doc.find("</JobState>") + 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.cut, doc.size());
    DYXJobRecord r = Filled(99);
    DYXJobRecord expected = r;
    for (const Range &f : kBeforeJobState)
      std::memcpy(Bytes(expected) + f.offset, Bytes(source) + f.offset, f.size);
    EXPECT_EQ(Import(doc.substr(0, c.cut), r), 0);
    for (size_t i = 0; i < sizeof r; ++i)
      ASSERT_EQ(Bytes(r)[i], Bytes(expected)[i]) << "byte " << i;
  }
}

TEST_F(AttributesXmlImport, MalformedDocumentStopsAtTheError) {
  DYXJobRecord r = Filled(13);
  DYXJobRecord expected = r;
  // JobState was complete before the mismatched end tag and stays. QueueNumber comes after it and
  // is not read, yet the import still returns 0.
  expected.JobState = 5;
  EXPECT_EQ(
      Import(Document(Element("JobState", "5") + "<Bad></Worse>" + Element("QueueNumber", "3")), r),
      0);
  EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}

// Oversized element texts neither grow the reader's memory without bound nor
// spill into neighbouring fields; the document goes on being read after them.
TEST_F(AttributesXmlImport, OversizedTextsStayInTheirFields) {
  std::string digits;
  // 400000 digits of the letter 'E', for a field that holds 256 bytes.
  for (int i = 0; i < 200000; ++i) digits += "45";
  DYXJobRecord r = Filled(17);
  DYXJobRecord expected = r;
  std::memset(expected.JobError, 'E', sizeof expected.JobError);
  // Out of 100000 ones the first eight digits make the number.
  expected.QueueNumber = 0x11111111;
  // Stands behind both long texts, so it arrives only if the reader gets past them.
  expected.JobState = 7;
  ASSERT_EQ(
      Import(Document(Element("JobError", digits) +
                      Element("QueueNumber", std::string(100000, '1')) + Element("JobState", "7")),
             r),
      0);
  EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}

TEST_F(AttributesXmlImport, MissingFileGivesMinusOneAndLeavesTheRecord) {
  fs::create_directories(Host("/scsi0/tmp/folder"));
  // A missing file, a directory and an empty path. Unlike a broken document, a file that cannot be
  // read at all is reported as a failure.
  for (const char *path : {"/scsi0/tmp/missing.xml", "/scsi0/tmp/folder", ""}) {
    SCOPED_TRACE(path);
    DYXJobRecord r = Filled(1);
    DYXJobRecord before = r;
    EXPECT_EQ(DYXRecordFromFile(path, &r), -1);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  }
}

TEST_F(AttributesXmlImport, NullPathOrRecordGivesMinusOne) {
  // A valid document is in place, so -1 can only come from the NULL argument and not from a
  // missing file.
  WriteHostFile(Host(kDoc), Document(Element("JobState", "5")));
  DYXJobRecord r = Filled(1);
  DYXJobRecord before = r;
  EXPECT_EQ(DYXRecordFromFile(nullptr, &r), -1);
  EXPECT_EQ(DYXRecordFromFile(kDoc, nullptr), -1);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

}  // namespace
