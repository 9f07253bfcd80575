// The PJL scanner: where a command starts, key and value rules, the command
// table, the dictionary store and the secured-print request states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "item_recorder.h"
#include "preparse_fixture.h"

namespace dyxtest {
namespace {

// The escape character followed by the exit sequence. The hexadecimal escape ends at the percent
// sign, which is no hexadecimal digit.
const std::string kUel = "\x1b%-12345X";

// Puts the exit sequence once in front and each command on a line of its own, so the later
// commands are recognised by the line start, not by the sequence.
std::string Pjl(std::initializer_list<const char *> commands) {
  std::string out = kUel;
  for (const char *c : commands) out += std::string("@PJL ") + c + "\r\n";
  return out;
}

class PjlScannerTest : public PreparseTest {};

using Items = std::vector<Item>;

TEST_F(PjlScannerTest, CommandsStartAtLineStartsOrAfterTheExitSequence) {
  // The 1 selects the PJL scanner, as 0 selects the PostScript one. An item is its number and its
  // text; number 0 is the user name and 1 the title.
  EXPECT_EQ(StreamItems(kUel + "@PJL SET USERNAME=first\r\n", 1), (Items{{0, "first"}}));
  EXPECT_TRUE(StreamItems("text @PJL SET USERNAME=x\r\n", 1).empty()) << "in the middle of a line";
  // Neither an exit sequence nor a line end is needed here: the start of the data counts as a line
  // start, and the end of the data ends the value.
  EXPECT_EQ(StreamItems("@PJL SET USERNAME=atstart", 1), (Items{{0, "atstart"}}));
  EXPECT_EQ(StreamItems("xx\n@PJL SET USERNAME=afterlf", 1), (Items{{0, "afterlf"}}));
  // Only the tail of the exit sequence in front, at the chunk's start.
  EXPECT_EQ(StreamItems("12345X@PJL SET USERNAME=tail", 1), (Items{{0, "tail"}}));
  EXPECT_TRUE(StreamItems("99345X@PJL SET USERNAME=nottail", 1).empty());
}

TEST_F(PjlScannerTest, QuotedUserNameAndSecondOneStored) {
  EXPECT_EQ(ParseBytes(Pjl({"SET USERNAME=\"mary\"", "SET USERNAME=\"bert\""}), 1), 0);
  EXPECT_STREQ(Job().UserDescriptor, "mary");
  // The first user name goes to the job record. A later one no longer changes it and falls through
  // to the dictionary, under a star and the full command words.
  EXPECT_EQ(PreparseValue("*SET USERNAME"), "bert");
}

TEST_F(PjlScannerTest, OwnDialectCommandsAndUnknownOnes) {
  EXPECT_EQ(ParseBytes(Pjl({"COMMENT VORPJL SET CUSTOM1=abc", "COMMENT VORPJL SET Duplex=On",
                            "ENTER LANGUAGE=POSTSCRIPT", "COMMENT HLMPJL SET CUSTOM2=hlm"}),
                       1),
            0);
  // A custom text is kept twice, in the job record and in the dictionary under its notes key.
  // Duplex has no job field here and is stored under a star and its name, without the COMMENT
  // words.
  EXPECT_STREQ(Job().Cust1, "abc");
  EXPECT_STREQ(Job().Cust2, "hlm");
  const auto dict = Preparse();
  ASSERT_TRUE(dict.has_value());
  EXPECT_EQ(*dict, (std::map<std::string, std::string>{{"*Notes1", "abc"},
                                                       {"*Duplex", "On"},
                                                       {"*ENTER LANGUAGE", "POSTSCRIPT"},
                                                       {"*Notes2", "hlm"}}));
}

TEST_F(PjlScannerTest, CopiesWithAndWithoutASecuredPrintRequest) {
  EXPECT_EQ(ParseBytes(Pjl({"SET COPIES=3"}), 1), 0);
  EXPECT_EQ(PreparseValue("numcopies"), "3");
  // The letter in the password makes the request invalid, yet the copy count still has to arrive
  // in the dictionary.
  EXPECT_EQ(ParseBytes(Pjl({"WUPSECURE PASSWORD=12a4", "SET COPIES=3"}), 1), 0);
  EXPECT_EQ(PreparseValue("numcopies"), "3") << "the dictionary store comes last";
}

// The two procedures below are registered as bare function pointers with no room for test data, so
// what they see is kept in globals. The counter is not reset between tests.
std::atomic<int> gJobConfSets{0};
std::string gJobConfKey, gJobConfValue;
// Answers the job lookup with success and an 8-byte block in the slot, which lets the scan go on
// to SetSub.
int32_t Lookup(int32_t, int32_t, void **slot) {
  *slot = S_Malloc(8);
  return 0;
}
// Counts the calls but keeps only the last key and value.
int32_t SetSub(void *, const char *key, const char *value, int32_t, int32_t, int32_t) {
  ++gJobConfSets;
  gJobConfKey = key;
  gJobConfValue = value;
  return 0;
}

TEST_F(PjlScannerTest, SecuredPrintForcesOneCopyInTheJobConfiguration) {
  // Both must be registered before the parse. The cast removes the function type, so the compiler
  // can't check these signatures against the calls made through the names.
  S_RegisterProc("jmi_lookup_job_id_by_dyx_and_kvarn_id", reinterpret_cast<void *>(&Lookup));
  S_RegisterProc("jmi_set_job_subattribute", reinterpret_cast<void *>(&SetSub));
  EXPECT_EQ(ParseBytes(Pjl({"WUPSECURE PASSWORD=12345", "SET COPIES=3", "SET COPIES=4"}), 1), 0);
  // The two places differ on purpose: the job configuration is set to "1" for COPIES=3 and again
  // for COPIES=4, while the dictionary keeps the number asked for last, "4".
  EXPECT_EQ(gJobConfSets, 2) << "every later SET COPIES forces one copy";
  EXPECT_EQ(gJobConfKey, "numcopies");
  EXPECT_EQ(gJobConfValue, "1");
  EXPECT_EQ(PreparseValue("numcopies"), "4");
  EXPECT_STREQ(Job().persPassword, "") << "a five-digit password drops the request";
}

TEST_F(PjlScannerTest, SecuredPrintRequestIsAppliedByTheJobCommand) {
  // The password command only opens a request. The JOB command right behind it applies the request
  // and supplies the name used both as title and as release name.
  EXPECT_EQ(ParseBytes(Pjl({"WUPSECURE PASSWORD=1234 PERMANENT=ON", "JOB NAME=\"Doc\""}), 1), 0);
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.persPassword, "1234");
  // PERMANENT=ON leads to script 2 here; the proof request in the next test lacks it and gets 4.
  // The output mode tells the kinds apart, 5 for secured and 6 for proof.
  EXPECT_EQ(r.JobScript, 2);
  EXPECT_EQ(r.outputMode, 5);
  EXPECT_STREQ(r.JobDescriptor, "Doc");
  EXPECT_STREQ(r.secureName, "Doc");
}

TEST_F(PjlScannerTest, ProofPrintWithoutPermanentGetsScriptFour) {
  // This JOB command has no NAME, so the release name has to come from the title set earlier. The
  // password is handled as text: the quotes go, the leading zeros of 0042 stay.
  EXPECT_EQ(ParseBytes(Pjl({"SET JOBNAME=Early", "WUPPROOF PASSWORD=\"0042\"", "JOB START=1"}), 1),
            0);
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.persPassword, "0042");
  EXPECT_EQ(r.JobScript, 4);
  EXPECT_EQ(r.outputMode, 6);
  EXPECT_STREQ(r.secureName, "Early") << "the last title becomes the release name";
}

