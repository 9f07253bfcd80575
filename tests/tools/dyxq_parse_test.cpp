// dyxq and the pre-parser: submit names jobs from their data, show prints the
// page count and the pre-parse dictionary, parse reports what a file holds,
// and the demo pre-parses a job of each language.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json_reader.h"

#ifndef DYXQ_PATH
#error "DYXQ_PATH must name the dyxq binary"
#endif

namespace fs = std::filesystem;
using dyxtest::Json;

namespace {

// Wraps a string in single quotes so that the shell takes it as one literal word. A quote inside
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// string becomes '', which still counts as an argument.
std::string Quote(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the dyxq binary through the shell on a root inside a fresh temporary folder, so no test
// sees another's jobs. SetUp creates and initialises the root, the helpers write input files
// beside it and read back exit status and stdout, and TearDown deletes the whole folder.
class DyxqParse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dyxqparse.XXXXXX").string();
    // mkdtemp replaces the X's in place, which is why it gets the string's own buffer; afterwards
    // pattern holds the real path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The other commands work on the root that init sets up. A fatal failure in SetUp also keeps
    // the test body from running.
    ASSERT_EQ(Dyxq({"init"}).status, 0);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of
    // TearDown.
    fs::remove_all(dir_, ec);
  }

  struct Result {
    // Stays -1 when the command could not be started or did not exit normally, so it cannot be
    // mistaken for an exit code of dyxq.
    int status = -1;
    std::string out;
  };
  Result Dyxq(const std::vector<std::string> &args) {
    // DYX_ROOT is dropped from the environment so that a value set by whoever runs the tests
    // cannot play a part; the root comes from --root alone.
    std::string command =
        "env -u DYX_ROOT " + Quote(DYXQ_PATH) + " --root " + Quote((dir_ / "root").string());
    for (const auto &a : args) command += " " + Quote(a);
    Result r;
    // stderr is discarded here. A test that checks error text has to build its own command, as the
    // one for bad PPDs does.
    FILE *p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return r;
    char buffer[4096];
    // Reads until end of file before pclose, so dyxq is not cut off while still writing. Appending
    // by length keeps NUL bytes.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
    const int status = pclose(p);
    // pclose returns a wait status, not an exit code, so it has to be decoded first.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  Json JsonOf(const std::vector<std::string> &args) {
    const Result r = Dyxq(args);
    // These are EXPECTs because ASSERT cannot be used in a function that returns a value. Output
    // that does not parse is recorded as a failure and a default Json is returned.
    EXPECT_EQ(r.status, 0) << r.out;
    const auto doc = dyxtest::ParseJson(r.out);
    EXPECT_TRUE(doc.has_value()) << r.out;
    return doc.value_or(Json{});
  }
  std::string File(const std::string &name, const std::string &bytes) {
    const fs::path path = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before a command opens the path. Reusing a name replaces the earlier file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  int Submit(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"submit"};
    all.insert(all.end(), args.begin(), args.end());
    const Result r = Dyxq(all);
    EXPECT_EQ(r.status, 0);
    // Remains -1 if the output does not begin with "job" and a number.
    int job = -1;
    EXPECT_EQ(std::sscanf(r.out.c_str(), "job %d queued", &job), 1) << r.out;
    return job;
  }

  fs::path dir_;
};

// The tests find these comments again under other names: For as the job's name, Title as its
// document, Pages as *OrigPageCount and VORCustom1 as *Notes1.
const std::string kPostScript =
    "%!PS-Adobe-3.0\n%%Title: (Quarterly Report)\n%%For: anna\n%%Pages: 4\n"
    "%%VORCustom1: (north)\n%%EndComments\n";
// There is no page count in this data, so show reports -1 pages for it. COPIES turns up in the
// pre-parse dictionary as numcopies.
const std::string kPjl =
    "\x1b%-12345X@PJL JOB NAME=\"Invoice\"\r\n@PJL SET USERNAME=\"bert\"\r\n@PJL SET COPIES=2\r\n";
