// dyxq dup and cat, run as the operator runs them: duplicates by pointer and
// with copies of every sub-file, what show says of pointer jobs and their real
// job, and sub-files written to standard output through a handle.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"

#ifndef DYXQ_PATH
#error "DYXQ_PATH must name the dyxq binary"
#endif

// Each test gets a temporary directory, initialises a spool root inside it and drives the binary
// through one fixture method that spawns it and waits. Jobs are made with submit and dup, whose
// printed numbers feed the later show, cat and rm calls. Results are checked both through those
// commands and by reading spool files on the host. Every run reuses the same two capture files, so
// runs must follow one another; each Result holds its own copy of the text.
extern char **environ;

namespace fs = std::filesystem;
using dyxtest::Json;

namespace {

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Bytes of every value, NUL and line ends among them.
std::string Binary(size_t size, unsigned seed) {
  // The i / 251 term keeps the pattern from repeating every 256 bytes. A block read 65536 bytes
  // off would otherwise look right; here that shift adds 261 or 262 to the term, so the bytes
  // differ. With seed 1, byte 0 is 7 and byte 251 is 121.
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return out;
}

class ToolsDyxqDup : public ::testing::Test {
 protected:
  // A status of -1 means the program did not start or did not exit normally, so it equals no
  // expected exit status.
  struct Result {
    int status = -1;
    std::string out, err;
  };

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dyxqdup.XXXXXX").string();
    // mkdtemp fills in the X characters in place, so pattern holds the real directory name only
    // after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The root is a subdirectory, which keeps captured output and input files out of the spool
    // tree.
    root_ = (dir_ / "root").string();
    // A fatal failure here keeps the test body from running without an initialised root.
    ASSERT_EQ(Dyxq({"init"}).status, 0);
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs dyxq on the test's root, its output and errors in files of their own.
  Result Dyxq(const std::vector<std::string> &args) {
    std::vector<std::string> argText = {DYXQ_PATH, "--root", root_};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers refer into argText, so it must be complete before this loop and stay unchanged
    // until the spawn.
    for (std::string &a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncation removes the previous run's output. Files also let the child write any amount
    // before the parent reads, where a full pipe would block it.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result r;
    const int rc = posix_spawn(&pid, DYXQ_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return r;
    int status = 0;
    // The capture files are read only after the child has ended, when its output is complete.
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }

  std::string File(const std::string &name, const std::string &bytes) {
    const fs::path path = dir_ / "files" / name;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before dyxq opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // The job number in the first line's second word ("job N ...").
  static int JobOf(const Result &r) {
    std::istringstream in(r.out);
    std::string word;
    // Stays -1 when the output is empty or ends after its first word.
    int job = -1;
    in >> word >> job;
    EXPECT_EQ(word, "job") << r.out << r.err;
    return job;
  }
  int Submit(const std::vector<std::string> &files) {
    std::vector<std::string> args = {"submit"};
    args.insert(args.end(), files.begin(), files.end());
    const Result r = Dyxq(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return JobOf(r);
  }
  int Dup(std::vector<std::string> args) {
    args.insert(args.begin(), "dup");
    const Result r = Dyxq(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return JobOf(r);
  }
  Json Show(int job) {
    const Result r = Dyxq({"show", std::to_string(job), "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Output that does not parse becomes a default Json, leaving the caller's field checks to fail
    // instead of an exception ending the test.
    return dyxtest::ParseJson(r.out).value_or(Json{});
  }
  std::string Cat(int job, int index) {
    const Result r = Dyxq({"cat", std::to_string(job), std::to_string(index)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  std::string SpoolFile(int job, int index) const {
    char name[64];
    // Jobs are grouped by hundreds: job 123, index 4 gives directory 00001 and file 0123004NQ.SPL.
    std::snprintf(name, sizeof name, "/scsi0/spool/lpq/%05d/%04d%03dNQ.SPL", job / 100, job, index);
    return root_ + name;
  }

  fs::path dir_;
  std::string root_;
};

TEST_F(ToolsDyxqDup, PointerDuplicateIsShownWithItsRealJobAndTheRealJobWithItsUsers) {
  const std::string data = Binary(150000, 1);
  const int real = Submit({File("a.ps", data), File("b.ps", "second")});
  const int dup = Dup({std::to_string(real), "--queue", "2"});
  ASSERT_GE(dup, 0);
  EXPECT_EQ(Show(dup)["real_job"].number, real);
  EXPECT_EQ(Show(dup)["queue"].number, 2);
  EXPECT_EQ(Show(real)["pointers"].number, 1);
  const Result text = Dyxq({"show", std::to_string(dup)});
  EXPECT_NE(text.out.find("real job    " + std::to_string(real) + " (prints from its files)"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(Cat(dup, 0), data) << "the real job's bytes";
  EXPECT_EQ(Cat(dup, 1), "second");

  // Destroyed, the real job waits for its last user; then it goes.
  ASSERT_EQ(Dyxq({"rm", std::to_string(real)}).status, 0);
  // The removed job must still be showable, because the duplicate reads its files.
  const Result parked = Dyxq({"show", std::to_string(real)});
  EXPECT_NE(parked.out.find("queue 5 (invisible)"), std::string::npos) << parked.out;
  EXPECT_NE(parked.out.find("destroyed   with its last pointer job"), std::string::npos)
      << parked.out;
  EXPECT_EQ(Cat(dup, 0), data);
  ASSERT_EQ(Dyxq({"rm", std::to_string(dup)}).status, 0);
  // Removing the last pointer job must take the real job's record and its spool file with it.
  EXPECT_EQ(Dyxq({"show", std::to_string(real)}).status, 1);
  EXPECT_FALSE(fs::exists(SpoolFile(real, 0)));
}

TEST_F(ToolsDyxqDup, CopyHasEverySubFileByteForByteAsItsOwn) {
  // The sizes lie above, at and far below 64 KiB, and the differing seeds give each sub-file its
  // own content.
  const std::vector<std::string> data = {Binary(70000, 2), Binary(3, 3), Binary(65536, 4),
                                         Binary(1, 5)};
  std::vector<std::string> files;
  for (size_t i = 0; i < data.size(); ++i) files.push_back(File("f" + std::to_string(i), data[i]));
  const int source = Submit(files);
  const int copy = Dup({std::to_string(source), "--copy"});
  ASSERT_GE(copy, 0);
  const Json shown = Show(copy);
  // A null real_job is what tells a full copy from a pointer duplicate.
  EXPECT_EQ(shown["real_job"].type, Json::Type::Null);
  EXPECT_EQ(shown["file_count"].number, 4);
  EXPECT_EQ(shown["size"].number, 70000 + 3 + 65536 + 1);
  EXPECT_EQ(shown["queue"].number, 1) << "the source's queue";
  for (size_t i = 0; i < data.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadFile(SpoolFile(copy, static_cast<int>(i))), data[i]) << "under its own name";
    EXPECT_EQ(Cat(copy, static_cast<int>(i)), data[i]);
  }
  EXPECT_EQ(Show(source)["pointers"].number, 0);
  // With the source removed, the copy can only be read from files of its own.
  ASSERT_EQ(Dyxq({"rm", std::to_string(source)}).status, 0);
  EXPECT_EQ(Cat(copy, 3), data[3]);
}

TEST_F(ToolsDyxqDup, HelpNamesBothCommands) {
  const Result help = Dyxq({"--help"});
  EXPECT_NE(help.out.find("  dup JOB [--copy] [--queue Q]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  cat JOB [INDEX]"), std::string::npos) << help.out;
}

TEST_F(ToolsDyxqDup, BadInputsGiveOneErrorLineAndMakeNoJob) {
  const int job = Submit({File("a.ps", "a"), File("b.ps", "b")});
  const std::string j = std::to_string(job);
  // Status 2 goes with arguments that are missing, malformed or out of range, status 1 with
  // well-formed ones naming a job or sub-file that does not exist. Only one job has been
  // submitted, so 42 is unknown.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"dup"}, 2, "missing argument JOB"},
      {{"dup", "x"}, 2, "bad number \"x\""},
      {{"dup", "42"}, 1, "no such job 42"},
      {{"dup", j, "--queue", "9"}, 2, "bad queue 9 for --queue (queues are 0..7)"},
      {{"dup", j, "-q", "8"}, 2, "bad queue 8 for --queue"},
      {{"dup", "x", "-q", "1"}, 2, "bad number \"x\" for JOB"},
      {{"dup", j, "--queue"}, 2, "missing argument for --queue"},
      {{"dup", j, "extra"}, 2, "unexpected argument \"extra\""},
      {{"cat"}, 2, "missing argument JOB"},
      {{"cat", "42"}, 1, "no such job 42"},
      {{"cat", j, "5"}, 1, "job " + j + " has no sub-file 5"},
      {{"cat", j, "-1"}, 2, "sub-file index -1 out of range (0..999)"},
      {{"cat", j, "1000"}, 2, "sub-file index 1000 out of range (0..999)"},
      {{"cat", j, "0", "1"}, 2, "unexpected argument \"1\""},
      {{"cat", j, "one"}, 2, "bad number \"one\" for INDEX"},
  };
  for (const auto &c : cases) {
    std::string label;
    for (const std::string &a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    const Result r = Dyxq(c.args);
    EXPECT_EQ(r.status, c.status);
    // The first newline must be the last character. Empty text would pass too, since both sides
    // become npos, but the prefix check below rejects it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.err.rfind("dyxq: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A copy of a job whose data is gone is refused before anything is made.
  fs::remove(SpoolFile(job, 1));
  // Sub-file 0 is still present, so a copy made file by file without checking first would get
  // partway before failing.
  const Result missing = Dyxq({"dup", j, "--copy"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("sub-file 1 of job " + j + " is missing"), std::string::npos)
      << missing.err;
  // The one job left is the one submitted at the top, which shows that no refused command created
  // another.
  const Result list = Dyxq({"list", "--all", "--json"});
  EXPECT_EQ(dyxtest::ParseJson(list.out).value_or(Json{})["jobs"].items.size(), 1u) << list.out;
}

}  // namespace
