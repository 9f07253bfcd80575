// PPD feature parsing and the keyword actions: feature comments in a job's
// PostScript, their routing and recording, the chunked scan with its tail
// overlap, custom page sizes, default stripping, the job configuration and
// the job-management service.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <map>
#include <utility>
#include <vector>

#include "paper_fixture.h"

namespace dyxtest {
namespace {

// Global because the registered service functions get no pointer to the test. Entries pile up over
// all scans of one test, so a loop that checks a single scan has to clear it first.
std::vector<std::pair<std::string, std::string>> gSets;  // what reached the service
int gIdentity = 1;

int32_t Lookup(int32_t, int32_t, void **slot) {
  *slot = S_Malloc(sizeof(int));
  *static_cast<int *>(*slot) = gIdentity;
  return 0;
}
// Copies key and value into strings, so the caller's buffers may be reused after the call. The
// handle and the three numbers are dropped, and no test here can check them.
int32_t Set(void *, const char *key, const char *value, int32_t, int32_t, int32_t) {
  gSets.emplace_back(key, value);
  return 0;
}

class FeatureScanTest : public PaperTest {
 protected:
  // Both service functions have to be registered before a scan, or nothing would arrive in gSets.
  void SetUp() override {
    PaperTest::SetUp();
    S_RegisterProc("jmi_lookup_job_id_by_dyx_and_kvarn_id", reinterpret_cast<void *>(&Lookup));
    S_RegisterProc("jmi_set_job_subattribute", reinterpret_cast<void *>(&Set));
    // The vector outlives the fixture, so without this the calls of an earlier test would be
    // counted here.
    gSets.clear();
  }
  // Runs one scan over the given bytes by way of a spool file and returns the parser's result.
  // Neither the dictionary file nor gSets is reset here, so a caller that wants a fresh start
  // removes PreparsePath() or clears gSets itself. The handle is checked with EXPECT because
  // gtest's ASSERT cannot be used in a function that returns a value.
  int32_t Scan(const std::string &bytes) const {
    WriteHostFile(Host("/scsi0/spool/job.ps"), bytes);
    const S_FileHandle f = S_FileOpen("/scsi0/spool/job.ps", S_FILE_READ);
    EXPECT_NE(f, 0);
    S_FileSeek(f, 5, 0);  // read from the start wherever the file stands
    const int32_t rc = DYXParseBeginFeature(f, kJob);
    S_FileClose(f);
    return rc;
  }
  // Wraps a line the way a driver does: "*Duplex None" becomes "[{", the marker with the line,
  // "%%EndFeature" and the closing "stopped cleartomark". With ppd false only the marker's name
  // differs.
  static std::string Feature(const std::string &line, bool ppd = true) {
    return (ppd ? "[{\n%%BeginFeature: " : "[{\n%%BeginNonPPDFeature: ") + line +
           "\n%%EndFeature\n} stopped cleartomark\n";
  }
  static std::string Doc(const std::string &body) {
    return "%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n" + body + "%%EndSetup\nshowpage\n";
  }
  using Dict = std::map<std::string, std::string>;
  // A missing dictionary reads as an empty map, so an expected {} also covers a scan that saved
  // nothing. The map is a copy: indexing it with an absent key gives "" and leaves the file alone.
  Dict Found() const { return Preparse().value_or(Dict{}); }
};

TEST_F(FeatureScanTest, FeatureLinesAreRecordedUnderTheirNames) {
  // The rules behind the cases: a bare InputSlot gains its star while NUMCOPIES stays bare, and a
  // name without a value is dropped. Blanks at the end of a media type are kept. A PPD feature
  // beats a non-PPD one of the same name in either order. A long name is cut to 32 characters,
  // star included. The booklet setting is recorded only in the case that also has an imposition
  // layout.
  struct Case {
    std::string body;
    Dict want;
  } cases[] = {
      {Feature("*Duplex DuplexNoTumble"), {{"*Duplex", "DuplexNoTumble"}}},
      {Feature("InputSlot Tray2"), {{"*InputSlot", "Tray2"}}},
      {Feature("NUMCOPIES 4"), {{"NUMCOPIES", "4"}}},
      {Feature("*Duplex"), {}},
      {Feature("   "), {}},
      {Feature("*MediaType Plain Paper  "), {{"*MediaType", "Plain Paper  "}}},
      {Feature("*Copies 0"), {}},
      {Feature("*Copies 2"), {{"*Copies", "2"}, {"numcopies", "2"}}},
      {Feature("*Duplex A") + Feature("*Duplex B", false), {{"*Duplex", "A"}}},
      {Feature("*Duplex A", false) + Feature("*Duplex B"), {{"*Duplex", "B"}}},
      {Feature("*ThisNameIsMuchLongerThanThirtyTwoCharacters X"),
       {{"*ThisNameIsMuchLongerThanThirtyT", "X"}}},
      {Feature("*PageRegion A4"), {{"*PageRegion", "A4"}, {"*PageSize", "A4"}}},
      {Feature("*ZVScale ZVScaleDEF") + Feature("*Duplex None"), {{"*Duplex", "None"}}},
      {Feature("*ZVRIPBooklet True") + Feature("*ZVCentering On"), {}},
      {Feature("*ZVRIPBooklet True") + Feature("*ZVImpLayout 2up"),
       {{"*ZVRIPBooklet", "True"}, {"*ZVImpLayout", "2up"}}},
      {Feature("*ZVPCPPDSize A3") + Feature("*RangeNum 3"), {}},
  };
  for (const Case &c : cases) {
    // The dictionary starts empty for each case, but gSets is left to grow: the check after the
    // loop wants the calls of all cases in order, numcopies from "*Copies 2" and then the two from
    // the last case.
    std::remove(PreparsePath().c_str());
    EXPECT_EQ(Scan(Doc(c.body)), 0);
    EXPECT_EQ(Found(), c.want) << c.body;
  }
  // Routed features go to the service, not the dictionary.
  EXPECT_EQ(gSets, (std::vector<std::pair<std::string, std::string>>{
                       {"numcopies", "2"}, {"*PageSize", "A3"}, {"*RangeNum", "3"}}));
}

TEST_F(FeatureScanTest, NoPageRegionKeepsOnlyThePageSize) {
  extra_ = {};
  // Has to be set before the scan. Without it a page region is recorded under both *PageRegion and
  // *PageSize, as in the cases above.
  dictWrite("KW9_SYSTEM", "NO_PAGE_REGION", "yes");
  Scan(Doc(Feature("*PageRegion Letter")));
  EXPECT_EQ(Found(), (Dict{{"*PageSize", "Letter"}}));
}

TEST_F(FeatureScanTest, NotesInstructionsAndEventOfKindFour) {
  // Drops what the setup logged, so that the last event and note can only come from this scan.
  Log().Clear();
  Scan(Doc(Feature("*Notes1 first note") + Feature("*Instruct staple it")));
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.Cust1, "first note");
  EXPECT_STREQ(r.JobTicket, "staple it");
  // back() on an empty vector is undefined, so an empty event log has to stop the test here.
  ASSERT_FALSE(Log().Events().empty());
  EXPECT_EQ(Log().Events().back(), (Event{6, kJob, 4, r.QueueNumber}));
  EXPECT_EQ(Log().Notes().back(), (Note{67002, 1, 4, kJob}));
}

TEST_F(FeatureScanTest, CustomPageSizes) {
  // A comment line of 1102 bytes that moves the markers far enough into the file for text before
  // them to be read again.
  const std::string kilobyte = "%" + std::string(1100, 'x') + "\n";
  // The two numbers may follow the marker, stand in a setpagedevice call before it, or stand in
  // braces after it. Fractions are cut, not rounded: "612.75 792.5" gives "612 792". A page size
  // already found stays, so after A4 the numbers are added but *PageSize does not turn into
  // Custom.
  struct Case {
    std::string body;
    Dict want;
  } cases[] = {
      {kilobyte + "[{\n%%BeginFeature: *CustomPageSize True\n612 792 0 1 0\n%%EndFeature\n}\n",
       {{"*PageSize", "Custom"}, {"*CustomPageSize", "612 792"}}},
      {kilobyte + "[{\n%%BeginFeature: *CustomPageSize True\n612.75 792.5 0 1 0\n",
       {{"*PageSize", "Custom"}, {"*CustomPageSize", "612 792"}}},
      {kilobyte + "<< /PageSize [500 600] >> setpagedevice\n%%BeginFeature: PageSize Custom\n",
       {{"*PageSize", "Custom"}, {"*CustomPageSize", "500 600"}}},
      {kilobyte + "%%BeginFeature: *PageSize Custom\n{ 504 648 } pop\n",
       {{"*PageSize", "Custom"}, {"*CustomPageSize", "504 648"}}},
      // The first digit after the key begins the numbers: "7x9" has no second one.
      {kilobyte + "%%BeginFeature: *PageSize Custom.7x9\n{ 504 648 } pop\n",
       {{"*PageSize", "Custom"}}},
      // Numbers six lines up, in front of the comment.
      {kilobyte + "420 595\n0\n1\n0\n\n%%BeginFeature: *CustomPageSize True\n",
       {{"*PageSize", "Custom"}, {"*CustomPageSize", "420 595"}}},
      {kilobyte + Feature("*PageSize A4") + "[{\n%%BeginFeature: *CustomPageSize True\n1 2\n",
       {{"*PageSize", "A4"}, {"*CustomPageSize", "1 2"}}},
      // Absurd numbers and no numbers at all: the size alone is marked custom.
      {kilobyte + "[{\n%%BeginFeature: *CustomPageSize True\n99999999999999999999 5 0\n",
       {{"*PageSize", "Custom"}}},
      {kilobyte + "[{\n%%BeginFeature: *CustomPageSize True\nno numbers here\n",
       {{"*PageSize", "Custom"}}},
      // At the very start of the file there is no text before to read again.
      {"[{\n%%BeginFeature: *CustomPageSize True\n300 400 0 1 0\n" + kilobyte,
       {{"*PageSize", "Custom"}, {"*CustomPageSize", "300 400"}}},
  };
  for (const Case &c : cases) {
    std::remove(PreparsePath().c_str());
    EXPECT_EQ(Scan(c.body), 0);
    // Skips all but the end of the filler in the failure message. substr throws when the start
    // lies past the end, so every body needs at least 1100 bytes; the last case reaches that
    // through the filler behind its feature.
    EXPECT_EQ(Found(), c.want) << c.body.substr(1100);
  }
}

TEST_F(FeatureScanTest, ChunkTailsAreReadAgainAndNoFeatureTwice) {
  // Features whose markers lie anywhere around the end of the first chunk.
  for (int at : {131072 - 600, 131072 - 300, 131072 - 272, 131072 - 260, 131072 - 20, 131072 - 5,
                 131072 + 10}) {
    // Exactly this many bytes go in front, so the marker starts at offset "at". With 131072 - 20
    // the first 128 KiB end after "*Ran", in the middle of the feature's name.
    std::string data(static_cast<size_t>(at), ' ');
    data[0] = '%';
    // *RangeNum is used because it goes to the service, where a second recording adds a second
    // entry. In the dictionary a repeat would vanish under the same key.
    data += "%%BeginFeature: *RangeNum 7\n%%EndFeature\n" + std::string(1000, ' ') + "\n";
    gSets.clear();
    Scan(data);
    // Comparing with exactly one entry catches both failures: a feature missed at the boundary
    // leaves none, and one read in both chunks leaves two.
    EXPECT_EQ(gSets, (std::vector<std::pair<std::string, std::string>>{{"*RangeNum", "7"}})) << at;
  }
}

TEST_F(FeatureScanTest, CustomSizeNearAChunkStartIsReadWithTheTextBeforeIt) {
  // The second chunk begins 275 bytes before the first one's end; these
  // markers lie within 128 bytes of its start, so the chunk is read again
  // from further back.
  for (int at : {131072 - 275 + 2, 131072 - 275 + 60, 131072 - 275 + 120}) {
    // Three bytes fewer, because "[{" and its line end come before the marker and bring it to
    // offset "at" exactly.
    std::string data(static_cast<size_t>(at) - 3, ' ');
    data[0] = '%';
    data += "[{\n%%BeginFeature: *CustomPageSize True\n612 792 0 1 0\n%%EndFeature\n";
    // This feature lies past the end of the first chunk, so finding it shows that the scan moves
    // on after going back for the earlier text.
    data += std::string(1000, ' ') + Feature("*Duplex After");
    std::remove(PreparsePath().c_str());
    EXPECT_EQ(Scan(data), 0);
    EXPECT_EQ(Found(),
              (Dict{{"*PageSize", "Custom"}, {"*CustomPageSize", "612 792"}, {"*Duplex", "After"}}))
        << at;
  }
}

TEST_F(FeatureScanTest, SixteenMebibytesUnlessAMasterIsInUse) {
  // 17 MiB of line ends put the late feature beyond the 16 MiB at which a scan normally stops.
  std::string filler(17 << 20, '\n');
  const std::string late = Feature("*Duplex Late");
  EXPECT_EQ(Scan(filler + late), 0);
  EXPECT_EQ(Found(), Dict{});
  std::remove(PreparsePath().c_str());
  // The master has to stand in front of the filler, since it must be seen before the limit is
  // reached. Its name also loses the blanks at its end, unlike a media type.
  EXPECT_EQ(Scan(Feature("*ZVUseMaster form12   ") + filler + late), 0);
  EXPECT_EQ(Found(), (Dict{{"*ZVUseMaster", "form12"}, {"*Duplex", "Late"}}));
}

TEST_F(FeatureScanTest, BadInputGivesZeroAndNoCrash) {
  // One value of 300000 bytes with no line end, longer than two chunks of 131072, so no chunk
  // holds the end of its line.
  std::string noEnd = "%%BeginFeature: *Duplex " + std::string(300000, 'A');
  std::string breaks;
  for (int i = 0; i < 20000; ++i) breaks += "%%BeginFeature:\r%%BeginNonPPDFeature: \n\f";
  std::string binary;
  // 7919 is odd, so the low byte runs through all 256 values, NUL included. The largest product,
  // 199999 * 7919, is about 1.58 billion and still fits an int.
  for (int i = 0; i < 200000; ++i) binary += static_cast<char>((i * 7919) & 0xff);
  for (const std::string &bytes : {noEnd, breaks, binary, std::string(), std::string("%%Begin")}) {
    EXPECT_EQ(Scan(bytes), 0);
  }
  EXPECT_EQ(DYXParseBeginFeature(0, kJob), 0);  // no file: nothing found
  // The same missing file gave 0 for a valid job, so the -1 comes from the job number alone: one
  // below the range and one above it.
  EXPECT_EQ(DYXParseBeginFeature(0, -1), -1);
  EXPECT_EQ(DYXParseBeginFeature(0, 10000), -1);
}

TEST_F(FeatureScanTest, DefaultsAndTheJobConfiguration) {
  // Defaults fill only the gaps: the job's own *Duplex wins over "None", while *Staple, which the
  // job never names, is taken from here.
  WriteDictFile(Host("/scsi0/dev0/preparse.default"), {{"*Duplex", "None"}, {"*Staple", "Off"}});
  WriteDictFile(Host("/scsi0/spool/jobconf/job7.conf"), {{"*Collate", "True"}});
  Scan(Doc(Feature("*Duplex DuplexTumble")));
  EXPECT_EQ(Found(), (Dict{{"*Duplex", "DuplexTumble"}, {"*Staple", "Off"}}));
  // The job configuration is only read. Its entry is passed on to the service and shows up neither
  // in the dictionary nor as a change to the file.
  EXPECT_EQ(ReadHostFile(Host("/scsi0/spool/jobconf/job7.conf")), "*Collate\tTrue\n");
  EXPECT_EQ(gSets, (std::vector<std::pair<std::string, std::string>>{{"*Collate", "True"}}));
}

// ---- keyword actions --------------------------------------------------------------

TEST_F(FeatureScanTest, KeywordActionsOnValues) {
  // A scale up to 2 counts as a factor and is turned into percent: 0.5 gives 50, 1.25 gives 125
  // and 2 gives 200. From 2.5 on the number is kept as it came, and so is a word.
  struct Case {
    std::string line;
    Dict want;
  } cases[] = {
      {"*ZVScale 0.5", {{"*ZVScale", "50"}}},
      {"*ZVScale 1.25", {{"*ZVScale", "125"}}},
      {"*ZVScale 2", {{"*ZVScale", "200"}}},
      {"*ZVScale 2.5", {{"*ZVScale", "2.5"}}},
      {"*ZVScale 100", {{"*ZVScale", "100"}}},
      {"*ZVScale big", {{"*ZVScale", "big"}}},
      {"*ZVCreateMaster form3  ", {{"*ZVCreateMaster", "form3"}}},
      {"*ZVUseMaster None", {{"*ZVUseMaster", "None"}}},
  };
  for (const Case &c : cases) {
    std::remove(PreparsePath().c_str());
    Scan(Doc(Feature(c.line)));
    EXPECT_EQ(Found(), c.want) << c.line;
  }
}

TEST_F(FeatureScanTest, TransverseNamesWhenTheSystemAsksForThem) {
  dictWrite("KW9_SYSTEM", "USE_TRANSVERSE", "");
  // The suffix goes on sizes named by *PageSize and *InputSlot. *MediaType keeps "A3" although
  // that is a paper name too.
  Scan(Doc(Feature("*PageSize A4") + Feature("*InputSlot Letter") + Feature("*MediaType A3")));
  EXPECT_EQ(Found(), (Dict{{"*PageSize", "A4.Transverse"},
                           {"*InputSlot", "Letter.Transverse"},
                           {"*MediaType", "A3"}}));
}

TEST_F(FeatureScanTest, ModesScriptsPasswordsAndSecureName) {
  // The truth word is accepted in any of the three spellings used here. An overlong password is
  // shortened, not refused. In the proof case one of the three copies is the proof, so numcopies
  // becomes 3 - 1 = 2 while *Copies keeps the 3.
  struct Case {
    std::string body;
    int32_t mode, script;
    const char *secure, *password;
    Dict extra;
  } cases[] = {
      {Feature("*ZVDocServer TRUE"), 5, 0, "Unknown", "", {}},
      {Feature("*ZVMailBox true"), 2, 0, "Unknown", "", {}},
      {Feature("*ZVFormRegister True"), 4, 0, "Unknown", "", {}},
      {Feature("*ZVDestination mailbox1"), 2, 0, "Unknown", "", {}},
      {Feature("*ZVRasterX RipNHold"), 0, 1, "Unknown", "", {}},
      {Feature("*ZVRaster True"), 0, 2, "Unknown", "", {}},
      {Feature("*SecureName Ann") + Feature("*JobPassword " + std::string(40, '9')),
       0,
       0,
       "Ann",
       "9999999999999999999999999999999",
       {}},
      {Feature("*Copies 3") + Feature("*ZVProofPrint True"),
       6,
       4,
       "Unknown",
       "",
       {{"*Copies", "3"}, {"numcopies", "2"}, {"*ZVProofPrint", "2"}}},
  };
  for (const Case &c : cases) {
    // The job record outlives each pass of the loop, so these four fields are put back first;
    // otherwise a mode or password from one case would pass for the result of the next.
    DYXJobRecord r = Job();
    r.outputMode = 0;
    r.JobScript = 0;
    std::strcpy(r.secureName, "Unknown");
    r.persPassword[0] = '\0';
    ASSERT_EQ(DYXWriteJobRecord(kJob, &r), 0);
    std::remove(PreparsePath().c_str());
    Scan(Doc(c.body));
    // No case expects -1, so a read that leaves the variable alone cannot pass.
    int32_t mode = -1;
    DYXGetModeField(kJob, &mode);
    r = Job();
    EXPECT_EQ(mode, c.mode) << c.body;
    EXPECT_EQ(r.JobScript, c.script) << c.body;
    EXPECT_STREQ(r.secureName, c.secure) << c.body;
    EXPECT_STREQ(r.persPassword, c.password) << c.body;
    for (const auto &[k, v] : c.extra) EXPECT_EQ(Found()[k], v) << c.body << " " << k;
  }
}

TEST_F(FeatureScanTest, SecuredPrintAndProofPrint) {
  DYXJobRecord r = Job();
  // With no secure name set, secured print takes the job's title instead, here "Payroll". The
  // record has to be stored before the scan, which works on the stored copy.
  r.secureName[0] = '\0';
  std::strcpy(r.JobDescriptor, "Payroll");
  std::strcpy(r.persPassword, "1234");
  ASSERT_EQ(DYXWriteJobRecord(kJob, &r), 0);
  Scan(Doc(Feature("*ZVDestination securedprint")));
  int32_t mode = -1;
  DYXGetModeField(kJob, &mode);
  EXPECT_EQ(mode, 5);
  EXPECT_EQ(Job().JobScript, 4);
  EXPECT_STREQ(Job().secureName, "Payroll");
  EXPECT_EQ(Found()["numcopies"], "1");
  // Checked before the second scan, whose own calls would be added to the same list.
  EXPECT_EQ(gSets, (std::vector<std::pair<std::string, std::string>>{{"numcopies", "1"}}));

  // Takes the job out of the mode 5 that secured print left. The dictionary file is not removed,
  // so the second scan runs on top of the first one's entries.
  DYXSetModeField(kJob, 0);
  Scan(Doc(Feature("*ZVProofPrint False")));
  EXPECT_STREQ(Job().persPassword, "");
}

// ---- colour profiles ----------------------------------------------------------------

TEST_F(FeatureScanTest, ColourSettingsRecordTheirProfileDescriptions) {
  // No colour store yet: the value is recorded as it came.
  Scan(Doc(Feature("*ZVSimulation SWOP")));
  EXPECT_EQ(Found()["*ZVSimulation"], "SWOP");

  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // With a null buffer lcms only reports the size needed; the second call then fills a string of
  // that size.
  ASSERT_TRUE(cmsSaveProfileToMem(srgb, nullptr, &size));
  std::string icc(size, '\0');
  ASSERT_TRUE(cmsSaveProfileToMem(srgb, icc.data(), &size));
  cmsCloseProfile(srgb);
  WriteHostFile(Host("/scsi0/dev0/icc/srgb.icc"), icc);

  // The lookup takes two steps: ASSOC turns the option's value into a profile id, and DESC under
  // that id gives the text to record. SWOP leads to swop1 and on to "SWOP Coated".
  dictWrite("COLR", "SYSTEM.ARCH.APP.ICCM.SIMULATION.ASSOC.SWOP", "swop1");
  dictWrite("COLR", "ICC.SIMULATION.swop1.DESC", "SWOP Coated");
  dictWrite("COLR", "SYSTEM.ARCH.APP.ICCM.RGBSOURCE.ASSOC.sRGB", "srgb");
  // A description that starts with "icc:" names a profile file, and the text is read from inside
  // that profile, hence "sRGB built-in", which lcms writes into its own sRGB profile.
  dictWrite("COLR", "ICC.RGBSOURCE.srgb.DESC", "icc:/scsi0/dev0/icc/srgb.icc");
  dictWrite("COLR", "SYSTEM.ARCH.APP.ICCM.OUTPUT.ASSOC.Plain", "NONE");
  dictWrite("COLR", "SYSTEM.ARCH.APP.ICCM.OUTPUT.ASSOC.Gloss", "gloss");
  dictWrite("COLR", "ICC.OUTPUT.gloss.DESC", "icc:/scsi0/dev0/icc/missing.icc");
  // Wherever the chain breaks, the value stays as it came: NONE for Plain, no association for
  // Matte, a missing file for Gloss. The last case shows that each setting has its own branch,
  // since sRGB is known only as an RGB source.
  struct Case {
    const char *line, *key, *want;
  } cases[] = {
      {"*ZVSimulation SWOP", "*ZVSimulation", "SWOP Coated"},
      {"*ZVRGBOverride sRGB", "*ZVRGBOverride", "sRGB built-in"},
      {"*ZVOutProfile Plain", "*ZVOutProfile", "Plain"},
      {"*ZVOutProfile Matte", "*ZVOutProfile", "Matte"},
      {"*ZVOutProfile Gloss", "*ZVOutProfile", "Gloss"},
      {"*ZVSimulation sRGB", "*ZVSimulation", "sRGB"},
  };
  for (const Case &c : cases) {
    std::remove(PreparsePath().c_str());
    Scan(Doc(Feature(c.line)));
    EXPECT_EQ(Found()[c.key], c.want) << c.line;
  }
}

}  // namespace
}  // namespace dyxtest
