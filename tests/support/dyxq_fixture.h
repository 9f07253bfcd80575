// dyxq, run as the operator runs it: the real binary on a spool root of each
// test's own, with its output, error line and exit status at hand.
#pragma once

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

namespace dyxtest {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The blank-separated words of a line.
inline std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// True when some line of the text consists of exactly these words.
inline bool HasLine(const std::string &text, const std::vector<std::string> &words) {
  for (const std::string &line : Lines(text))
    if (Words(line) == words) return true;
  return false;
}

// The word that follows `marker` in the text; empty when the marker is missing.
inline std::string WordAfter(const std::string &text, const std::string &marker) {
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
    return Spawn(DYXQ_PATH, args, env);
  }

  // Runs a program (a path) with the arguments, in the environment Run gives.
 public:
  Result Spawn(const std::string &program, const std::vector<std::string> &args,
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

    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (std::string &a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outPath = (dir_ / "stdout").string(), errPath = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    Result r;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << program;
    if (rc != 0) return r;
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus)) << program << " did not exit normally";
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
  }

 protected:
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

  // A document holding the job's record as a job parked in Limbo: in no
  // queue's list, and kept by the library's start-up as it is.
  std::string LimboDocument(int job) {
    const std::string doc = (dir_ / "limbo-source.xml").string();
    const Result r = Dyxq({"export", std::to_string(job), doc});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = ReadFile(doc);
    const size_t at = text.find("<JobState>2</JobState>");
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) text.replace(at, 22, "<JobState>a</JobState>");
    return File("limbo.xml", text);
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

}  // namespace dyxtest
