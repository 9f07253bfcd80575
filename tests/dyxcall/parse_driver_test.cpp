// The entry points: which scanner runs for which language, the pre-parse
// dictionary's load and save rule, the PDF path, refusals of bad arguments,
// and the job-configuration setter against doubles of the job-management
// service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "item_recorder.h"
#include "preparse_fixture.h"

namespace dyxtest {
namespace {

// Drives the parse entry points from outside. Streams come from memory and report to a recording
// handler; files are parsed for a job, and the results are read back from its job record and the
// pre-parse dictionary. The job-configuration tests register doubles under the service's function
// names. These count their calls and keep the last arguments in gJmi, so a test registers them and
// sets knownAfter or setResult before it calls the setter, and frees the slot that the lookup
// filled.
class ParseDriverTest : public PreparseTest {};

TEST_F(ParseDriverTest, LanguageSelectsTheScanner) {
  // A PJL header with a PostScript title inside: the PJL scanner reports the
  // job name, the PostScript scanner the DSC title.
  const std::string data = "@PJL JOB NAME=\"pjl name\"\r\n%%Title: ps title\r\n";
  struct Case {
    int32_t language;
    const char *title;
  } cases[] = {{1, "pjl name"}, {2, "pjl name"}, {0, "ps title"},
               {3, "ps title"}, {4, "ps title"}, {-1, "ps title"}};
  for (const auto &c : cases) {
    const auto titles = ValuesOf(StreamItems(data, c.language), DYX_ITEM_TITLE);
    ASSERT_FALSE(titles.empty()) << c.language;
    EXPECT_EQ(titles.back(), c.title) << "stream, language " << c.language;
  }
  // Language 3 is left out: for a stream it runs the PostScript scanner, but for a file it takes
  // the PDF path.
  for (int32_t language : {0, 4, -1}) {
    DYXJobRecord r = Job();
    // Each round leaves its title in the job record; without this reset a later language could
    // pass on the result of an earlier one.
    std::strcpy(r.JobDescriptor, "Unknown");
    DYXWriteJobRecord(kJob, &r);
    EXPECT_EQ(ParseBytes(data, language), 0);
    EXPECT_STREQ(Job().JobDescriptor, "ps title") << "file, language " << language;
  }
  EXPECT_EQ(ParseBytes(data, 1), 0);
  EXPECT_STREQ(Job().JobDescriptor, "pjl name");
}

TEST_F(ParseDriverTest, StreamRefusesMissingHandlerOrReader) {
  // The source does hold a title, so the empty item list below shows that the call was refused
  // before any scanning.
  MemorySource source{"%%Title: x\n"};
  EXPECT_EQ(DYXParsePDLStream(nullptr, nullptr, &MemorySource::Read, nullptr, &source, 0), -1);
  std::vector<Item> items;
  EXPECT_EQ(DYXParsePDLStream(&items, &RecordItem, nullptr, nullptr, &source, 0), -1);
  EXPECT_TRUE(items.empty());
}

TEST_F(ParseDriverTest, FileRefusesBadJobNumbersAndHandles) {
  WriteHostFile(Host("/scsi0/spool/data.ps"), "%%Title: x\n");
  const S_FileHandle f = S_FileOpen("/scsi0/spool/data.ps", S_FILE_READ);
  // The handle is open and valid here, so only the job number can be the reason for the refusal.
  for (int32_t job : {-1, 10000, INT32_MIN})
    for (int32_t language : {0, 1, 3}) EXPECT_EQ(DYXParsePDLFile(f, job, language), -1) << job;
  S_FileClose(f);
  // f keeps its nonzero value after the close, so this is a different case from the handle 0
  // below.
  for (int32_t language : {0, 1, 3})
    EXPECT_EQ(DYXParsePDLFile(f, kJob, language), -1) << "closed handle";
  EXPECT_EQ(DYXParsePDLFile(0, kJob, 0), -1);
  EXPECT_STREQ(Job().JobDescriptor, "Unknown");
  EXPECT_FALSE(Preparse().has_value()) << "nothing was written";
}

TEST_F(ParseDriverTest, FileIsReadFromItsStartWhereverItIsPositioned) {
  WriteHostFile(Host("/scsi0/spool/data.ps"),
                "%!PS-Adobe-3.0\n%%Title: From The Start\n%%EndComments\n");
  const S_FileHandle f = S_FileOpen("/scsi0/spool/data.ps", S_FILE_READ);
  ASSERT_EQ(S_FileSeek(f, 0, 2), 0);
  EXPECT_EQ(DYXParsePDLFile(f, kJob, 0), 0);
  EXPECT_EQ(S_FileTell(f) >= 0, true) << "the file stays open";
  S_FileClose(f);
  EXPECT_STREQ(Job().JobDescriptor, "From The Start");
}

TEST_F(ParseDriverTest, DictionaryIsSavedOnlyWhenSomethingWasWritten) {
  // A title alone writes no dictionary key: no file appears.
  EXPECT_EQ(ParseBytes("%%Title: Quiet\n", 0), 0);
  EXPECT_FALSE(Preparse().has_value());
  // A custom text does, and the keys already in the file are kept.
  WriteDictFile(PreparsePath(), {{"*Earlier", "kept"}});
  // The text is stored under *Notes1 without its parentheses. The file has to be loaded before it
  // is saved, or *Earlier would be lost.
  EXPECT_EQ(ParseBytes("%%VORCustom1: (hello)\n", 0), 0);
  auto dict = Preparse();
  ASSERT_TRUE(dict.has_value());
  EXPECT_EQ(dict->at("*Earlier"), "kept");
  EXPECT_EQ(dict->at("*Notes1"), "hello");
  EXPECT_EQ(dictExists("sfpreparse7"), 0) << "the in-memory copy is released";
  // A parse that writes nothing leaves the file as it was.
  WriteDictFile(PreparsePath(), {{"*Earlier", "changed on disk"}});
  // If the dictionary of the parse before were still in memory and got saved here, the value would
  // go back to "kept".
  EXPECT_EQ(ParseBytes("%%Title: Quiet again\n", 0), 0);
  EXPECT_EQ(PreparseValue("*Earlier"), "changed on disk");
}

TEST_F(ParseDriverTest, UnreadableFirstReadGivesObjectNotFound) {
  int32_t rc = 0;
  // The reader ignores its arguments, so the calls below can pass a null source.
  auto failing = [](void *, char *, int32_t, int32_t) -> int32_t { return -1; };
  std::vector<Item> items;
  rc = DYXParsePDLStream(&items, &RecordItem, failing, nullptr, nullptr, 0);
  EXPECT_EQ(rc, -11);
  EXPECT_TRUE(items.empty());
  rc = DYXParsePDLStream(&items, &RecordItem, failing, nullptr, nullptr, 1);
  EXPECT_EQ(rc, 0) << "the PJL scanner always succeeds";
}

TEST_F(ParseDriverTest, PdfSetsTitleOwnerAndPagesAndNoDictionary) {
  EXPECT_EQ(ParseBytes(SimplePdf("Annual Report", "Mary Major", 12), 3), 0);
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.JobDescriptor, "Annual Report");
  EXPECT_STREQ(r.UserDescriptor, "Mary Major");
  EXPECT_EQ(r.numPages, 12);
  EXPECT_FALSE(Preparse().has_value());
}

TEST_F(ParseDriverTest, PdfWithoutTitleOrPageCountLeavesThoseFields) {
  PdfBuilder b;
  // Objects are numbered in the order they are added, so this is "1 0 R" and the next one "2 0 R".
  // The catalog names no page tree, so there is no count to find and numPages stays at -1.
  b.Add("<<\n/Type /Catalog\n>>");
  b.Add("<<\n/Author (Only Author)\n>>");
  EXPECT_EQ(ParseBytes(b.Build({"/Root 1 0 R", "/Info 2 0 R"}), 3), 0);
  const DYXJobRecord r = Job();
  EXPECT_STREQ(r.JobDescriptor, "Unknown");
  EXPECT_STREQ(r.UserDescriptor, "Only Author");
  EXPECT_EQ(r.numPages, -1);
}

// ---- job configuration in the job-management service ---------------------------

struct JmiDouble {
  std::atomic<int> lookups{0}, sets{0}, sets2{0};
  std::atomic<int> knownAfter{0};  // the lookup that first finds the job (0: never)
  std::atomic<int> setResult{0};
  std::string lastKey, lastValue;
  void *lastId = nullptr;
};
// Global because the registered functions are plain function pointers with no context argument to
// carry it.
JmiDouble gJmi;
int gIdentity = 0;  // what the service allocates for the job

// Returns 0 whether or not the job is known; only a filled slot tells that it was found. With
// knownAfter at 4, calls 1 to 3 leave the slot alone and call 4 fills it. The block comes from
// S_Malloc, so the tests release it with S_Free.
int32_t LookupDouble(int32_t job, int32_t kvarn, void **slot) {
  EXPECT_EQ(kvarn, -1);
  EXPECT_EQ(job, 7);
  const int n = ++gJmi.lookups;
  if (gJmi.knownAfter != 0 && n >= gJmi.knownAfter) {
    *slot = S_Malloc(sizeof(int));
    *static_cast<int *>(*slot) = ++gIdentity;
  }
  return 0;
}
int32_t SetDouble(void *id, const char *key, const char *value, int32_t a, int32_t b, int32_t c) {
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 1);
  ++gJmi.sets;
  gJmi.lastId = id;
  gJmi.lastKey = key;
  gJmi.lastValue = value;
  return gJmi.setResult;
}
int32_t Set2Double(void *id, const char *key, const char *value, int32_t a, int32_t b, int32_t c,
                   int32_t d) {
  EXPECT_EQ(d, 0);
  ++gJmi.sets2;
  // SetDouble counts the call in sets as well; taking one off first cancels that, so one call here
  // leaves sets2 at 1 and sets at 0.
  --gJmi.sets;
  return SetDouble(id, key, value, a, b, c);
}

