// dyxq, run as the operator runs it: the real binary on a spool root of each
// test's own, with its output, error line and exit status checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dyx/dyx.h"
#include "dyxq_fixture.h"
#include "json_reader.h"

namespace fs = std::filesystem;
using namespace dyxtest;

namespace {

// The dictionary text read after the first run serves as the baseline for the later steps. The
// second run must leave the file byte for byte as the test edited it, and the forced run must
// bring the baseline back. The three runs therefore have to stay in this order, since each one
// starts from what the one before it left on disk.
TEST_F(ToolsDyxq, InitLaysOutARootOnceAndForceWritesItAgain) {
  const Result first = Dyxq({"init"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  const std::string dictFile = root_ + "/scsi0/dev0/dicts/KW9_SYSTEM.dict";
  const std::string dict = ReadFile(dictFile);
  // Each needle ends in its newline, which pins the value to its last character:
  // "MAXPRINTED\t10\n" is not satisfied by a value of 100. The lines are searched for one by one,
  // so the order of the keys in the file is left free.
  for (const char *line : {"DYXREC\t/scsi0/spool/dyxrec.dat\n", "DYXQSTAT\tNO\n", "DYXPASSWD\tNO\n",
                           "ENABLEQUEUES\tYES\n", "MAXPRINTED\t10\n", "1PSQUEUEDIR\t/scsi0/spool/queues/q1\n",
                           "3QUEUETYPE\thold\n", "4QUEUETYPE\tprinted\n", "7QUEUETYPE\tarchive\n",
                           "FEATURE34\t1\n"}) {
    EXPECT_NE(dict.find(line), std::string::npos) << "missing " << line;
  }
  EXPECT_TRUE(fs::is_directory(root_ + "/scsi0/tmp"));
  EXPECT_TRUE(fs::is_directory(root_ + "/scsi0/spool/queues/q5"));
  // The summary shows the queues as the library configured them.
  for (const char *type : {"direct", "hold", "printed", "invisible", "error", "archive"})
    EXPECT_NE(first.out.find(type), std::string::npos) << type;

  // An extra key stands for an operator's change: a second init keeps it.
  WriteFile(dictFile, dict + "OPERATORKEY\tkept\n");
  // A root that is already laid out is no error: the status stays 0 and the notice goes to
  // standard output. The file comparison below is the real check, because a run that rewrote the
  // dictionary and still printed the notice would lose OPERATORKEY.
  const Result again = Dyxq({"init"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("already initialised"), std::string::npos) << again.out;
  EXPECT_EQ(ReadFile(dictFile), dict + "OPERATORKEY\tkept\n");

  // Comparing with the first text as a whole does two things. It shows that the added key is gone,
  // and it requires init to write the same bytes each time, so a value that varied between runs,
  // such as a time stamp in the dictionary, would break this line.
  const Result forced = Dyxq({"init", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadFile(dictFile), dict);
}

// Run is used here instead of Dyxq because the root must not come from the command line. Three
// sources are tried one after another: DYX_ROOT as it stands, XDG_DATA_HOME with /dyxq added, and
// HOME with /.local/share/dyxq added. The test makes none of these directories itself, so init has
// to create the missing parents too.
TEST_F(ToolsDyxq, RootComesFromTheEnvironmentWhenNotGiven) {
  const std::string envRoot = (dir_ / "envroot").string();
  ASSERT_EQ(Run({"init"}, {{"DYX_ROOT", envRoot}}).status, 0);
  EXPECT_TRUE(fs::exists(envRoot + "/scsi0/dev0/dicts/KW9_SYSTEM.dict"));

  const std::string data = (dir_ / "data").string();
  ASSERT_EQ(Run({"init"}, {{"XDG_DATA_HOME", data}}).status, 0);
  EXPECT_TRUE(fs::exists(data + "/dyxq/scsi0/dev0/dicts/KW9_SYSTEM.dict"));

  const std::string home = (dir_ / "home").string();
  // XDG_DATA_HOME is passed as an empty string rather than left out. Empty has to count as unset,
  // otherwise the root would come out as /dyxq at the top of the file system and the check under
  // HOME would fail.
  ASSERT_EQ(Run({"init"}, {{"HOME", home}, {"XDG_DATA_HOME", ""}}).status, 0);
  EXPECT_TRUE(fs::exists(home + "/.local/share/dyxq/scsi0/dev0/dicts/KW9_SYSTEM.dict"));

  // --root wins over DYX_ROOT, wherever it stands.
  const Result r = Run({"list", "--root", envRoot}, {{"DYX_ROOT", root_}});
  // This test never runs init on root_, so a zero status is proof of the root used: had DYX_ROOT
  // won, list would have stopped with status 1 and "root not initialised".
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ToolsDyxq, SubmitSpoolsEachFileAsASubFileOfOneJob) {
  Init();
  std::string a(100000, '\0');  // more than one copy chunk, every byte value
  // Multiplying by 7 walks through all 256 byte values before repeating, since 7 and 256 share no
  // factor: 0, 7, 14 and so on up to 252, then 3. Zeros, newlines and bytes above 127 thus turn up
  // throughout the file, and a copy that stopped at a zero or translated line ends would not
  // match.
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 7 % 256);
  const std::string b = "%!PS\nshowpage\n";
  const int job = Submit({File("a.ps", a), File("b.ps", b)});
  ASSERT_GE(job, 0);

  // Two files give sub-files 0 and 1 of the same job number, in the order of the arguments.
  // Nothing may be left under the TMP suffix once submit has returned, and the check for index 2
  // shows that no further sub-file was made.
  EXPECT_EQ(ReadFile(SpoolFile(job, 0)), a);
  EXPECT_EQ(ReadFile(SpoolFile(job, 1)), b);
  EXPECT_FALSE(fs::exists(SpoolFile(job, 0, "TMP")));
  EXPECT_FALSE(fs::exists(SpoolFile(job, 2)));

  const Json show = JsonOf({"show", std::to_string(job), "--json"});
  EXPECT_EQ(show["state"].text, "Queued");
  EXPECT_EQ(show["queue"].number, 1);
  EXPECT_EQ(show["file_count"].number, 2);
  // The size is the sum over the sub-files: 100000 bytes of a.ps and 14 of b.ps make 100014. Name
  // and document below both come from the first file, as neither --name nor any other title was
  // given.
  EXPECT_EQ(show["size"].number, static_cast<int64_t>(a.size() + b.size()));
  EXPECT_EQ(show["name"].text, "a.ps");
  EXPECT_EQ(show["document"].text, "a.ps");
  EXPECT_EQ(show["source"].number, 3);
  // show prints the path as it is inside the root, starting at /scsi0, so the root has to be put
  // in front before it can be compared with a path on the host.
  EXPECT_EQ(root_ + show["sub_file_0"].text, SpoolFile(job, 0));
}

TEST_F(ToolsDyxq, SubmitTakesQueueSourceAndName) {
  Init();
  const int job = Submit({File("r.ps", "data"), "--queue", "2", "--source", "1", "--name",
                          "weekly report"});
  ASSERT_GE(job, 0);
  // The letter C replaces the helper's default and goes with --source 1, not with the queue:
  // ClearEmptiesOneQueueOrAll finds a queue 2 job under the default letter. A lookup without it
  // would search for a different file name and find nothing.
  EXPECT_EQ(ReadFile(SpoolFile(job, 0, "SPL", 'C')), "data");
  const Json show = JsonOf({"show", std::to_string(job), "--json"});
  EXPECT_EQ(show["queue"].number, 2);
  EXPECT_EQ(show["source"].number, 1);
  EXPECT_EQ(show["name"].text, "weekly report");
  // --name changes the name field alone; the document title goes on showing the file's name.
  EXPECT_EQ(show["document"].text, "r.ps");

  // The name field holds 31 characters.
  const int cut = Submit({File("s.ps", "x"), "--name", std::string(40, 'n')});
  // An overlong name is cut and not refused: of 40 characters the first 31 are stored, and the
  // submit still yields a job number that show accepts.
  EXPECT_EQ(JsonOf({"show", std::to_string(cut), "--json"})["name"].text, std::string(31, 'n'));
}

// The readable file is given first and the missing one second, so the command cannot get by with
// failing on its first argument. Whatever was done for good.ps has to be undone or never started,
// and the error must name the file that could not be read.
TEST_F(ToolsDyxq, FailedSubmitLeavesNoJobBehind) {
  Init();
  const Result r = Dyxq({"submit", File("good.ps", "x"), (dir_ / "missing.ps").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.ps"), std::string::npos) << r.err;
  EXPECT_TRUE(QueueJobs(1).empty());
  // A failed submit gives no job number to hand to SpoolFile, so the path is written out. It has
  // to be kept in step with the way spool files are named.
  EXPECT_FALSE(fs::exists(root_ + "/scsi0/spool/lpq/00000/0000000NQ.SPL"));
}

TEST_F(ToolsDyxq, ListShowsEachQueueLikeLpq) {
  Init();
  const int first = Submit({File("a.ps", "12345")});
  const int second = Submit({File("b.ps", "123"), "--name", "second job"});
  const Result r = Dyxq({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Both jobs were submitted without --queue and land in queue 1, which makes it the one queue
  // with entries and leaves the other seven for the shared line checked next.
  EXPECT_NE(r.out.find("queue 1 (normal): 2 entries"), std::string::npos) << r.out;
  // The empty queues share one line; one asked for by name has its own.
  EXPECT_NE(r.out.find("\nno entries in queues 0, 2, 3, 4, 5, 6, 7\n"), std::string::npos)
      << r.out;
  // The two checks belong together. In the plain listing queue 2 must have no heading of its own,
  // and the same heading must appear once --queue 2 asks for it.
  EXPECT_EQ(r.out.find("queue 2 (normal): no entries"), std::string::npos) << r.out;
  EXPECT_NE(Dyxq({"list", "--queue", "2"}).out.find("queue 2 (normal): no entries"),
            std::string::npos);
  // Queue, rank, job, state, size, owner, title: without %%For or --name, the
  // owner is the file's name, as the record's name field has it.
  EXPECT_TRUE(HasLine(r.out, {"1", "1", std::to_string(first), "Queued", "5", "a.ps", "a.ps"}))
      << r.out;
  // The row is compared word by word, so column widths may change freely, but a name with a space
  // in it counts as two words. "second job" therefore takes two places in the expected list,
  // between the size 3 and the title b.ps.
  EXPECT_TRUE(
      HasLine(r.out, {"1", "2", std::to_string(second), "Queued", "3", "second", "job", "b.ps"}))
      << r.out;
  // --json keeps every queue.
  EXPECT_EQ(JsonOf({"list", "--json"})["queues"].items.size(), 8u);
}

TEST_F(ToolsDyxq, ListJsonCarriesEveryQueueAndEscapesNames) {
  Init();
  // Quote, backslash and tab are characters that JSON does not allow bare inside a string.
  // Comparing the parsed text with the original further down checks the whole way through escaping
  // and parsing, without fixing which escape form the tool chooses for them.
  const std::string tricky = "q\"uo\\te\ttab";
  const std::string latin1 = "caf\xe9";  // a record text that is not UTF-8
  const int a = Submit({File("a.ps", "1"), "--name", tricky});
  const int b = Submit({File("b.ps", "22"), "--name", latin1});
  const Json doc = JsonOf({"list", "--json"});
  EXPECT_EQ(doc["root"].text, root_);
  // Stops the test unless there are eight entries, since the lines below index into the array up
  // to entry 4 and read it as if the index were the queue number.
  ASSERT_EQ(doc["queues"].items.size(), 8u);
  EXPECT_EQ(doc["queues"][0]["type"].text, "direct");
  EXPECT_EQ(doc["queues"][4]["type"].text, "printed");
  const Json &q1 = doc["queues"][1];
  EXPECT_EQ(q1["queue"].number, 1);
  ASSERT_EQ(q1["jobs"].items.size(), 2u);
  EXPECT_EQ(q1["jobs"][0]["job"].number, a);
  // Positions count from 1 while the array index counts from 0, so entry 0 has position 1 and
  // entry 1 has position 2.
  EXPECT_EQ(q1["jobs"][0]["position"].number, 1);
  EXPECT_EQ(q1["jobs"][0]["name"].text, tricky);
  EXPECT_EQ(q1["jobs"][0]["size"].number, 1);
  EXPECT_EQ(q1["jobs"][1]["job"].number, b);
  EXPECT_EQ(q1["jobs"][1]["position"].number, 2);
  // JSON text has to be UTF-8, so the single byte E9 is taken as Latin-1 and written as U+00E9.
  // Its bits 11101001 split into 110 00011 and 10 101001, which gives the two bytes C3 A9. Passing
  // the byte through unchanged would make the document invalid.
  EXPECT_EQ(q1["jobs"][1]["name"].text, "caf\xc3\xa9");
  EXPECT_EQ(q1["jobs"][1]["state"].text, "Queued");
  EXPECT_TRUE(doc["queues"][2]["jobs"].items.empty());

  // With --queue the array shrinks to one entry, so queue 1 now stands at index 0. A reader has to
  // take the number from the "queue" member and not from the place in the array.
  const Json one = JsonOf({"list", "--queue", "1", "--json"});
  ASSERT_EQ(one["queues"].items.size(), 1u);
  EXPECT_EQ(one["queues"][0]["queue"].number, 1);
}

TEST_F(ToolsDyxq, ShowGivesTheJobsMainFields) {
  Init();
  // This job is there to stand in front: it gives the one under test rank 2, which a rank that was
  // always printed as 1 would not match.
  Submit({File("a.ps", "xx")});
  const int job = Submit({File("b.ps", "abc"), File("c.ps", "de")});
  const Result r = Dyxq({"show", std::to_string(job)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("job " + std::to_string(job) + ": Queued in queue 1 (normal), rank 2"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(HasLine(r.out, {"sub-files", "2"})) << r.out;
  EXPECT_TRUE(HasLine(r.out, {"size", "5", "bytes"})) << r.out;
  EXPECT_TRUE(HasLine(r.out, {"attributes", "0x00000000"})) << r.out;
  // The text form also prints the path without the host's part, so the root is cut from the front
  // of the expected path before searching.
  EXPECT_NE(r.out.find(SpoolFile(job, 0).substr(root_.size())), std::string::npos) << r.out;

  const Json show = JsonOf({"show", std::to_string(job), "--json"});
  EXPECT_EQ(show["job"].number, job);
  EXPECT_EQ(show["rank"].number, 2);
  // The state is given twice, as a name and as the number kept in the record; Queued goes with 2.
  // StoredState further down reads that number straight from the record file.
  EXPECT_EQ(show["state_code"].number, 2);
  // A value that does not exist is null, not 0 or an empty text. That matters for job numbers,
  // where 0 can be a real job.
  EXPECT_EQ(show["real_job"].type, Json::Type::Null);
  EXPECT_EQ(show["pointers"].number, 0);
  EXPECT_EQ(show["attributes"].text, "0x00000000");
  // The fields that set changes, as a new job has them.
  for (const char *key :
       {"cust1", "cust2", "ticket", "lpdhost", "cust5", "cust6", "device", "error"})
    EXPECT_EQ(show[key].type, Json::Type::String) << key;
  EXPECT_EQ(show["mode"].number, 0);
  EXPECT_EQ(show["mode_text"].text, "0 (print)");
  // For the page count of a new job the type alone is checked, so this test does not fix which
  // number a submit stores. The exact values are covered where set writes them.
  EXPECT_EQ(show["pages"].type, Json::Type::Number);
  EXPECT_EQ(show["print_time"].type, Json::Type::Null);
  EXPECT_TRUE(HasLine(r.out, {"mode", "0", "(print)"})) << r.out;
  EXPECT_TRUE(HasLine(r.out, {"print", "time", "none"})) << r.out;
  // The text form has to print these names even though nobody has set them, so that a reader of
  // the output can tell an empty field from one that show does not know.
  for (const char *key :
       {"cust1", "cust2", "ticket", "lpdhost", "cust5", "cust6", "device", "error"})
    EXPECT_TRUE(HasLine(r.out, {key})) << key << " in\n" << r.out;
}

TEST_F(ToolsDyxq, ShowXmlPrintsThePlainDocument) {
  Init();
  const int job = Submit({File("a.ps", "abc"), "--name", "plain name"});
  const Result r = Dyxq({"show", std::to_string(job), "--xml"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Searching backwards from position 0 can match at position 0 and nowhere else, so a result of 0
  // means "starts with". The same idiom is used below for messages whose ending cannot be
  // predicted.
  EXPECT_EQ(r.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vor>\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("    <UserDescriptor>plain name</UserDescriptor>\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    <QueueNumber>1</QueueNumber>\n"), std::string::npos) << r.out;
  const std::string tail = "</vor>\n";
  // The guard has to come before the substring. With output shorter than the tail, the unsigned
  // subtraction would wrap to a huge position and substr would throw instead of showing what was
  // printed.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// The fields `show --json` gives of a job, without its number.
std::map<std::string, std::string> KeyFields(const Json &show) {
  std::map<std::string, std::string> fields;
  // Place and time are on the list on purpose: an import into an empty root must give the job the
  // same queue, rank and arrival time. sub_file_0 can be compared across two roots because show
  // leaves the root out of the path.
  for (const char *key : {"state", "queue", "rank", "name", "document", "source", "file_count",
                          "size", "arrived", "attributes", "real_job", "pointers", "sub_file_0",
                          "print_time"}) {
    const Json &v = show[key];
    // Numbers, nulls and texts are folded into one string type so that two jobs can be compared as
    // whole maps. Null becomes the word "null", which keeps a missing value apart from an empty
    // text.
    fields[key] = v.type == Json::Type::Number ? std::to_string(v.number)
                  : v.type == Json::Type::Null ? "null"
                                               : v.text;
  }
  return fields;
}

// The job gets two sub-files, a name with a space, a customer text and a page count before it is
// exported, so the comparison at the end works on fields that differ from those of a freshly
// submitted job.
TEST_F(ToolsDyxq, ExportThenImportOnAFreshRootRoundTrips) {
  Init();
  const int job = Submit({File("a.ps", "abcdef"), File("b.ps", "gh"), "--name", "round trip"});
  ASSERT_EQ(Dyxq({"set", std::to_string(job), "cust1", "customer text"}).status, 0);
  ASSERT_EQ(Dyxq({"set", std::to_string(job), "pages", "12"}).status, 0);
  const std::string doc = (dir_ / "job.xml").string();
  const Result out = Dyxq({"export", std::to_string(job), doc});
  ASSERT_EQ(out.status, 0) << out.err;
  const std::string bytes = ReadFile(doc);
  // The byte count in the message has to agree with the file on disk, so the file is read first
  // and its size put into the expected text.
  EXPECT_NE(out.out.find("exported to " + doc + " (" + std::to_string(bytes.size()) + " bytes)"),
            std::string::npos)
      << out.out;
  // The file form carries every byte of a text as hexadecimal: "round trip", then zeros.
  EXPECT_NE(bytes.find("<UserDescriptor>726F756E64207472697000"), std::string::npos) << bytes;
  EXPECT_TRUE(fs::is_empty(root_ + "/scsi0/tmp")) << "temporary document left behind";

  // The job's spool files come along after the import, as they must for the
  // job to survive the next start of the library (a start removes spool files
  // that belong to no job, so they cannot go in first).
  const std::string other = (dir_ / "other").string();
  // The second root needs its own init, because import refuses a root that is not laid out. It is
  // empty, which is why the job can come out at rank 1 under its old number.
  ASSERT_EQ(Run({"--root", other, "init"}).status, 0);
  const Result in = Run({"--root", other, "import", doc});
  ASSERT_EQ(in.status, 0) << in.err;
  // Missing data is a warning and not a failure: the status was 0, and the message goes to
  // standard error. The document holds the job's record but not the bytes of its spool files.
  EXPECT_NE(in.err.find("sub-file 0 is not in this root"), std::string::npos) << in.err;
  // The copy has to sit between the import and the show commands below, since each of those starts
  // the library anew on the other root. The recursive option brings the subdirectories along, and
  // overwriting lets the copy go on where a file is already there.
  fs::copy(root_ + "/scsi0/spool/lpq", other + "/scsi0/spool/lpq",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  EXPECT_NE(in.out.find("job " + std::to_string(job) + " imported from " + doc +
                        ": Queued in queue 1 (normal), rank 1"),
            std::string::npos)
      << in.out;
  EXPECT_NE(in.out.find("appended to queue 1"), std::string::npos) << in.out;
  EXPECT_TRUE(fs::is_empty(other + "/scsi0/tmp")) << "temporary document left behind";

  const Json a = JsonOf({"show", std::to_string(job), "--json"});
  // JsonOf works on the test's own root, so for the other root the command is run and parsed by
  // hand. The optional is checked before it is dereferenced, and a failure prints the text that
  // would not parse.
  const Result shownB = Run({"--root", other, "show", std::to_string(job), "--json"});
  ASSERT_EQ(shownB.status, 0) << shownB.err;
  const std::optional<Json> b = dyxtest::ParseJson(shownB.out);
  ASSERT_TRUE(b.has_value()) << shownB.out;
  EXPECT_EQ(KeyFields(a), KeyFields(*b));
  // Every field the document carries is the same, the customer text and the
  // page count included.
  const Result xmlA = Dyxq({"show", std::to_string(job), "--xml"});
  // Comparing the two plain documents as whole strings also covers fields that KeyFields does not
  // list. The two searches before it make sure that equality is not reached by both sides lacking
  // the changed fields. The page count is written in hexadecimal, so 12 appears as c.
  const Result xmlB = Run({"--root", other, "show", std::to_string(job), "--xml"});
  EXPECT_NE(xmlA.out.find("<Cust1>customer text</Cust1>"), std::string::npos) << xmlA.out;
  EXPECT_NE(xmlA.out.find("<numPages>c</numPages>"), std::string::npos) << xmlA.out;
  EXPECT_EQ(xmlA.out, xmlB.out);
}

// Three jobs are queued so that the one being replaced has a neighbour on both sides. Taking a
// record out of the middle means that both neighbours must be linked to each other before it is
// appended again.
TEST_F(ToolsDyxq, ImportOverAQueuedJobKeepsItsQueueWhole) {
  Init();
  const int a = Submit({File("a.ps", "a")});
  const int b = Submit({File("b.ps", "b"), "--name", "middle"});
  const int c = Submit({File("c.ps", "c")});
  const std::string doc = (dir_ / "b.xml").string();
  ASSERT_EQ(Dyxq({"export", std::to_string(b), doc}).status, 0);
  // The rename comes after the export, which makes the stored record differ from the document. At
  // the end the name must read "middle" again, so an import that kept the old record would be
  // noticed.
  ASSERT_EQ(Dyxq({"set", std::to_string(b), "name", "renamed"}).status, 0);

  const Result r = Dyxq({"import", doc});
  ASSERT_EQ(r.status, 0) << r.err;
  // The message quotes the place the job had before the import, rank 2, and not the one it gets
  // afterwards.
  EXPECT_NE(r.out.find("replaces the job's earlier record (Queued in queue 1 (normal), rank 2)"),
            std::string::npos)
      << r.out;
  // Taken out of the middle and appended: the forward walk and every job's
  // rank, which counts the jobs in front of it, agree.
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{a, c, b}));
  const std::vector<int> order = {a, c, b};
  // Ranks are asked for one job at a time and must be 1, 2, 3 along the order a, c, b. The loop
  // index starts at 0, hence the added 1.
  for (size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(JsonOf({"show", std::to_string(order[i]), "--json"})["rank"].number,
              static_cast<int64_t>(i + 1))
        << "job " << order[i];
  EXPECT_EQ(JsonOf({"show", std::to_string(b), "--json"})["name"].text, "middle");
}

// Here nothing is copied to the second root, neither before nor after the import. The record is
// still accepted with status 0, and the warning has to name the job and the sub-file that has no
// data.
TEST_F(ToolsDyxq, ImportWarnsWhenTheJobsDataIsNotInTheRoot) {
  Init();
  const int job = Submit({File("a.ps", "a")});
  const std::string doc = (dir_ / "job.xml").string();
  ASSERT_EQ(Dyxq({"export", std::to_string(job), doc}).status, 0);
  const std::string other = (dir_ / "other").string();
  ASSERT_EQ(Run({"--root", other, "init"}).status, 0);
  const Result r = Run({"--root", other, "import", doc});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("dyxq: warning: job " + std::to_string(job) +
                       ": its sub-file 0 is not in this root"),
            std::string::npos)
      << r.err;
}

// Import writes at any job number: the numbers below it that the record file
// does not reach yet get unused records. A gap of zero bytes would read as
// records of the direct queue linked to job 0, which the next start would
// thread into that queue's list.
TEST_F(ToolsDyxq, ListAllShowsEveryJobInTheStore) {
  Init();
  const int queued = Submit({File("a.ps", "12345"), "--name", "queued job"});
  const int direct1 = Submit({File("d.ps", "d"), "--queue", "0"});
  const int direct2 = Submit({File("e.ps", "e"), "--queue", "0"});
  // The document has the fields of the queued job but the state Limbo, so the job made from it
  // belongs to queue 1 by its record without being in that queue's list. --job 9 overrides the
  // number in the document and leaves a gap above the three jobs already there.
  const std::string limboDoc = LimboDocument(queued);
  const Result imported = Dyxq({"import", limboDoc, "--job", "9"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("job 9 imported from " + limboDoc + ": Limbo, queue 1"),
            std::string::npos)
      << imported.out;

  const Result list = Dyxq({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // The plain listing follows the queue lists and must therefore not mention the Limbo job. The
  // check of queue 0 after it guards the gap: the records filled in below number 9 must not show
  // up beside the two real direct jobs.
  EXPECT_EQ(list.out.find("Limbo"), std::string::npos) << list.out;
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{queued}));
  EXPECT_EQ(QueueJobs(0), (std::vector<int64_t>{direct1, direct2}));

  const Result all = Dyxq({"list", "--all"});
  ASSERT_EQ(all.status, 0) << all.err;
  // Three submitted jobs and the imported one make 4. The unused records between them and number 9
  // must not be counted.
  EXPECT_NE(all.out.find("4 jobs in the store"), std::string::npos) << all.out;
  // Job, state, queue, size, owner, title.
  EXPECT_TRUE(
      HasLine(all.out, {std::to_string(queued), "Queued", "1", "5", "queued", "job", "a.ps"}))
      << all.out;
  EXPECT_TRUE(HasLine(all.out, {"9", "Limbo", "1", "5", "queued", "job", "a.ps"})) << all.out;
  const Json store = JsonOf({"list", "--all", "--json"});
  std::vector<int64_t> jobs;
  for (const Json &j : store["jobs"].items) jobs.push_back(j["job"].number);
  // The store is listed by record and not by queue, so the jobs of queues 1 and 0 are mixed here
  // and the Limbo job comes last with its number 9.
  EXPECT_EQ(jobs, (std::vector<int64_t>{queued, direct1, direct2, 9}));
  EXPECT_EQ(store["jobs"][3]["state"].text, "Limbo");
  EXPECT_EQ(store["jobs"][3]["print_time"].type, Json::Type::Null);

  // With --queue, the jobs whose record names the queue, in or out of its list.
  const Json one = JsonOf({"list", "--all", "--queue", "0", "--json"});
  EXPECT_EQ(one["queue"].number, 0);
  ASSERT_EQ(one["jobs"].items.size(), 2u);
  EXPECT_EQ(one["jobs"][0]["job"].number, direct1);
  EXPECT_EQ(one["jobs"][1]["job"].number, direct2);
  const Result ofQueue1 = Dyxq({"list", "--all", "--queue", "1"});
  ASSERT_EQ(ofQueue1.status, 0) << ofQueue1.err;
  // The two jobs are the queued one and number 9. Counting the entries in the queue's list would
  // give 1, which is what sets --all apart from a plain listing with --queue.
  EXPECT_NE(ofQueue1.out.find("2 jobs of queue 1 in the store"), std::string::npos) << ofQueue1.out;
  EXPECT_TRUE(HasLine(ofQueue1.out, {"9", "Limbo", "1", "5", "queued", "job", "a.ps"}))
      << ofQueue1.out;
  EXPECT_FALSE(HasLine(ofQueue1.out, {std::to_string(direct1), "Queued", "0", "1", "d.ps"}))
      << ofQueue1.out;
  const Result ofQueue2 = Dyxq({"list", "--all", "--queue", "2"});
  EXPECT_EQ(ofQueue2.out, "no jobs of queue 2 in the store\n");
  // Without --queue the member is still present but null, while the filtered call above gave it
  // the number 0. A reader can thus tell "queue 0" from "no filter".
  EXPECT_EQ(JsonOf({"list", "--all", "--json"})["queue"].type, Json::Type::Null);
}

// A JSON member as text: a string as it is, a number in decimal, null as "null".
std::string MemberText(const Json &v) {
  if (v.type == Json::Type::Number) return std::to_string(v.number);
  if (v.type == Json::Type::Null) return "null";
  return v.text;
}

// What `show` prints after the field's name, as words.
std::vector<std::string> ShownWords(const std::string &text, const std::string &key) {
  // A field name may be more than one word, as "print time" is, so the key is split in the same
  // way as the line and compared as a run of words at its start.
  const size_t keyWords = Words(key).size();
  for (const std::string &line : Lines(text)) {
    const std::vector<std::string> words = Words(line);
    // The length is tested first because a shorter line would otherwise make the iterator run past
    // the end of its words.
    if (words.size() >= keyWords &&
        Words(key) == std::vector<std::string>(words.begin(), words.begin() + keyWords))
      return std::vector<std::string>(words.begin() + keyWords, words.end());
  }
  // An absent line and a line without a value must not look the same. A line with nothing after
  // the key gives an empty vector, whereas a missing one gives this text, which then turns up in
  // the failure message of the comparison.
  return {"(no line " + key + ")"};
}

TEST_F(ToolsDyxq, SetChangesOneFieldAndShowsWhatWasStored) {
  Init();
  const std::string job = std::to_string(Submit({File("a.ps", "a")}));
  // These are the longest texts the fields keep: 31, 15, 79 and 255 characters. The cases below
  // hand in longer values and expect exactly these, together with a message that gives both
  // lengths, such as 31 of 40 bytes.
  const std::string n31(31, 'n'), h31(31, 'h'), s15(15, 's'), d79(79, 'd'), e255(255, 'e');
  // The cases run in order on one and the same job, so each row finds what the rows before it
  // stored. That is why a value is followed by its reset, as in pages 12 and then 0, and why the
  // mode left at the end is 6. Numbers appear in hexadecimal in the document: the print time
  // 2000000000 is 77359400 there.
  const struct {
    std::string field, value;
    std::string said;   // what set reports after "job N: "
    std::string xml;    // the line of the plain document afterwards
    std::string key;    // show's line and --json member for the field
    std::string shown;  // what show prints after the key, and --json holds
  } cases[] = {
      {"name", std::string(40, 'n'), "name set to \"" + n31 + "\" (cut to 31 of 40 bytes)",
       "<UserDescriptor>" + n31 + "</UserDescriptor>", "name", n31},
      {"document", "report.pdf", "document set to \"report.pdf\"",
       "<JobDescriptor>report.pdf</JobDescriptor>", "document", "report.pdf"},
      {"cust1", "first", "cust1 set to \"first\"", "<Cust1>first</Cust1>", "cust1", "first"},
      {"cust2", "second", "cust2 set to \"second\"", "<Cust2>second</Cust2>", "cust2", "second"},
      {"ticket", "T-1", "ticket set to \"T-1\"", "<JobTicket>T-1</JobTicket>", "ticket", "T-1"},
      {"lpdhost", std::string(40, 'h'), "lpdhost set to \"" + h31 + "\" (cut to 31 of 40 bytes)",
       "<LPDMachineName>" + h31 + "</LPDMachineName>", "lpdhost", h31},
      {"cust5", "five", "cust5 set to \"five\"", "", "cust5", "five"},
      {"cust6", std::string(20, 's'), "cust6 set to \"" + s15 + "\" (cut to 15 of 20 bytes)", "",
       "cust6", s15},
      {"device", std::string(100, 'd'), "device set to \"" + d79 + "\" (cut to 79 of 100 bytes)",
       "<outputDevName>" + d79 + "</outputDevName>", "device", d79},
      {"error", std::string(300, 'e'), "error set to \"" + e255 + "\" (cut to 255 of 300 bytes)",
       "<JobError>" + e255 + "</JobError>", "error", e255},
      {"pages", "12", "pages set to 12", "<numPages>c</numPages>", "pages", "12"},
      {"pages", "0", "pages set to 0", "<numPages>0</numPages>", "pages", "0"},
      {"mode", "fax", "mode set to 1 (fax)", "<outputMode>1</outputMode>", "mode", "1"},
      {"mode", "6", "mode set to 6", "<outputMode>6</outputMode>", "mode", "6"},
      {"printtime", "2000000000", "print time set to ", "<jobPrintTime>77359400</jobPrintTime>",
       "print time", "2000000000"},
      {"printtime", "none", "print time cleared", "<jobPrintTime>0</jobPrintTime>", "print time",
       "none"},
  };
  for (const auto &c : cases) {
    // The trace names the field and the start of the value, cut to 12 characters so that the 300
    // character case does not flood the report.
    SCOPED_TRACE(c.field + " " + c.value.substr(0, 12));
    const Result r = Dyxq({"set", job, c.field, c.value});
    ASSERT_EQ(r.status, 0) << r.err;
    // Matching the beginning is enough and for print times necessary: after "print time set to "
    // comes a date whose wording the table does not try to predict.
    EXPECT_EQ(r.out.rfind("job " + job + ": " + c.said, 0), 0u) << r.out;
    if (!c.xml.empty()) {  // some fields have no element in the document
      const Result xml = Dyxq({"show", job, "--xml"});
      // The four spaces and the newline around the element require it to stand alone on its line
      // at that depth, which also rules out finding it inside a longer line.
      EXPECT_NE(xml.out.find("    " + c.xml + "\n"), std::string::npos) << xml.out;
    }
    // show gives every field that set changes, in both of its forms.
    const Result shown = Dyxq({"show", job});
    const std::vector<std::string> words = ShownWords(shown.out, c.key);
    ASSERT_FALSE(words.empty()) << shown.out;
    // Print times need their own reading: the line holds a date in words and then the seconds in
    // brackets, so the last word is compared, for example "(2000000000)". For a cleared time that
    // last word is a plain "none". Other fields are compared by their first word, which for mode 1
    // leaves out the name in brackets after the number.
    EXPECT_EQ(c.key == "print time" ? words.back() : words.front(),
              c.key == "print time" && c.shown != "none" ? "(" + c.shown + ")" : c.shown)
        << shown.out;
    const Json doc = JsonOf({"show", job, "--json"});
    // The text form writes the field as two words and JSON joins them with an underscore, so the
    // key is translated before the lookup.
    const std::string member = c.key == "print time" ? "print_time" : c.key;
    EXPECT_EQ(MemberText(doc[member]), c.shown == "none" ? "null" : c.shown);
  }
  const Json doc = JsonOf({"show", job, "--json"});
  // For mode 6 the text is just the number, while mode 0 reads "0 (print)". Mode 6 is stored and
  // shown all the same.
  EXPECT_EQ(doc["mode_text"].text, "6");
}

TEST_F(ToolsDyxq, SetPrintTimeShowsItAndWarnsOutsideAHoldQueue) {
  Init();
  const std::string job = std::to_string(Submit({File("a.ps", "a")}));
  const Result r = Dyxq({"set", job, "printtime", "2000000000"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(2000000000)"), std::string::npos) << r.out;
  // The job is in queue 1, a normal queue. The time is still stored and the status stays 0; the
  // note merely tells the operator that the job is not where held jobs wait.
  EXPECT_NE(r.out.find("note: job " + job + " is not in a hold queue"), std::string::npos) << r.out;
  const Result show = Dyxq({"show", job});
  EXPECT_NE(show.out.find("print time"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("(2000000000)"), std::string::npos) << show.out;
  EXPECT_EQ(JsonOf({"show", job, "--json"})["print_time"].number, 2000000000);

  ASSERT_EQ(Dyxq({"set", job, "printtime", "none"}).status, 0);
  const Result clearedText = Dyxq({"show", job});
  EXPECT_TRUE(HasLine(clearedText.out, {"print", "time", "none"})) << clearedText.out;
  // Clearing the time has to take the alert with it. The text form drops the alert line
  // altogether, whereas JSON keeps the member and sets it to null.
  EXPECT_EQ(clearedText.out.find("alert id"), std::string::npos) << clearedText.out;
  const Json cleared = JsonOf({"show", job, "--json"});
  EXPECT_EQ(cleared["print_time"].type, Json::Type::Null);
  EXPECT_EQ(cleared["alert_id"].type, Json::Type::Null);
}

TEST_F(ToolsDyxq, SubmitAtHoldsTheJobUntilItsPrintTime) {
  Init();
  // The tool reads its own clock somewhere between these two readings, so the expected time is a
  // range and not one value. If the readings were 1000 and 1001, a print time of 4600 or 4601
  // would be accepted. Taking one reading alone would fail whenever a second ticks over during the
  // run.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const Result r = Dyxq({"submit", File("a.ps", "abc"), "--at", "+3600"});
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  ASSERT_EQ(r.status, 0) << r.err;
  // The message begins "job N", so the second word is the number. The length is tested first
  // because indexing an empty list of words would be undefined.
  const std::string job = Words(r.out).size() > 1 ? Words(r.out)[1] : "?";
  // No queue was named, so --at has to pick one itself. It takes queue 3, the one that init sets
  // up with the type hold.
  EXPECT_NE(r.out.find("job " + job + " queued in queue 3 (hold) at rank 1"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("held until "), std::string::npos) << r.out;
  EXPECT_EQ(QueueJobs(3), (std::vector<int64_t>{std::stoll(job)}));

  const Json show = JsonOf({"show", job, "--json"});
  EXPECT_EQ(show["queue_type"].text, "hold");
  // Both bounds are inclusive, matching the two clock readings with the 3600 seconds of the
  // relative time added to each.
  EXPECT_GE(show["print_time"].number, before + 3600);
  EXPECT_LE(show["print_time"].number, after + 3600);
  EXPECT_EQ(show["attributes"].text, "0x00000200");  // PrintTimeSet
  EXPECT_EQ(show["alert_id"].type, Json::Type::Number);  // armed again by the start-up
  const Result text = Dyxq({"show", job});
  EXPECT_NE(text.out.find("(" + std::to_string(show["print_time"].number) + ")"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("alert id"), std::string::npos) << text.out;
  const Result all = Dyxq({"list", "--all"});
  EXPECT_NE(all.out.find("Print time"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find(show["print_time_text"].text), std::string::npos) << all.out;

  // --queue may name the hold queue itself.
  const Result named = Dyxq({"submit", File("b.ps", "b"), "--at", "2000000000", "--queue", "3"});
  // This time is absolute, without the plus sign, and the queue is given by hand. Naming a hold
  // queue is allowed; a normal queue together with --at is refused, as a row in
  // BadInputsGiveOneErrorLine shows.
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(QueueJobs(3).size(), 2u);
}

TEST_F(ToolsDyxq, PrintTimesNeedTheSchedulingFeature) {
  Init();
  const std::string job = std::to_string(Submit({File("a.ps", "a")}));
  const std::string dictFile = root_ + "/scsi0/dev0/dicts/KW9_SYSTEM.dict";
  std::string dict = ReadFile(dictFile);
  const size_t at = dict.find("FEATURE34\t1\n");
  // The check has to come before the erase, which throws when the position lies beyond the end of
  // the text.
  ASSERT_NE(at, std::string::npos);
  // The line to remove is 12 characters long: nine for FEATURE34, then the tab, the digit and the
  // newline. Removing the newline too leaves no blank line in the dictionary. The edit takes
  // effect with the next command, as each one is a new process.
  WriteFile(dictFile, dict.erase(at, 12));

  const std::string message =
      "dyxq: print-time scheduling is not available on this server (FEATURE34)";
  const Result set = Dyxq({"set", job, "printtime", "+60"});
  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(Lines(set.err), std::vector<std::string>{message});
  // set fails with the bare message, while submit adds to it that the job was withdrawn. Setting
  // the time can fail after the job has been made, so the check on queue 3 at the end makes sure
  // that no job without a time stays behind.
  const Result submit = Dyxq({"submit", File("b.ps", "b"), "--at", "+60"});
  EXPECT_EQ(submit.status, 1);
  EXPECT_EQ(Lines(submit.err).size(), 1u) << submit.err;
  EXPECT_EQ(submit.err.rfind(message, 0), 0u) << submit.err;
  EXPECT_NE(submit.err.find("withdrawn"), std::string::npos) << submit.err;
  EXPECT_TRUE(QueueJobs(3).empty());
}

TEST_F(ToolsDyxq, MoveAppendsOrPlacesAtAPosition) {
  Init();
  const int a = Submit({File("a.ps", "a")});
  const int b = Submit({File("b.ps", "b")});
  const int c = Submit({File("c.ps", "c")});
  ASSERT_EQ(QueueJobs(1), (std::vector<int64_t>{a, b, c}));

  // Positions given to --pos count from 0, so 0 puts c in front of a and b. Ranks in the messages
  // count from 1, which makes position 0 the same place as rank 1.
  Result r = Dyxq({"move", std::to_string(c), "1", "--pos", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{c, a, b}));

  r = Dyxq({"move", std::to_string(a), "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("queue 2 (normal), rank 1"), std::string::npos) << r.out;
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{c, b}));
  EXPECT_EQ(QueueJobs(2), (std::vector<int64_t>{a}));

  // Queue 2 holds a at this point. Appending b gives a, b, and placing c at position 1 then gives
  // a, c, b. Moving b first is what makes the position tell: with a alone in the queue, position 1
  // would be the same as appending.
  EXPECT_EQ(Dyxq({"move", std::to_string(b), "2"}).status, 0);
  EXPECT_EQ(Dyxq({"move", std::to_string(c), "2", "--pos", "1"}).status, 0);
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{}));
  EXPECT_EQ(QueueJobs(2), (std::vector<int64_t>{a, c, b}));
  // The queue's list and the number in the job's own record are kept separately, so the record is
  // asked as well after the move.
  EXPECT_EQ(JsonOf({"show", std::to_string(c), "--json"})["queue"].number, 2);
}

TEST_F(ToolsDyxq, RmDestroysJobsWithTheirFiles) {
  Init();
  // Two sub-files are used so that a removal which deletes the first file alone would be caught by
  // the check on index 1.
  const int a = Submit({File("a.ps", "a"), File("a2.ps", "a2")});
  const int b = Submit({File("b.ps", "b")});
  const Result r = Dyxq({"rm", std::to_string(a)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("job " + std::to_string(a) + " removed"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(SpoolFile(a, 0)));
  EXPECT_FALSE(fs::exists(SpoolFile(a, 1)));
  EXPECT_TRUE(fs::exists(SpoolFile(b, 0)));
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{b}));
  const Result gone = Dyxq({"show", std::to_string(a)});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("no such job " + std::to_string(a)), std::string::npos) << gone.err;

  // A job that is not there is reported; the others are still removed.
  const Result mixed = Dyxq({"rm", std::to_string(a), std::to_string(b)});
  // The missing job comes first in the arguments, so the removal of b shows that the command went
  // on after the error. One failure is enough to make the whole status 1.
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(Lines(mixed.err), std::vector<std::string>{"dyxq: no such job " + std::to_string(a)});
  EXPECT_NE(mixed.out.find("job " + std::to_string(b) + " removed"), std::string::npos);
  EXPECT_TRUE(QueueJobs(1).empty());
}

TEST_F(ToolsDyxq, ClearEmptiesOneQueueOrAll) {
  Init();
  const int a = Submit({File("a.ps", "a")});
  const int b = Submit({File("b.ps", "b")});
  const int c = Submit({File("c.ps", "c"), "--queue", "2"});
  const int d = Submit({File("d.ps", "d"), "--queue", "3"});

  Result r = Dyxq({"clear", "--queue", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The count covers the jobs of the named queue, so the two in queues 2 and 3 must not be
  // included in it.
  EXPECT_NE(r.out.find("2 jobs removed"), std::string::npos) << r.out;
  EXPECT_TRUE(QueueJobs(1).empty());
  EXPECT_EQ(QueueJobs(2), (std::vector<int64_t>{c}));
  EXPECT_FALSE(fs::exists(SpoolFile(a, 0)));
  EXPECT_FALSE(fs::exists(SpoolFile(b, 0)));
  EXPECT_TRUE(fs::exists(SpoolFile(c, 0)));

  r = Dyxq({"clear"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without --queue the command goes over the whole range 0 to 7. Both the lists and the spool
  // files of the last two jobs are checked, since emptying a list alone would leave the data on
  // disk.
  for (int q = 0; q < 8; ++q) EXPECT_TRUE(QueueJobs(q).empty()) << "queue " << q;
  EXPECT_FALSE(fs::exists(SpoolFile(c, 0)));
  EXPECT_FALSE(fs::exists(SpoolFile(d, 0)));
}

TEST_F(ToolsDyxq, DemoRunsTheWholeRoadOnATemporaryRoot) {
  const Result r = Run({"demo", "--root", root_});  // the demo never uses the given root
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  for (const char *step :
       {"lay out the root", "start the library", "create a job", "temporary name", "submitted",
        "append it to queue 1", "move it to queue 2", "take it for printing", "state Ripping",
        "append it to queue 4 (printed)", "destroy it", "gone: ", "its files are gone",
        "shut down the library", "start the job monitor",
        "S_TaskLaunch(\"dyxtask\", S_resMain_dyxtask)", "reset (query 0)"}) {
    EXPECT_NE(r.out.find(step), std::string::npos) << "no step \"" << step << "\" in\n" << r.out;
  }
  // The monitor's steps, in order, each with the state the record shows and
  // the monitor's slots.
  const std::string job = WordAfter(r.out, "DYXGetHead(2): job ");
  // The job number is taken from the demo's own output and put into the monitor lines expected
  // below, which keeps the test free of an assumed number. An empty word would make those lines
  // match the wrong text, so it ends the test here.
  ASSERT_FALSE(job.empty()) << r.out;
  size_t at = r.out.find("start the job monitor");
  // The lines trace key 100 through the monitor: from the ripping slot to the waiting list, on to
  // printing slot 0 and out again. Forgetting the key empties the slot but leaves the record's
  // state at Printing, which is why the job is appended to the printed queue as a separate step.
  for (const std::string &line : std::vector<std::string>{
           "start rip (update 1): job " + job + " Ripping",
        "monitor: ripping (100, " + job + "); waiting none; printing none",
        "end rip (update 2): job " + job + " Waiting",
        "monitor: ripping none; waiting (100, " + job + "); printing none",
        "start print (update 5): job " + job + " Printing",
        "monitor: ripping none; waiting none; printing slot 0 (100, " + job + ")",
        "forget key (update 6): job " + job + " Printing",
        "monitor: ripping none; waiting none; printing none", "printed: append it"}) {
    // Each search starts where the previous line was found, so a line that appears too early does
    // not count. Once one is missing the position stays at "not found" and the remaining lines
    // fail as well, without calling find from an impossible place.
    const size_t next = at == std::string::npos ? at : r.out.find(line, at);
    EXPECT_NE(next, std::string::npos) << "no \"" << line << "\" in its place in\n" << r.out;
    at = next;
  }
  // The test never ran init, so the given root must still be absent. The demo works in a directory
  // of its own, whose path it prints after "root: ".
  EXPECT_FALSE(fs::exists(root_));
  const std::string tempRoot = WordAfter(r.out, "root: ");
  ASSERT_FALSE(tempRoot.empty()) << r.out;
  EXPECT_FALSE(fs::exists(tempRoot)) << "temporary root left behind";

  const Result kept = Run({"demo", "--keep"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  const std::string keptRoot = WordAfter(kept.out, "root: ");
  ASSERT_FALSE(keptRoot.empty()) << kept.out;
  EXPECT_TRUE(fs::exists(keptRoot + "/scsi0/dev0/dicts/KW9_SYSTEM.dict"));
  std::error_code ec;
  // With --keep the demo leaves its directory behind, so the test has to remove it. The error code
  // form is used so that a failed removal does not throw and turn into a test failure.
  fs::remove_all(keptRoot, ec);
}

// The state the record file holds for the job, read straight from the disk:
// the next start of the library recovers an interrupted job before anything
// can ask for it.
int StoredState(const std::string &root, int job) {
  std::ifstream in(root + "/scsi0/spool/dyxrec.dat", std::ios::binary);
  // Records lie one after another from byte 0, so job 2 begins at twice the record size and its
  // state at JobState's offset within that. The test reads the layout from the same struct
  // definition that the library header gives. The job number is widened before multiplying so that
  // the product is not computed as an int.
  in.seekg(static_cast<std::streamoff>(job) * static_cast<std::streamoff>(sizeof(DYXJobRecord)) +
           static_cast<std::streamoff>(offsetof(DYXJobRecord, JobState)));
  int32_t state = -1;
  in.read(reinterpret_cast<char *>(&state), sizeof state);
  // A missing file or one that ends before this record leaves the stream in a failed state, and -1
  // is returned. The variable alone would not do, as a short read may already have changed some of
  // its bytes.
  return in ? state : -1;
}

TEST_F(ToolsDyxq, PipelineRipsAndPrintsAJob) {
  Init();
  // This job goes in first, so the one sent through the pipeline is not at the head of its queue.
  // It is also the job that no message names, and must stay Queued throughout.
  const int other = Submit({File("o.ps", "o")});
  const int job = Submit({File("a.ps", "a"), "--name", "report"});
  const std::string j = std::to_string(job);
  // The arguments come in threes: update code, key and job. The same key 7 links the three
  // messages, since the monitor files a job under its key.
  const Result r = Dyxq({"pipeline", "rip", "7", j, "endrip", "7", j, "print", "7", j});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // Each message with the state the job's record shows once it is handled; the
  // rip takes the queued job from its queue first, as the print pipeline does.
  EXPECT_TRUE(HasLine(r.out, {"1", "rip", "1", "7", j, "Ripping", "(taken", "from", "queue", "1",
                              "(normal)", "first)"}))
      << r.out;
  EXPECT_TRUE(HasLine(r.out, {"2", "endrip", "2", "7", j, "Waiting"})) << r.out;
  EXPECT_TRUE(HasLine(r.out, {"3", "print", "5", "7", j, "Printing"})) << r.out;
  // The status at the end: the job in printing slot 0, nothing else.
  EXPECT_TRUE(HasLine(r.out, {"ripping", "slot:", "empty"})) << r.out;
  EXPECT_TRUE(HasLine(r.out, {"waiting", "list:", "empty"})) << r.out;
  EXPECT_TRUE(HasLine(r.out, {"printing", "table:", "1", "of", "16", "slots", "in", "use"})) << r.out;
  EXPECT_TRUE(HasLine(r.out, {"0", "7", j, "Printing", "report"})) << r.out;
  // The walk gives spooled jobs in ascending number whatever happened to them, so smaller and
  // larger are sorted out here instead of assuming which submit got which number.
  EXPECT_TRUE(HasLine(r.out, {"the", "status", "walk's", "jobs:", std::to_string(std::min(job, other)),
                              std::to_string(std::max(job, other))}))
      << r.out;
  EXPECT_TRUE(HasLine(r.out, {"job", j + ":", "Printing,", "queue", "1,", "\"report\""})) << r.out;
  EXPECT_EQ(r.out.find("job " + std::to_string(other) + ":"), std::string::npos)
      << "a job no message named\n" << r.out;

  // The record file keeps Printing; the next start (show's) relinks the
  // interrupted job at the head of its queue, as after any stop mid-print.
  EXPECT_EQ(StoredState(root_, job), DYX_STATE_PRINTING);
  EXPECT_EQ(StoredState(root_, other), DYX_STATE_QUEUED);
  const Json shown = JsonOf({"show", j, "--json"});
  EXPECT_EQ(shown["state"].text, "Queued");
  EXPECT_EQ(shown["queue"].number, 1);
  // Before the pipeline the job had rank 2, behind the other one. Rank 1 shows that recovery puts
  // it at the head and not back in its former place.
  EXPECT_EQ(shown["rank"].number, 1);

  // The same road by code numbers, in JSON, with a second key left ripping
  // for a pipeline job that has no spooled record.
  const Json doc = JsonOf({"pipeline", "--json", "1", "7", j, "2", "7", j, "1", "9", "-1"});
  ASSERT_EQ(doc["steps"].items.size(), 3u);
  const char *const states[] = {"Ripping", "Waiting"};
  // The loop stops after two steps, as the third has no job and its state is null; that one is
  // checked separately below.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(doc["steps"][i]["step"].number, static_cast<int64_t>(i + 1));
    EXPECT_EQ(doc["steps"][i]["state"].text, states[i]) << i;
  }
  EXPECT_EQ(doc["steps"][0]["message"].text, "rip");
  EXPECT_EQ(doc["steps"][0]["taken_from_queue"].number, 1);
  EXPECT_EQ(doc["steps"][2]["job"].type, Json::Type::Null);
  EXPECT_EQ(doc["steps"][2]["state"].type, Json::Type::Null);
  const Json &ripping = doc["ripping"];
  EXPECT_EQ(ripping["key"].number, 9);
  EXPECT_EQ(ripping["job"].type, Json::Type::Null);
  EXPECT_TRUE(ripping["non_spool"].boolean);
  ASSERT_EQ(doc["waiting"].items.size(), 1u);
  EXPECT_EQ(doc["waiting"][0]["rank"].number, 1);
  EXPECT_EQ(doc["waiting"][0]["key"].number, 7);
  EXPECT_EQ(doc["waiting"][0]["job"].number, job);
  EXPECT_EQ(doc["waiting"][0]["state"].text, "Waiting");
  EXPECT_EQ(doc["waiting"][0]["name"].text, "report");
  EXPECT_EQ(doc["printing"].items.size(), 0u);
  // The status walk: the spooled jobs in order, then 10000 + the key.
  ASSERT_EQ(doc["jobs"].items.size(), 3u);
  EXPECT_EQ(doc["jobs"][0].number, std::min(job, other));
  EXPECT_EQ(doc["jobs"][1].number, std::max(job, other));
  // A key without a spooled job has no job number, so the walk reports 10000 plus the key: key 9
  // becomes 10009. Spooled jobs end at 9999, so the two ranges do not meet.
  EXPECT_EQ(doc["jobs"][2].number, 10009);
  // Three messages were sent but the list has one entry: two of them name the same job and the
  // third names none.
  ASSERT_EQ(doc["named"].items.size(), 1u);
  EXPECT_EQ(doc["named"][0]["state"].text, "Waiting");
}

TEST_F(ToolsDyxq, PipelineWaitsForTheAcknowledgementOfARipack) {
  Init();
  const int job = Submit({File("a.ps", "a")});
  const std::string j = std::to_string(job);
  const Result r = Dyxq({"pipeline", "ripack", "5", j, "pending", "6", "-1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The row holds the step, the name, its code 18, the key and the job. "acknowledged;" precedes
  // the state because this message waits for an answer, and the state is read after that answer
  // has come.
  EXPECT_TRUE(HasLine(r.out, {"1", "ripack", "18", "5", j, "acknowledged;", "Ripping", "(taken",
                              "from", "queue", "1", "(normal)", "first)"}))
      << r.out;
  // A message without a spooled job has dashes in the places of the job and its state.
  EXPECT_TRUE(HasLine(r.out, {"2", "pending", "13", "6", "-", "-"})) << r.out;
  EXPECT_TRUE(HasLine(r.out, {"5", j, "Ripping", "a.ps"})) << r.out;  // the ripping slot
  EXPECT_EQ(StoredState(root_, job), DYX_STATE_RIPPING);
}

TEST_F(ToolsDyxq, PipelineNamingAJobTheStoreLacksSendsNothing) {
  Init();
  const int job = Submit({File("a.ps", "a")});
  const std::string j = std::to_string(job);
  // The first message is valid on its own and the second is not. The whole list has to be checked
  // before anything is sent, otherwise the job would already have been taken from its queue when
  // the error is found.
  const Result r = Dyxq({"pipeline", "rip", "7", j, "print", "7", "42"});
  EXPECT_EQ(r.status, 1);
  // The error gives the message's place, counted from 1, together with its words, so that the
  // operator can find it in a long command line.
  EXPECT_EQ(Lines(r.err),
            std::vector<std::string>{"dyxq: no such job 42 (message 2: print 7 42); nothing sent"});
  EXPECT_EQ(r.out, "");
  // The rip of the first message never happened: the job is still queued.
  EXPECT_EQ(StoredState(root_, job), DYX_STATE_QUEUED);
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{job}));
}

TEST_F(ToolsDyxq, StatusOnItsOwnShowsItsOwnEmptyMonitor) {
  Init();
  const int job = Submit({File("a.ps", "a")});
  const Result r = Dyxq({"status"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, note included. The slots are empty because they live in the
  // memory of this new process, yet the walk still finds the job, which it knows from the spool
  // root.
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"the pipeline's state lives in the server's monitor; this dyxq "
                                      "process has its own, which is empty",
                                      "ripping slot: empty", "waiting list: empty",
                                      "printing table: empty", "the status walk's jobs: " + std::to_string(job)}));

  const Json doc = JsonOf({"status", "--json"});
  EXPECT_NE(doc["note"].text.find("this dyxq process has its own"), std::string::npos);
  // An empty slot is null and an empty list is an array with no entries. A reader can loop over
  // the lists without testing them first.
  EXPECT_EQ(doc["ripping"].type, Json::Type::Null);
  EXPECT_EQ(doc["waiting"].type, Json::Type::Array);
  EXPECT_EQ(doc["waiting"].items.size(), 0u);
  EXPECT_EQ(doc["printing"].type, Json::Type::Array);
  EXPECT_EQ(doc["printing"].items.size(), 0u);
  ASSERT_EQ(doc["jobs"].items.size(), 1u);
  EXPECT_EQ(doc["jobs"][0].number, job);
}

TEST_F(ToolsDyxq, HelpAndNoArguments) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: dyxq", 0), 0u) << help.out;
  for (const char *command :
       {"init", "submit", "list", "show", "set", "hold", "release", "export", "import", "move",
        "rm", "clear", "status", "pipeline", "demo", "help"})
    EXPECT_NE(help.out.find(std::string("  ") + command), std::string::npos) << command;
  EXPECT_EQ(Run({"help"}).out, help.out);

  // Without a command: one error line, with or without the global options.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, std::vector<std::string>{"--root", root_}}) {
    const Result none = Run(args);
    // Giving no command is a usage error with status 2 and goes to standard error alone, while
    // asking for help prints to standard output with status 0.
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(Lines(none.err),
              std::vector<std::string>{"dyxq: no command given (see 'dyxq help')"});
    EXPECT_EQ(none.out, "");
  }

  const Result version = Run({"--root", root_, "--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  const std::vector<std::string> words = Words(version.out);
  ASSERT_EQ(words.size(), 2u) << version.out;
  EXPECT_EQ(words[0], "dyxq");
  // The version must consist of digits and dots; its value is left open, so that a new release
  // does not need a change here.
  EXPECT_EQ(words[1].find_first_not_of("0123456789."), std::string::npos) << version.out;
  EXPECT_FALSE(fs::exists(root_)) << "--version made a root";
}

// One bad input per command: the exit status and the one line on stderr.
TEST_F(ToolsDyxq, BadInputsGiveOneErrorLine) {
  Init();
  // The directory is named but never made, which lets the cases tell errors in the command line
  // from errors about the root.
  const std::string bare = (dir_ / "bare").string();  // never initialised
  const std::string noRoot =
      File("noroot.xml", "<DYXJobRecord><LocalJobNumber>1</LocalJobNumber></DYXJobRecord>\n");
  const std::string notXml = File("text.xml", "just some text\n");
  // The number in the document is hexadecimal: 2710 is 8192 + 1792 + 16 = 10000, the first one
  // beyond the range 0..9999.
  const std::string tooHigh =  // job 10000
      File("high.xml", "<vor><DYXJobRecord><LocalJobNumber>2710</LocalJobNumber></DYXJobRecord></vor>");
  const std::string noNumber =
      File("nonumber.xml", "<vor><DYXJobRecord><JobState>a</JobState></DYXJobRecord></vor>");
  const std::string unused = File(
      "unused.xml", "<vor><DYXJobRecord><LocalJobNumber>3</LocalJobNumber><JobState>0</JobState>"
                    "</DYXJobRecord></vor>");
  const std::string missing = (dir_ / "missing.xml").string();
  // Each row gives the arguments after --root, which of the two roots to use, the exit status and
  // a part of the message. Usage errors have status 2. Status 1 goes with failures found while
  // working on the root or a document, an import number out of range included. The rows with false
  // and status 2 show that arguments are judged first.
  const struct {
    std::vector<std::string> args;
    bool initialised;
    int status;
    std::string message;
  } cases[] = {
      {{"list"}, false, 1, "root not initialised: " + bare + " (run 'dyxq init')"},
      {{"show", "0"}, false, 1, "root not initialised"},
      {{"rm", "0"}, false, 1, "root not initialised"},
      {{"frobnicate"}, true, 2, "unknown command \"frobnicate\""},
      {{"list", "--bogus"}, true, 2, "unknown option --bogus"},
      {{"init", "extra"}, true, 2, "unexpected argument \"extra\""},
      {{"submit", "-", "-"}, true, 2, "standard input (-) can be given once"},
      {{"submit", (dir_ / "missing.ps").string()},
       true,
       1,
       "cannot read " + (dir_ / "missing.ps").string()},
      {{"submit", "--queue", "9", "/dev/null"}, true, 2, "bad queue 9 for --queue (queues are 0..7)"},
      {{"submit", "-q", "x", "/dev/null"}, true, 2, "bad number \"x\" for --queue"},
      {{"submit", "-n"}, true, 2, "missing argument for -n"},
      {{"submit", "--queue"}, true, 2, "missing argument for --queue"},
      {{"list", "--queue", "8"}, true, 2, "bad queue 8 for --queue"},
      {{"list", "--queue", "x"}, true, 2, "bad number \"x\" for --queue"},
      {{"show"}, true, 2, "missing argument JOB"},
      {{"show", "42"}, true, 1, "no such job 42"},
      {{"show", "12x"}, true, 2, "bad number \"12x\" for JOB"},
      {{"show", "99999999999"}, true, 2, "bad number \"99999999999\""},
      {{"show", "10000"}, true, 1, "no such job 10000"},
      {{"move", "0"}, true, 2, "missing argument QUEUE"},
      {{"move", "42", "1"}, true, 1, "no such job 42"},
      {{"move", "0", "1", "--pos", "-1"}, true, 2, "position -1 out of range"},
      {{"move", "0", "1", "--pos", "one"}, true, 2, "bad number \"one\""},
      {{"rm"}, true, 2, "missing argument JOB"},
      {{"rm", "42"}, true, 1, "no such job 42"},
      {{"rm", "4 2"}, true, 2, "bad number \"4 2\""},
      {{"clear", "--queue", "-1"}, true, 2, "bad queue -1 for --queue"},
      {{"show", "0", "--json", "--xml"}, true, 2, "--json and --xml do not go together"},
      {{"show", "42", "--xml"}, true, 1, "no such job 42"},
      {{"list", "--all", "--queue", "9"}, true, 2, "bad queue 9 for --queue"},
      {{"set", "42", "name", "x"}, true, 1, "no such job 42"},
      {{"set", "0", "name"}, true, 2, "missing argument VALUE"},
      {{"set", "0", "colour", "red"},
       true,
       2,
       "unknown field \"colour\" (fields: name document cust1 cust2 ticket lpdhost cust5 cust6 "
       "device pages mode error printtime)"},
      {{"set", "0", "pages", "many"}, true, 2, "bad number \"many\" for pages"},
      {{"set", "0", "mode", "loud"}, true, 2, "bad mode \"loud\""},
      {{"set", "0", "printtime", "soon"}, true, 2, "bad time \"soon\""},
      {{"set", "0", "printtime", "+-5"}, true, 2, "bad time \"+-5\""},
      {{"set", "0", "printtime", "0"}, true, 2, "bad time \"0\""},
      {{"set", "0", "printtime", "99999999999"}, true, 2, "bad time \"99999999999\""},
      {{"submit", "--at", "none", "/dev/null"}, true, 2, "bad time \"none\""},
      {{"submit", "--at", "tomorrow", "/dev/null"}, true, 2, "bad time \"tomorrow\""},
      {{"submit", "--at", "+60", "--queue", "1", "/dev/null"},
       true,
       1,
       "--at needs a hold queue; queue 1 (normal) is not one"},
      {{"export", "0"}, true, 2, "missing argument FILE"},
      {{"export", "42", (dir_ / "out.xml").string()}, true, 1, "no such job 42"},
      {{"import"}, true, 2, "missing argument FILE"},
      {{"import", missing}, true, 1, "cannot read " + missing},
      {{"import", noRoot}, true, 1, noRoot + " holds no job record"},
      {{"import", notXml}, true, 1, notXml + " holds no job record"},
      {{"import", tooHigh}, true, 1, "job number 10000 out of range (0..9999)"},
      {{"import", noNumber},
       true,
       1,
       noNumber + " names no job number (LocalJobNumber): give --job N"},
      {{"import", noNumber, "--job", "-1"}, true, 1, "job number -1 out of range (0..9999)"},
      {{"import", noNumber, "--job", "x"}, true, 2, "bad number \"x\" for --job"},
      {{"import", unused}, true, 1, unused + " holds an unused record"},
      {{"demo", "--now"}, true, 2, "unknown option --now"},
      {{"status"}, false, 1, "root not initialised"},
      {{"status", "extra"}, true, 2, "unexpected argument \"extra\""},
      {{"pipeline"}, true, 2, "missing argument CODE"},
      {{"pipeline", "rip", "7"}, true, 2, "missing argument JOB"},
      {{"pipeline", "rip", "7", "0", "print"}, true, 2, "missing argument KEY"},
      {{"pipeline", "0", "7", "0"}, true, 2, "update code 0 out of range (1..18)"},
      {{"pipeline", "rip", "7", "0", "19", "7", "0"},
       true,
       2,
       "update code 19 out of range (1..18)"},
      {{"pipeline", "-1", "7", "0"}, true, 2, "update code -1 out of range (1..18)"},
      {{"pipeline", "frob", "7", "0"},
       true,
       2,
       "unknown update code \"frob\" (1..18, or: rip endrip select unselect print forget ripped "
       "unripped requeue unwait set1 unset1 pending preproc limbo set2 unset2 ripack)"},
      {{"pipeline", "RIP", "7", "0"}, true, 2, "unknown update code \"RIP\""},
      {{"pipeline", "1x", "7", "0"}, true, 2, "bad number \"1x\""},
      {{"pipeline", "rip", "seven", "0"}, true, 2, "bad number \"seven\""},
      {{"pipeline", "rip", "7", "0x1"}, true, 2, "bad number \"0x1\""},
      {{"pipeline", "rip", "7", "10000"}, true, 2, "job number 10000 out of range"},
      {{"pipeline", "rip", "7", "-2"}, true, 2, "job number -2 out of range"},
      {{"pipeline", "rip", "7", "0", "--xml"}, true, 2, "unknown option --xml"},
      {{"pipeline", "rip", "7", "42"},
       true,
       1,
       "no such job 42 (message 1: rip 7 42); nothing sent"},
      {{"pipeline", "rip", "7", "-1", "print", "7", "42"}, true, 1, "no such job 42 (message 2"},
      {{"set", "0", "pages", "-5"}, true, 2, "pages must be 0 or more, not -5"},
      {{"hold"}, true, 2, "missing argument JOB"},
      {{"hold", "42"}, true, 1, "no such job 42"},
      {{"hold", "0", "1"}, true, 2, "unexpected argument \"1\""},
      {{"release"}, true, 2, "missing argument JOB"},
      {{"release", "42"}, true, 1, "no such job 42"},
      {{"release", "x"}, true, 2, "bad number \"x\" for JOB"},
      {{"hold", "0"}, false, 1, "root not initialised"},
      // The command line is judged before the root: on a root that is not
      // initialised a wrong argument is still a usage error that names it.
      {{"show", "abc"}, false, 2, "bad number \"abc\" for JOB"},
      {{"--wait", "abc", "list"}, false, 2, "bad number \"abc\" for --wait"},
      {{"list", "-q", "9"}, false, 2, "bad queue 9 for --queue (queues are 0..7)"},
      {{"list", "--queue=x"}, false, 2, "bad number \"x\" for --queue"},
      {{"move", "0", "x"}, false, 2, "bad number \"x\" for QUEUE"},
      {{"move", "0", "1", "--pos", "-1"}, false, 2, "position -1 out of range"},
      {{"rm", "0", "x"}, false, 2, "bad number \"x\" for JOB"},
      {{"cat", "0", "1000"}, false, 2, "sub-file index 1000 out of range (0..999)"},
      {{"set", "0", "colour", "red"}, false, 2, "unknown field \"colour\""},
      {{"set", "0", "printtime", "soon"}, false, 2, "bad time \"soon\""},
      {{"show", "0", "--json", "--xml"}, false, 2, "--json and --xml do not go together"},
      {{"submit", "--at", "soon", "/dev/null"}, false, 2, "bad time \"soon\" for --at"},
      {{"submit", "-t"}, false, 2, "missing argument for -t"},
      {{"pipeline", "frob", "7", "0"}, false, 2, "unknown update code \"frob\""},
      {{"pipeline", "rip", "7", "-2"}, false, 2, "job number -2 out of range"},
      {{"dup", "0", "-q", "9"}, false, 2, "bad queue 9 for --queue"},
      {{"export", "x", "out.xml"}, false, 2, "bad number \"x\" for JOB"},
      // Standard input is not read for a root that cannot take the job.
      {{"submit"}, false, 1, "root not initialised"},
      {{}, true, 2, "no command given (see 'dyxq help')"},
      {{"--version", "x"}, true, 2, "unexpected argument \"x\" after --version"},
      {{"help", "frob"}, true, 2, "unknown command \"frob\" (see 'dyxq help')"},
      {{"help", "show", "list"}, true, 2, "unexpected argument \"list\""},
      {{"help", "--all"}, true, 2, "unknown option --all"},
  };
  for (const auto &c : cases) {
    std::string label;
    for (const std::string &a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    // The root goes in front of the row's arguments, so the empty row really ends in a command
    // line without a command, and a row that begins with an option still has it before any
    // command.
    std::vector<std::string> args = {"--root", c.initialised ? root_ : bare};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, c.status);
    const std::vector<std::string> lines = Lines(r.err);
    // Exactly one line is required, and the test ends here otherwise, since the next two checks
    // read the first element. The prefix is checked apart from the message so that the rows need
    // not repeat it.
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("dyxq: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  }
  // Nothing above made a job.
  EXPECT_EQ(JsonOf({"list", "--all", "--json"})["jobs"].items.size(), 0u);
}

TEST_F(ToolsDyxq, MoveToABadQueueChangesNothing) {
  Init();
  const int job = Submit({File("a.ps", "a")});
  const Result r = Dyxq({"move", std::to_string(job), "9"});
  EXPECT_EQ(r.status, 2);
  // The error calls the argument QUEUE because it was given by position; the same mistake in an
  // option is reported "for --queue". The status 2 means the number was refused before the job was
  // touched, and the queue's list confirms it.
  EXPECT_EQ(Lines(r.err), std::vector<std::string>{"dyxq: bad queue 9 for QUEUE (queues are 0..7)"});
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{job}));
}

}  // namespace