TEST_F(PjlScannerTest, RequestIsDroppedByAnyOtherCommand) {
  // SET RESOLUTION stands between request and JOB command and cancels the request, so password and
  // output mode stay unset although the password was valid.
  EXPECT_EQ(ParseBytes(Pjl({"WUPSECURE PASSWORD=1234", "SET RESOLUTION=600", "JOB NAME=Late"}), 1),
            0);
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.persPassword, "");
  EXPECT_EQ(r.outputMode, 0);
  EXPECT_STREQ(r.JobDescriptor, "Late");
  EXPECT_STREQ(r.secureName, "Late") << "the secure flag still names the release";
}

TEST_F(PjlScannerTest, InvalidPasswordsDropTheRequest) {
  // A letter among the digits, one digit too many, no digits, and no PASSWORD key at all.
  for (const char *request : {"WUPSECURE PASSWORD=12a4", "WUPSECURE PASSWORD=12345",
                              "WUPSECURE PASSWORD=", "WUPSECURE NOPASS"}) {
    const Items items = StreamItems(Pjl({request, "JOB NAME=x"}), 1);
    EXPECT_TRUE(ValuesOf(items, DYX_ITEM_OUTPUT_MODE).empty()) << request;
  }
  // With a valid one, a caller's handler is told the mode at the JOB command.
  EXPECT_EQ(ValuesOf(StreamItems(Pjl({"WUPSECURE PASSWORD=9999", "JOB NAME=x"}), 1),
                     DYX_ITEM_OUTPUT_MODE),
            std::vector<std::string>{"5"});
}