class JobConfTest : public PreparseTest {
 protected:
  // The constructor runs before SetUp, so the entry is in place when the fixture is set up.
  JobConfTest() { extra_ = {{"JMILOOKUPPAUSE", "1"}}; }
  void Register(bool lookup, bool set, bool set2) {
    if (lookup)
      S_RegisterProc("jmi_lookup_job_id_by_dyx_and_kvarn_id",
                     reinterpret_cast<void *>(&LookupDouble));
    if (set) S_RegisterProc("jmi_set_job_subattribute", reinterpret_cast<void *>(&SetDouble));
    if (set2) S_RegisterProc("jmi_set_job_subattribute2", reinterpret_cast<void *>(&Set2Double));
  }
};

TEST_F(JobConfTest, FirstCallLooksTheJobUpAndLaterCallsReuseTheSlot) {
  Register(true, true, false);
  gJmi.knownAfter = 1;
  void *slot = nullptr;
  EXPECT_EQ(dyxlibparse_set_jobconf(kJob, "numcopies", "1", &slot), 0);
  ASSERT_NE(slot, nullptr);
  // The set function gets the pointer stored in the slot, not the address of the slot.
  EXPECT_EQ(gJmi.lastId, slot);
  EXPECT_EQ(gJmi.lastKey, "numcopies");
  EXPECT_EQ(gJmi.lastValue, "1");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dyxlibparse_set_jobconf(kJob, "Duplex", "On", &slot), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(gJmi.lookups, 1) << "a filled slot calls no lookup";
  EXPECT_EQ(gJmi.sets, 2);
  S_Free(slot);
}

