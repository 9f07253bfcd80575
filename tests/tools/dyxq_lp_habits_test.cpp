// dyxq as people used to lp, lpr and lpq type it: short options, a job from
// standard input, and output whose every line says what it shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dyxq_fixture.h"

namespace fs = std::filesystem;

namespace {

using dyxtest::HasLine;
using dyxtest::Json;
using dyxtest::Lines;
using dyxtest::ReadFile;
using dyxtest::Result;
using dyxtest::ToolsDyxq;

class ToolsDyxqLpHabits : public ToolsDyxq {
 protected:
  // dyxq on the test's root with standard input read from a file, and
  // $TMPDIR a folder of the test.
  Result DyxqWithInput(const std::string &input, const std::vector<std::string> &args) {
    const std::string in = File("input.bin", input);
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" < \"$DYXQ_INPUT\"", DYXQ_PATH,
                                      "--root", root_};
    shell.insert(shell.end(), args.begin(), args.end());
    fs::create_directories(TmpDir());
    return Spawn("/bin/sh", shell, {{"DYXQ_INPUT", in}, {"TMPDIR", TmpDir()}});
  }
  std::string TmpDir() const { return (dir_ / "tmpdir").string(); }

  // What dyxq left in the folders where standard input's data is kept.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const std::string &folder : {root_ + "/scsi0/tmp", TmpDir()}) {
      std::error_code ec;
      for (const auto &e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind("dyxq-", 0) == 0) found.push_back(e.path());
    }
    return found;
  }

  int JobOf(const Result &r) {
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> words = dyxtest::Words(r.out);
    return words.size() > 1 && words[0] == "job" ? std::stoi(words[1]) : -1;
  }
};

// "-" or no file at all is standard input, spooled as the job's data through
// a file that is gone when the command ends.
TEST_F(ToolsDyxqLpHabits, SubmitReadsStandardInput) {
  Init();
  std::string bytes(200000, '\0');  // more than one read, every byte value
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 256);
  const std::vector<std::vector<std::string>> forms = {{"submit", "-"}, {"submit"},
                                                       {"submit", "-q", "2"}};
  for (const auto &args : forms) {
    SCOPED_TRACE(args.size());
    const int job = JobOf(DyxqWithInput(bytes, args));
    ASSERT_GE(job, 0);
    EXPECT_EQ(ReadFile(SpoolFile(job, 0)), bytes);
    const Json show = JsonOf({"show", std::to_string(job), "--json"});
    EXPECT_EQ(show["file_count"].number, 1);
    EXPECT_EQ(show["title"].text, "stdin") << "named after standard input, not a temporary file";
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  // With files around it, standard input takes its place among them.
  const int mixed = JobOf(DyxqWithInput("middle", {"submit", File("a.ps", "first"), "-",
                                                   File("c.ps", "last")}));
  ASSERT_GE(mixed, 0);
  EXPECT_EQ(ReadFile(SpoolFile(mixed, 1)), "middle");
  EXPECT_EQ(ReadFile(SpoolFile(mixed, 2)), "last");
  EXPECT_EQ(JsonOf({"show", std::to_string(mixed), "--json"})["title"].text, "a.ps");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Data from standard input is pre-parsed as a file's is; a failed submit
// leaves neither a job nor the data behind.
TEST_F(ToolsDyxqLpHabits, StandardInputIsPreparsedAndAFailureLeavesNothing) {
  Init();
  const int job = JobOf(DyxqWithInput("%!PS-Adobe-3.0\n%%Title: (Piped report)\n%%For: dave\n"
                                      "%%EndComments\nshowpage\n",
                                      {"submit"}));
  ASSERT_GE(job, 0);
  const Result show = Dyxq({"show", std::to_string(job)});
  EXPECT_TRUE(HasLine(show.out, {"title", "Piped", "report"})) << show.out;
  EXPECT_TRUE(HasLine(show.out, {"submitted", "by", "dave"})) << show.out;

  const Result failed = DyxqWithInput("x", {"submit", "-", (dir_ / "missing.ps").string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(Lines(failed.err).size(), 1u) << failed.err;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{job}));
}

// -q, -n and -t are --queue, --name and --title, with the value after them
// or glued on; the operator's title outranks the one in the data.
TEST_F(ToolsDyxqLpHabits, ShortOptionsAreTheLongOnes) {
  Init();
  const std::string data = File("r.ps", "%!PS-Adobe-3.0\n%%Title: (From the data)\n%%EndComments\n");
  const int job = Submit({data, "-q", "2", "-n", "dave", "-t", "Weekly report"});
  ASSERT_GE(job, 0);
  Json show = JsonOf({"show", std::to_string(job), "--json"});
  EXPECT_EQ(show["queue"].number, 2);
  EXPECT_EQ(show["name"].text, "dave");
  EXPECT_EQ(show["title"].text, "Weekly report");
  EXPECT_EQ(show["document"].text, "Weekly report");

  const int glued = Submit({data, "-q2", "--title=Other"});
  show = JsonOf({"show", std::to_string(glued), "--json"});
  EXPECT_EQ(show["queue"].number, 2);
  EXPECT_EQ(show["title"].text, "Other");
  const int plain = Submit({data});
  EXPECT_EQ(JsonOf({"show", std::to_string(plain), "--json"})["title"].text, "From the data");

  EXPECT_EQ(QueueJobs(2), (std::vector<int64_t>{job, glued}));
  const Json two = JsonOf({"list", "-q", "2", "--json"});
  ASSERT_EQ(two["queues"].items.size(), 1u);
  EXPECT_EQ(two["queues"][0]["queue"].number, 2);

  const Result help = Dyxq({"submit", "-h"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: dyxq submit [FILE...]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("\n  -t, --title TEXT  "), std::string::npos) << help.out;
}

// Every label of show stands apart from its value, the longest one too.
TEST_F(ToolsDyxqLpHabits, ShowKeepsEveryLabelApartFromItsValue) {
  Init();
  const int job = Submit({File("p.ps", "%!PS-Adobe-3.0\n%%For: dave\n%%EndComments\n")});
  const Result show = Dyxq({"show", std::to_string(job)});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("\n  submitted by dave\n"), std::string::npos) << show.out;
  // The other values keep their column.
  EXPECT_NE(show.out.find("\n  owner       dave\n"), std::string::npos) << show.out;
}

}  // namespace