TEST_F(PjlScannerTest, StopParsingEndsTheScan) {
  const Items items =
      StreamItems(Pjl({"SET USERNAME=a", "COMMENT VORSTOPPARSING", "JOB NAME=never"}), 1);
  // The user name before the stop command is still reported; the scan ends there, so the JOB
  // command behind it has no effect.
  EXPECT_EQ(items, (Items{{0, "a"}}));
  EXPECT_EQ(StreamItems(Pjl({"COMMENT vorstopparsing", "JOB NAME=never"}), 1), Items{})
      << "ignoring case";
}

TEST_F(PjlScannerTest, EmptyDeptPasswordTakesNoValueFromTheNextLine) {
  const Items items =
      StreamItems(Pjl({"COMMENT VORPJL SET DEPTPASSWORD=", "COMMENT VORPJL SET CUSTOM3=c"}), 1);
  // The value search must stop at the line end. If it skipped the line break, the next command
  // would become the password and the custom text would be lost. The empty password is itself
  // reported.
  EXPECT_EQ(items, (Items{{9, ""}, {4, "c"}}));
}

TEST_F(PjlScannerTest, AuxiliaryJobInformation) {
  const Items items = StreamItems(
      Pjl({"WUPAUXJOBINFO DATA=\"PortName=////host//lp1\"",
           "WUPAUXJOBINFO DATA=\"ComputerName=PC1\"", "WUPAUXJOBINFO DATA=\"MultiPage=2up\"",
           "WUPAUXJOBINFO DATA=\"PortName=a/b\"", "WUPAUXJOBINFO DATA=\"Other=1\""}),
      1);
  // In a port name each pair of slashes becomes one backslash: four give two, two give one, and
  // the single slash in "a/b" stays. The unknown name Other reports nothing.
  EXPECT_EQ(items, (Items{{12, "\\\\host\\lp1"}, {11, "PC1"}, {13, "2up"}, {12, "a/b"}}));
}