// A PDF's xref table holds the byte offset of each object, so offsets are noted while the text is
// built. The header is 9 bytes and object 1 is 34, which puts the objects at 9, 43 and 73. Editing
// a body shifts the later ones by itself.
const std::string kPdf = [] {
  std::string out = "%PDF-1.4\n";
  const size_t catalog = out.size();
  out += "1 0 obj\n<<\n/Pages 2 0 R\n>>\nendobj\n";
  const size_t pages = out.size();
  out += "2 0 obj\n<<\n/Count 7\n>>\nendobj\n";
  const size_t info = out.size();
  out += "3 0 obj\n<<\n/Title (Brochure)\n/Author (Cleo)\n>>\nendobj\n";
  const size_t xref = out.size();
  // An xref entry is exactly 20 bytes, including the space before its newline. Three of them and
  // the terminating NUL take 61 bytes of the buffer.
  char entries[128];
  std::snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n%010zu 00000 n \n",
                catalog, pages, info);
  return out + "xref\n0 4\n0000000000 65535 f \n" + entries +
         "trailer\n<<\n/Root 1 0 R\n/Info 3 0 R\n>>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
}();

TEST_F(DyxqParse, SubmitNamesJobsFromTheirData) {
  // data points at the constants above, which outlive the test. The name comes from For, USERNAME
  // or Author, and the document from Title, JOB NAME or Title, depending on the language.
  struct Case {
    const std::string *data;
    const char *file, *name, *document;
    int64_t pages;
  } cases[] = {
      {&kPostScript, "report.ps", "anna", "Quarterly Report", 4},
      {&kPjl, "invoice.prn", "bert", "Invoice", -1},
      {&kPdf, "brochure.pdf", "Cleo", "Brochure", 7},
  };
  for (const auto &c : cases) {
    const int job = Submit({File(c.file, *c.data)});
    const Json show = JsonOf({"show", std::to_string(job), "--json"});
    EXPECT_EQ(show["name"].text, c.name) << c.file;
    EXPECT_EQ(show["document"].text, c.document) << c.file;
    EXPECT_EQ(show["pages"].number, c.pages) << c.file;  // -1: not known
  }
}

TEST_F(DyxqParse, ShowPrintsThePreparseDictionary) {
  const int ps = Submit({File("report.ps", kPostScript)});
  const Json show = JsonOf({"show", std::to_string(ps), "--json"});
  EXPECT_EQ(show["preparse"]["*OrigPageCount"].text, "4");
  EXPECT_EQ(show["preparse"]["*Notes1"].text, "north");
  const int pjl = Submit({File("invoice.prn", kPjl)});
  EXPECT_EQ(JsonOf({"show", std::to_string(pjl), "--json"})["preparse"]["numcopies"].text, "2");
  const Result text = Dyxq({"show", std::to_string(ps)});
  EXPECT_NE(text.out.find("*Notes1 = north"), std::string::npos) << text.out;
  // The run of spaces is part of the check: it fixes the column in which show puts its values.
  EXPECT_NE(text.out.find("pages       4"), std::string::npos) << text.out;
}

TEST_F(DyxqParse, NoParseAndTheOperatorsNameWin) {
  // With --no-parse the job falls back to the file's name for both name and document, although the
  // data carries better ones.
  const int plain = Submit({File("report.ps", kPostScript), "--no-parse"});
  Json show = JsonOf({"show", std::to_string(plain), "--json"});
  EXPECT_EQ(show["name"].text, "report.ps");
  EXPECT_EQ(show["document"].text, "report.ps");
  EXPECT_TRUE(show["preparse"].members.empty());
  // --name overrides just the name; the document title still comes from the data.
  const int named = Submit({File("report.ps", kPostScript), "--name", "Mine"});
  show = JsonOf({"show", std::to_string(named), "--json"});
  EXPECT_EQ(show["name"].text, "Mine");
  EXPECT_EQ(show["document"].text, "Quarterly Report");
}