TEST_F(JobConfTest, SecondSetFunctionIsPreferred) {
  Register(true, true, true);
  gJmi.knownAfter = 1;
  void *slot = nullptr;
  EXPECT_EQ(dyxlibparse_set_jobconf(kJob, "k", "v", &slot), 0);
  EXPECT_EQ(gJmi.sets2, 1);
  EXPECT_EQ(gJmi.sets, 0);
  S_Free(slot);
}

TEST_F(JobConfTest, LookupIsRetriedUntilTheServiceKnowsTheJob) {
  Register(true, true, false);
  gJmi.knownAfter = 4;
  void *slot = nullptr;
  EXPECT_EQ(dyxlibparse_set_jobconf(kJob, "k", "v", &slot), 0);
  EXPECT_EQ(gJmi.lookups, 4);
  S_Free(slot);
}

TEST_F(JobConfTest, JobUnknownAfter500TriesIsLoggedAndFails) {
  Register(true, true, false);
  // knownAfter is not set in this test: at its initial 0 the lookup double never fills the slot,
  // and there is nothing to free at the end.
  void *slot = nullptr;
  EXPECT_EQ(dyxlibparse_set_jobconf(kJob, "k", "v", &slot), -1);
  EXPECT_EQ(gJmi.lookups, 500);
  EXPECT_EQ(gJmi.sets, 0);
  EXPECT_EQ(slot, nullptr);
  const std::string log = ReadHostFile(Host("/scsi0/tmp/dyx.log"));
  // The search text ends at the colon, so whatever follows it in the log may change.
  EXPECT_NE(log.find("dyxcall dyxlibparse.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find("jmi-id not found after several retry : dyxlibparse_set_jobconf\n"),
            std::string::npos)
      << log;
}

TEST_F(JobConfTest, FailuresGiveMinusOne) {
  void *slot = nullptr;
  EXPECT_EQ(dyxlibparse_set_jobconf(kJob, "k", "v", nullptr), -1);
  EXPECT_EQ(dyxlibparse_set_jobconf(kJob, "k", "v", &slot), -1) << "no service";
  Register(false, true, false);
  EXPECT_EQ(dyxlibparse_set_jobconf(kJob, "k", "v", &slot), -1) << "no lookup function";
  // Registering adds to what is there: the set function from the step before stays, so both
  // functions are now present and only its result of 3 can make the call fail.
  Register(true, false, false);
  gJmi.knownAfter = 1;
  gJmi.setResult = 3;
  EXPECT_EQ(dyxlibparse_set_jobconf(kJob, "k", "v", &slot), -1) << "the set function failed";
  // The null key has to be refused before it reaches the double, which copies the key into a
  // std::string.
  EXPECT_EQ(dyxlibparse_set_jobconf(kJob, nullptr, "v", &slot), -1);
  S_Free(slot);
}

}  // namespace
}  // namespace dyxtest