TEST_F(PjlScannerTest, OutputModesOfTheCommandTable) {
  struct Case {
    const char *command;
    const char *mode;  // nullptr: none
  } cases[] = {
      {"SET @@DEV=FAX", "1"},
      {"COMMENT VORPJL SET DEVICE=mailbox", "2"},
      {"COMMENT HLMPJL SET DEVICE=SecurePrint", "5"},
      {"COMMENT VORPJL SET DEVICE=PRINTER", nullptr},
      {"COMMENT VORPJL SET FORMFILE=GENERICON", "4"},
      {"COMMENT VORPJL SET FORMFILE=OTHER", nullptr},
      {"COMMENT VORPJL SET DocServer=1", "5"},
      {"COMMENT VORPJL SET proofprint=1", "6"},
      {"COMMENT VORPJL SET proofprint=0", nullptr},
  };
  for (const auto &c : cases) {
    const auto modes = ValuesOf(StreamItems(Pjl({c.command}), 1), DYX_ITEM_OUTPUT_MODE);
    EXPECT_EQ(modes, c.mode ? std::vector<std::string>{c.mode} : std::vector<std::string>{})
        << c.command;
  }
  // A row whose value does not hold goes on to the dictionary store.
  EXPECT_EQ(ParseBytes(
                Pjl({"COMMENT VORPJL SET FORMFILE=OTHER", "COMMENT VORPJL SET DEVICE=PRINTER"}), 1),
            0);
  EXPECT_EQ(PreparseValue("*FORMFILE"), "OTHER");
  // The two rows differ when their value does not fit: FORMFILE hands the command on to the
  // dictionary, DEVICE uses it up, so no key appears.
  EXPECT_EQ(PreparseValue("*DEVICE"), "(absent)") << "the device row ends the command";
}

TEST_F(PjlScannerTest, JobAccountingFollowsTheSystemSwitch) {
  const std::string data = Pjl({"WUPJOBACCOUNTJOB USERID=u1 JOBACCOUNTID=acc9 JOBNAME=\"Job One\"",
                                "WUPJOBACCOUNTJOB JOBACCOUNTID=acc10"});
  EXPECT_EQ(StreamItems(data, 1), (Items{{0, "u1"}, {1, "Job One"}}));
  // The switch is read anew for each scan, so the same data gives another result without a
  // restart.
  dictWrite("KW9_SYSTEM", "WUPJOBACCOUNTSYSTEM", "ON");
  // The account comes first although USERID stands before it in the command. The second command's
  // acc10 is not reported.
  EXPECT_EQ(StreamItems(data, 1), (Items{{3, "acc9"}, {0, "u1"}, {1, "Job One"}}))
      << "the switch on: the account once";
}

TEST_F(PjlScannerTest, OnlyTheFirst16KBAreExamined) {
  std::string data(20000, ' ');
  for (size_t i = 99; i < data.size(); i += 100) data[i] = '\n';
  const std::string command = "@PJL SET USERNAME=late\n";
  // 16 KB are 16384 bytes, so a command at 17000 is out of reach and one at 12000 is within it.
  // Each needs a newline directly in front to count as the start of a line.
  data.replace(17000, command.size(), command);
  data[16999] = '\n';
  EXPECT_TRUE(StreamItems(data, 1).empty());
  data.replace(12000, command.size(), command);
  data[11999] = '\n';
  // The command at 17000 is still in the data; a single result shows that just the nearer one was
  // read.
  EXPECT_EQ(ValuesOf(StreamItems(data, 1), DYX_ITEM_USER), std::vector<std::string>{"late"});
}

// Hands out the data in blocks of `block` bytes, as a caller's read may.
struct BlockSource {
  std::string data;
  size_t block, at = 0;
  static int32_t Read(void *s, char *buffer, int32_t capacity, int32_t) {
    auto &b = *static_cast<BlockSource *>(s);
    const size_t n = std::min({b.block, b.data.size() - b.at, static_cast<size_t>(capacity)});
    std::memcpy(buffer, b.data.data() + b.at, n);
    b.at += n;
    return static_cast<int32_t>(n);
  }
};

Items BlockItems(const std::string &data, size_t block) {
  Items items;
  BlockSource source{data, block};
  EXPECT_EQ(DYXParsePDLStream(&items, &RecordItem, &BlockSource::Read, nullptr, &source, 1), 0);
  return items;
}

