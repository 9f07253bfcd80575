// dyxq, run as the operator runs it: the real binary on a spool root of each
// test's own, with its output, error line and exit status checked.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"

#ifndef DYXQ_PATH
#error "DYXQ_PATH must name the dyxq binary"
#endif

extern char **environ;

namespace fs = std::filesystem;
using dyxtest::Json;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The blank-separated words of a line.
std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// True when some line of the text consists of exactly these words.
bool HasLine(const std::string &text, const std::vector<std::string> &words) {
  for (const std::string &line : Lines(text))
    if (Words(line) == words) return true;
  return false;
}

// The word that follows `marker` in the text; empty when the marker is missing.
std::string WordAfter(const std::string &text, const std::string &marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return {};
  std::istringstream in(text.substr(at + marker.size()));
  std::string word;
  in >> word;
  return word;
}

class ToolsDyxq : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dyxqtest.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    root_ = (dir_ / "root").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs dyxq with the arguments. The environment is the test's own without
  // DYX_ROOT, plus `env` (an empty value unsets the variable).
  Result Run(const std::vector<std::string> &args,
             const std::map<std::string, std::string> &env = {}) {
    std::map<std::string, std::string> vars = env;
    vars.emplace("DYX_ROOT", "");
    std::vector<std::string> envText;
    for (char **e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!vars.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
    }
    for (const auto &[k, v] : vars)
      if (!v.empty()) envText.push_back(k + "=" + v);

    std::vector<std::string> argText = {DYXQ_PATH};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (std::string &a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outPath = (dir_ / "stdout").string(), errPath = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result r;
    const int rc = posix_spawn(&pid, DYXQ_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << DYXQ_PATH;
    if (rc != 0) return r;
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus)) << "dyxq did not exit normally";
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
  }

  // Runs dyxq on the test's root.
  Result Dyxq(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root_});
    return Run(args);
  }

  void Init() {
    const Result r = Dyxq({"init"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // A host file of the test (outside the root) holding the bytes.
  std::string File(const std::string &name, const std::string &bytes) {
    const fs::path path = dir_ / "files" / name;
    WriteFile(path, bytes);
    return path.string();
  }

  // Submits and returns the job number that dyxq reports.
  int Submit(std::vector<std::string> args) {
    args.insert(args.begin(), "submit");
    const Result r = Dyxq(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> words = Words(r.out);
    const bool reported = words.size() > 2 && words[0] == "job" && words[2] == "queued" &&
                          words[1].find_first_not_of("0123456789") == std::string::npos;
    EXPECT_TRUE(reported) << r.out;
    return reported ? std::stoi(words[1]) : -1;
  }

  Json JsonOf(const std::vector<std::string> &args) {
    const Result r = Dyxq(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::optional<Json> doc = dyxtest::ParseJson(r.out);
    EXPECT_TRUE(doc.has_value()) << "not JSON:\n" << r.out;
    return doc.value_or(Json{});
  }

  // The job numbers of a queue, head first, from `list --json`.
  std::vector<int64_t> QueueJobs(int queue) {
    const Json doc = JsonOf({"list", "--queue", std::to_string(queue), "--json"});
    std::vector<int64_t> jobs;
    if (!doc.Has("queues") || doc["queues"].items.size() != 1) {
      ADD_FAILURE() << "expected one queue";
      return jobs;
    }
    for (const Json &j : doc["queues"][0]["jobs"].items) jobs.push_back(j["job"].number);
    return jobs;
  }

  // The host file of sub-file `index` of a job from source 3 (letter N).
  std::string SpoolFile(int job, int index, const char *ext = "SPL", char source = 'N') {
    char name[64];
    std::snprintf(name, sizeof name, "/scsi0/spool/lpq/%05d/%04d%03d%cQ.%s", job / 100, job, index,
                  source, ext);
    return root_ + name;
  }

  fs::path dir_;
  std::string root_;
};

TEST_F(ToolsDyxq, InitLaysOutARootOnceAndForceWritesItAgain) {
  const Result first = Dyxq({"init"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  const std::string dictFile = root_ + "/scsi0/dev0/dicts/KW9_SYSTEM.dict";
  const std::string dict = ReadFile(dictFile);
  for (const char *line : {"DYXREC\t/scsi0/spool/dyxrec.dat\n", "DYXQSTAT\tNO\n", "DYXPASSWD\tNO\n",
                           "ENABLEQUEUES\tYES\n", "MAXPRINTED\t10\n", "1PSQUEUEDIR\t/scsi0/spool/queues/q1\n",
                           "3QUEUETYPE\thold\n", "4QUEUETYPE\tprinted\n", "7QUEUETYPE\tarchive\n"}) {
    EXPECT_NE(dict.find(line), std::string::npos) << "missing " << line;
  }
  EXPECT_TRUE(fs::is_directory(root_ + "/scsi0/tmp"));
  EXPECT_TRUE(fs::is_directory(root_ + "/scsi0/spool/queues/q5"));
  // The summary shows the queues as the library configured them.
  for (const char *type : {"direct", "hold", "printed", "invisible", "error", "archive"})
    EXPECT_NE(first.out.find(type), std::string::npos) << type;

  // An extra key stands for an operator's change: a second init keeps it.
  WriteFile(dictFile, dict + "OPERATORKEY\tkept\n");
  const Result again = Dyxq({"init"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("already initialised"), std::string::npos) << again.out;
  EXPECT_EQ(ReadFile(dictFile), dict + "OPERATORKEY\tkept\n");

  const Result forced = Dyxq({"init", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadFile(dictFile), dict);
}

TEST_F(ToolsDyxq, RootComesFromTheEnvironmentWhenNotGiven) {
  const std::string envRoot = (dir_ / "envroot").string();
  ASSERT_EQ(Run({"init"}, {{"DYX_ROOT", envRoot}}).status, 0);
  EXPECT_TRUE(fs::exists(envRoot + "/scsi0/dev0/dicts/KW9_SYSTEM.dict"));

  const std::string data = (dir_ / "data").string();
  ASSERT_EQ(Run({"init"}, {{"XDG_DATA_HOME", data}}).status, 0);
  EXPECT_TRUE(fs::exists(data + "/dyxq/scsi0/dev0/dicts/KW9_SYSTEM.dict"));

  const std::string home = (dir_ / "home").string();
  ASSERT_EQ(Run({"init"}, {{"HOME", home}, {"XDG_DATA_HOME", ""}}).status, 0);
  EXPECT_TRUE(fs::exists(home + "/.local/share/dyxq/scsi0/dev0/dicts/KW9_SYSTEM.dict"));

  // --root wins over DYX_ROOT, wherever it stands.
  const Result r = Run({"list", "--root", envRoot}, {{"DYX_ROOT", root_}});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ToolsDyxq, SubmitSpoolsEachFileAsASubFileOfOneJob) {
  Init();
  std::string a(100000, '\0');  // more than one copy chunk, every byte value
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 7 % 256);
  const std::string b = "%!PS\nshowpage\n";
  const int job = Submit({File("a.ps", a), File("b.ps", b)});
  ASSERT_GE(job, 0);

  EXPECT_EQ(ReadFile(SpoolFile(job, 0)), a);
  EXPECT_EQ(ReadFile(SpoolFile(job, 1)), b);
  EXPECT_FALSE(fs::exists(SpoolFile(job, 0, "TMP")));
  EXPECT_FALSE(fs::exists(SpoolFile(job, 2)));

  const Json show = JsonOf({"show", std::to_string(job), "--json"});
  EXPECT_EQ(show["state"].text, "Queued");
  EXPECT_EQ(show["queue"].number, 1);
  EXPECT_EQ(show["file_count"].number, 2);
  EXPECT_EQ(show["size"].number, static_cast<int64_t>(a.size() + b.size()));
  EXPECT_EQ(show["name"].text, "a.ps");
  EXPECT_EQ(show["document"].text, "a.ps");
  EXPECT_EQ(show["source"].number, 3);
  EXPECT_EQ(root_ + show["sub_file_0"].text, SpoolFile(job, 0));
}

TEST_F(ToolsDyxq, SubmitTakesQueueSourceAndName) {
  Init();
  const int job = Submit({File("r.ps", "data"), "--queue", "2", "--source", "1", "--name",
                          "weekly report"});
  ASSERT_GE(job, 0);
  EXPECT_EQ(ReadFile(SpoolFile(job, 0, "SPL", 'C')), "data");
  const Json show = JsonOf({"show", std::to_string(job), "--json"});
  EXPECT_EQ(show["queue"].number, 2);
  EXPECT_EQ(show["source"].number, 1);
  EXPECT_EQ(show["name"].text, "weekly report");
  EXPECT_EQ(show["document"].text, "r.ps");

  // The name field holds 31 characters.
  const int cut = Submit({File("s.ps", "x"), "--name", std::string(40, 'n')});
  EXPECT_EQ(JsonOf({"show", std::to_string(cut), "--json"})["name"].text, std::string(31, 'n'));
}

TEST_F(ToolsDyxq, FailedSubmitLeavesNoJobBehind) {
  Init();
  const Result r = Dyxq({"submit", File("good.ps", "x"), (dir_ / "missing.ps").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.ps"), std::string::npos) << r.err;
  EXPECT_TRUE(QueueJobs(1).empty());
  EXPECT_FALSE(fs::exists(root_ + "/scsi0/spool/lpq/00000/0000000NQ.SPL"));
}

TEST_F(ToolsDyxq, ListShowsEachQueueLikeLpq) {
  Init();
  const int first = Submit({File("a.ps", "12345")});
  const int second = Submit({File("b.ps", "123"), "--name", "second job"});
  const Result r = Dyxq({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("queue 1 (normal): 2 entries"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("queue 2 (normal): no entries"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("queue 4 (printed): no entries"), std::string::npos) << r.out;
  // Queue, rank, job, state, size, name.
  EXPECT_TRUE(HasLine(r.out, {"1", "1", std::to_string(first), "Queued", "5", "a.ps"})) << r.out;
  EXPECT_TRUE(HasLine(r.out, {"1", "2", std::to_string(second), "Queued", "3", "second", "job"}))
      << r.out;
}

TEST_F(ToolsDyxq, ListJsonCarriesEveryQueueAndEscapesNames) {
  Init();
  const std::string tricky = "q\"uo\\te\ttab";
  const std::string latin1 = "caf\xe9";  // a record text that is not UTF-8
  const int a = Submit({File("a.ps", "1"), "--name", tricky});
  const int b = Submit({File("b.ps", "22"), "--name", latin1});
  const Json doc = JsonOf({"list", "--json"});
  EXPECT_EQ(doc["root"].text, root_);
  ASSERT_EQ(doc["queues"].items.size(), 8u);
  EXPECT_EQ(doc["queues"][0]["type"].text, "direct");
  EXPECT_EQ(doc["queues"][4]["type"].text, "printed");
  const Json &q1 = doc["queues"][1];
  EXPECT_EQ(q1["queue"].number, 1);
  ASSERT_EQ(q1["jobs"].items.size(), 2u);
  EXPECT_EQ(q1["jobs"][0]["job"].number, a);
  EXPECT_EQ(q1["jobs"][0]["position"].number, 1);
  EXPECT_EQ(q1["jobs"][0]["name"].text, tricky);
  EXPECT_EQ(q1["jobs"][0]["size"].number, 1);
  EXPECT_EQ(q1["jobs"][1]["job"].number, b);
  EXPECT_EQ(q1["jobs"][1]["position"].number, 2);
  EXPECT_EQ(q1["jobs"][1]["name"].text, "caf\xc3\xa9");
  EXPECT_EQ(q1["jobs"][1]["state"].text, "Queued");
  EXPECT_TRUE(doc["queues"][2]["jobs"].items.empty());

  const Json one = JsonOf({"list", "--queue", "1", "--json"});
  ASSERT_EQ(one["queues"].items.size(), 1u);
  EXPECT_EQ(one["queues"][0]["queue"].number, 1);
}

TEST_F(ToolsDyxq, ShowGivesTheJobsMainFields) {
  Init();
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
  EXPECT_NE(r.out.find(SpoolFile(job, 0).substr(root_.size())), std::string::npos) << r.out;

  const Json show = JsonOf({"show", std::to_string(job), "--json"});
  EXPECT_EQ(show["job"].number, job);
  EXPECT_EQ(show["rank"].number, 2);
  EXPECT_EQ(show["state_code"].number, 2);
  EXPECT_EQ(show["real_job"].type, Json::Type::Null);
  EXPECT_EQ(show["pointers"].number, 0);
  EXPECT_EQ(show["attributes"].text, "0x00000000");
}

TEST_F(ToolsDyxq, MoveAppendsOrPlacesAtAPosition) {
  Init();
  const int a = Submit({File("a.ps", "a")});
  const int b = Submit({File("b.ps", "b")});
  const int c = Submit({File("c.ps", "c")});
  ASSERT_EQ(QueueJobs(1), (std::vector<int64_t>{a, b, c}));

  Result r = Dyxq({"move", std::to_string(c), "1", "--pos", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{c, a, b}));

  r = Dyxq({"move", std::to_string(a), "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("queue 2 (normal), rank 1"), std::string::npos) << r.out;
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{c, b}));
  EXPECT_EQ(QueueJobs(2), (std::vector<int64_t>{a}));

  EXPECT_EQ(Dyxq({"move", std::to_string(b), "2"}).status, 0);
  EXPECT_EQ(Dyxq({"move", std::to_string(c), "2", "--pos", "1"}).status, 0);
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{}));
  EXPECT_EQ(QueueJobs(2), (std::vector<int64_t>{a, c, b}));
  EXPECT_EQ(JsonOf({"show", std::to_string(c), "--json"})["queue"].number, 2);
}

TEST_F(ToolsDyxq, RmDestroysJobsWithTheirFiles) {
  Init();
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
  EXPECT_NE(r.out.find("2 jobs removed"), std::string::npos) << r.out;
  EXPECT_TRUE(QueueJobs(1).empty());
  EXPECT_EQ(QueueJobs(2), (std::vector<int64_t>{c}));
  EXPECT_FALSE(fs::exists(SpoolFile(a, 0)));
  EXPECT_FALSE(fs::exists(SpoolFile(b, 0)));
  EXPECT_TRUE(fs::exists(SpoolFile(c, 0)));

  r = Dyxq({"clear"});
  EXPECT_EQ(r.status, 0) << r.err;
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
        "shut down the library"}) {
    EXPECT_NE(r.out.find(step), std::string::npos) << "no step \"" << step << "\" in\n" << r.out;
  }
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
  fs::remove_all(keptRoot, ec);
}

TEST_F(ToolsDyxq, HelpAndNoArguments) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: dyxq", 0), 0u) << help.out;
  for (const char *command : {"init", "submit", "list", "show", "move", "rm", "clear", "demo"})
    EXPECT_NE(help.out.find(std::string("  ") + command), std::string::npos) << command;

  const Result none = Run({});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("usage: dyxq"), std::string::npos);
}

// One bad input per command: the exit status and the one line on stderr.
TEST_F(ToolsDyxq, BadInputsGiveOneErrorLine) {
  Init();
  const std::string bare = (dir_ / "bare").string();  // never initialised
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
      {{"submit"}, true, 2, "missing argument FILE"},
      {{"submit", (dir_ / "missing.ps").string()}, true, 1, "cannot read " + (dir_ / "missing.ps").string()},
      {{"submit", "--queue", "9", "/dev/null"}, true, 1, "queue 9 not valid"},
      {{"submit", "--queue"}, true, 2, "missing argument for --queue"},
      {{"list", "--queue", "8"}, true, 1, "queue 8 not valid"},
      {{"list", "--queue", "x"}, true, 2, "bad number \"x\""},
      {{"show"}, true, 2, "missing argument JOB"},
      {{"show", "42"}, true, 1, "no such job 42"},
      {{"show", "12x"}, true, 2, "bad number \"12x\""},
      {{"show", "99999999999"}, true, 2, "bad number \"99999999999\""},
      {{"show", "10000"}, true, 1, "no such job 10000"},
      {{"move", "0"}, true, 2, "missing argument QUEUE"},
      {{"move", "42", "1"}, true, 1, "no such job 42"},
      {{"move", "0", "1", "--pos", "-1"}, true, 2, "position -1 out of range"},
      {{"move", "0", "1", "--pos", "one"}, true, 2, "bad number \"one\""},
      {{"rm"}, true, 2, "missing argument JOB"},
      {{"rm", "42"}, true, 1, "no such job 42"},
      {{"rm", "4 2"}, true, 2, "bad number \"4 2\""},
      {{"clear", "--queue", "-1"}, true, 1, "queue -1 not valid"},
      {{"demo", "--now"}, true, 2, "unknown option --now"},
  };
  for (const auto &c : cases) {
    std::string label;
    for (const std::string &a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args = {"--root", c.initialised ? root_ : bare};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, c.status);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("dyxq: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  }
}

TEST_F(ToolsDyxq, MoveToABadQueueChangesNothing) {
  Init();
  const int job = Submit({File("a.ps", "a")});
  const Result r = Dyxq({"move", std::to_string(job), "9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.err), std::vector<std::string>{"dyxq: queue 9 not valid"});
  EXPECT_EQ(QueueJobs(1), (std::vector<int64_t>{job}));
}

}  // namespace