TEST_F(DyxqParse, ParseReportsTheItemsOfAFileWithoutSpoolingIt) {
  Json doc = JsonOf({"parse", File("report.ps", kPostScript), "--json"});
  EXPECT_EQ(doc["language"].text, "PostScript");
  std::vector<std::string> seen;
  for (const Json &item : doc["items"].items)
    seen.push_back(item["name"].text + "=" + item["value"].text);
  // The order is checked too, and it is not that of the data: the title stands first in the file
  // but is reported fourth. The one For line yields both submitter and owner.
  EXPECT_EQ(seen, (std::vector<std::string>{"submitter=anna", "page count=4", "custom 1=north",
                                            "title=Quarterly Report", "owner=anna"}));
  doc = JsonOf({"parse", File("brochure.pdf", kPdf), "--json"});
  EXPECT_EQ(doc["language"].text, "PDF");
  // Without this the PostScript items would still be at the front of the PDF list.
  seen.clear();
  for (const Json &item : doc["items"].items)
    seen.push_back(item["name"].text + "=" + item["value"].text);
  EXPECT_EQ(seen, (std::vector<std::string>{"owner=Cleo", "title=Brochure", "page count=7"}));
  doc = JsonOf({"parse", File("invoice.prn", kPjl), "--json"});
  EXPECT_EQ(doc["language"].text, "PJL");
  EXPECT_EQ(doc["items"].items.size(), 2u);
  // This file is not created, so parse has to fail with exit status 1.
  const Result none = Dyxq({"parse", (dir_ / "missing").string()});
  EXPECT_EQ(none.status, 1);
}

// A one-page A4 PDF with a real page tree, and a PostScript job with a feature.
std::string A4Pdf() {
  std::string out = "%PDF-1.4\n";
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"};
  std::string entries;
  // The offset is taken before the object is appended, so it points at the object's first byte.
  // Entries follow the order of bodies, which makes bodies[i] object i + 1; the references inside
  // the bodies rely on that.
  for (size_t i = 0; i < bodies.size(); ++i) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", out.size());
    entries += entry;
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  // Taken once all objects are in, so it is the offset of the word xref that startxref has to
  // give. The table's "0 4" counts the free entry 0 and the three objects, so a further body means
  // changing that and /Size.
  const size_t xref = out.size();
  return out + "xref\n0 4\n0000000000 65535 f \n" + entries +
         "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}
// The feature comment splits at its space: *Duplex becomes the key and DuplexNoTumble the value
// that parse and show report.
const std::string kFeatures =
    "%!PS-Adobe-3.0\n%%EndComments\n[{\n%%BeginFeature: *Duplex DuplexNoTumble\n"
    "%%EndFeature\n} stopped cleartomark\nshowpage\n";
// The A4 line matches the 595 by 842 MediaBox of A4Pdf, while Letter is there as a size that must
// not be picked. In "A4/A4" the part before the slash is the option keyword.
const std::string kA4Ppd =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"T.PPD\"\n"
    "*Manufacturer: \"T\"\n*Product: \"(T)\"\n*ModelName: \"T\"\n*NickName: \"T\"\n"
    "*ShortNickName: \"T\"\n*PSVersion: \"(3010.000) 0\"\n"
    "*PaperDimension Letter: \"612 792\"\n*PaperDimension A4/A4: \"595 842\"\n";

TEST_F(DyxqParse, ParseShowsFeaturesAndThePaperByAPpd) {
  Json doc = JsonOf({"parse", File("features.ps", kFeatures), "--json"});
  EXPECT_EQ(doc["features"]["*Duplex"].text, "DuplexNoTumble");
  const std::string pdf = File("a4.pdf", A4Pdf());
  // The same PDF is parsed without and then with a PPD. Without one there is no table to name the
  // size, so it is reported as Custom with its dimensions; with one, 595 by 842 becomes A4.
  doc = JsonOf({"parse", pdf, "--json"});
  EXPECT_EQ(doc["paper"].text, "Custom 595.000000 842.000000");
  doc = JsonOf({"parse", pdf, "--ppd", File("t.ppd", kA4Ppd), "--json"});
  EXPECT_EQ(doc["paper"].text, "A4");
  EXPECT_EQ(doc["features"]["*OrigPageCount"].text, "1");
  const Result text = Dyxq({"parse", pdf, "--ppd", File("t.ppd", kA4Ppd)});
  EXPECT_NE(text.out.find("paper           A4"), std::string::npos) << text.out;
  // Nothing of the parse stays in the root.
  EXPECT_TRUE(JsonOf({"list", "--all", "--json"})["jobs"].items.empty());
}

TEST_F(DyxqParse, ParseReadsGzipCompressedPpdsAndRefusesWhatIsNoPpd) {
  if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "gzip is not installed";
  const std::string pdf = File("a4.pdf", A4Pdf());
  const std::string ppd = File("t.ppd", kA4Ppd);
  // -k keeps the plain file beside the new .gz, and -f overwrites an earlier .gz without asking.
  ASSERT_EQ(std::system(("gzip -k -f " + Quote(ppd)).c_str()), 0);
  Json doc = JsonOf({"parse", pdf, "--ppd", ppd + ".gz", "--json"});
  EXPECT_EQ(doc["paper"].text, "A4") << "Debian installs many PPDs compressed";

  // A file that is no PPD, plain or compressed: one error line, exit 1.
  const std::string notPpd = File("notes.txt", "just some text\nwith two lines\n");
  ASSERT_EQ(std::system(("gzip -k -f " + Quote(notPpd)).c_str()), 0);
  // Four ways of not being a PPD: plain text, the same text compressed, a PostScript job and a
  // path that does not exist.
  for (const std::string &bad :
       {notPpd, notPpd + ".gz", File("report.ps", kPostScript), (dir_ / "missing.ppd").string()}) {
    // The order of the redirections matters: stderr is first sent to the pipe, then stdout alone
    // goes to /dev/null. The other way round, both would be discarded and err would stay empty.
    const std::string command = "env -u DYX_ROOT " + Quote(DYXQ_PATH) + " --root " +
                                Quote((dir_ / "root").string()) + " parse " + Quote(pdf) +
                                " --ppd " + Quote(bad) + " 2>&1 >/dev/null";
    std::string err;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[1024];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) err.append(buffer, n);
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << bad;
    // Counting newlines checks that the error is a single, finished line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Just the last part of the path is looked for, so the message may give the file with or
    // without its folder.
    EXPECT_NE(err.find(fs::path(bad).filename().string()), std::string::npos) << err;
  }
  EXPECT_TRUE(JsonOf({"list", "--all", "--json"})["jobs"].items.empty());
}