TEST_F(PjlScannerTest, CommandsAcrossBlocksOfAnySizeAreSeenWhole) {
  const std::string data = Pjl({"SET USERNAME=\"mary ann\"", "JOB NAME=Doc"});
  ASSERT_LE(data.size(), 4 * 16u);
  for (size_t block : {16, 17, 23, 4096})
    EXPECT_EQ(BlockItems(data, block), (Items{{0, "mary ann"}, {1, "Doc"}})) << block;
  // The exit sequence cut by a block boundary still starts the command.
  EXPECT_EQ(BlockItems("xxxx" + kUel + "@PJL SET USERNAME=cut\r\n", 12), (Items{{0, "cut"}}));
  // Only at the start of the data may the sequence be cut short.
  EXPECT_TRUE(BlockItems("\n12345X@PJL SET USERNAME=no\r\n", 4).empty());
}

TEST_F(PjlScannerTest, ANulByteEndsTheSearchOfItsBlockOnly) {
  std::string data = kUel + "@PJL SET USERNAME=first\r\n" + std::string(1, '\0') + "\r\n";
  data += "@PJL SET JOBNAME=hidden\r\n";  // after the NUL, in the same block
  while (data.size() < 4090) data += "\r\n";
  data += "@PJL COMMENT VORPJL SET CUSTOM1=straddling\r\n";  // begins after the NUL
  while (data.size() < 4096 + 100) data += "\r\n";
  data += "@PJL COMMENT VORPJL SET CUSTOM2=next block\r\n";
  EXPECT_EQ(StreamItems(data, 1), (Items{{0, "first"}, {3, "next block"}}));
}

TEST_F(PjlScannerTest, CommandWithAnEmptyValueIsIgnored) {
  EXPECT_EQ(ParseBytes(kUel + "@PJL SET COPIES=", 1), 0);
  // No dictionary file may appear at all, not even one with an empty copy count.
  EXPECT_FALSE(Preparse().has_value());
}

TEST_F(PjlScannerTest, StoreRasterSetsTheJobScript) {
  struct Case {
    const char *value;
    int32_t script;
  } cases[] = {{"1", 2}, {"2", 1}, {"7", 0}};
  // The values 1 and 2 map crosswise to scripts 2 and 1, and 7 matches neither and gives 0. The
  // temporary text lives until the whole expression ends, so its pointer may be used inside the
  // call.
  for (const auto &c : cases) {
    EXPECT_EQ(
        ParseBytes(Pjl({(std::string("COMMENT VORPJL SET StoreRaster=") + c.value).c_str()}), 1),
        0);
    EXPECT_EQ(Job().JobScript, c.script) << c.value;
  }
}

TEST_F(PjlScannerTest, TitlesOwnersAndTheirZvForms) {
  const Items items =
      StreamItems(Pjl({"COMMENT VORPJL SET DOCNAME=d", "COMMENT VORPJL SET ZVTITLE=z",
                       "COMMENT VORPJL SET ZVTITLE=z2", "COMMENT HLMPJL SET USERNAME=h",
                       "COMMENT VORPJL SET ZVFOR=zf", "COMMENT VORPJL SET VORUATAG=t",
                       "SET WUPRESOLUTION=1200", "COMMENT VORPJL SET PERSPASSWORD=p"}),
                  1);
  // The first ZVTITLE is reported after the DOCNAME title, but the second one, z2, is not. The two
  // comment dialects can be mixed within one job.
  EXPECT_EQ(items,
            (Items{{1, "d"}, {1, "z"}, {0, "h"}, {0, "zf"}, {15, "t"}, {14, "1200"}, {8, "p"}}));
}

TEST_F(PjlScannerTest, ValuesAreConvertedToEightBitCharacters) {
  // The bytes C3 BC are one UTF-8 character: the 3 of the first shifted left by six bits plus 3C
  // of the second gives the single byte FC.
  EXPECT_EQ(StreamItems(Pjl({"SET USERNAME=J\xc3\xbcrgen"}), 1), (Items{{0, "J\xfcrgen"}}));
}

}  // namespace
}  // namespace dyxtest