TEST_F(DyxqParse, ShowPrintsPaperAndTheJobConfiguration) {
  const int pdf = Submit({File("a4.pdf", A4Pdf())});
  // The configuration file is written by hand where show looks for it, named after the job's
  // number, so the submit has to come first. A tab separates key and value.
  std::ofstream((dir_ / "root").string() + "/scsi0/spool/jobconf/job" + std::to_string(pdf) +
                ".conf")
      << "*Collate\tTrue\n";
  const Json show = JsonOf({"show", std::to_string(pdf), "--json"});
  EXPECT_EQ(show["pages"].number, 1);
  EXPECT_EQ(show["paper"].text, "Custom 595.000000 842.000000");
  EXPECT_EQ(show["jobconf"]["*Collate"].text, "True");
  const int ps = Submit({File("features.ps", kFeatures)});
  // A feature found in the data at submit ends up in the job's pre-parse dictionary, not just in
  // the output of parse.
  EXPECT_EQ(JsonOf({"show", std::to_string(ps), "--json"})["preparse"]["*Duplex"].text,
            "DuplexNoTumble");
  const Result text = Dyxq({"show", std::to_string(pdf)});
  EXPECT_NE(text.out.find("*Collate = True"), std::string::npos) << text.out;
}

TEST_F(DyxqParse, DemoPreparsesAJobOfEachLanguage) {
  const Result r = Dyxq({"demo"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Each piece is searched for on its own, so their order in the demo's output is not checked. The
  // PJL piece has no page count.
  for (const char *line :
       {"PostScript job", "name \"anna\", document \"Quarterly Report\", pages 4", "PJL job",
        "name \"bert\", document \"Invoice 2231\"", "PDF job",
        "name \"Bea Brown\", document \"Demo Brochure\", pages 3", "pre-parse *Duplex = On"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
}

}  // namespace
