// dyxq commands run at the same time on one spool root: one process owns the
// root at a time, the others wait for it (or fail at once with --wait 0), and
// none of their jobs is lost.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dyx_test.h"

#ifndef DYXQ_PATH
#error "DYXQ_PATH must name the dyxq binary"
#endif

// Runs real dyxq processes against a fresh temporary root for each test and judges them by exit
// status, captured output and the spool files they leave. Start launches a process without
// waiting, and Finish reaps it and loads its output, so a test can overlap commands between the
// two calls; Run does both in sequence. StartOwner builds on these to keep one process on the root
// for as long as its stdin pipe stays open.
extern char **environ;

namespace fs = std::filesystem;

namespace {

using dyxtest::ReadHostFile;
using dyxtest::WriteHostFile;

// A dyxq process started on its own, with its output in files of its own.
struct Command {
  pid_t pid = -1;
  fs::path out, err;
  int status = -1;
  std::string stdoutText, stderrText;
};

class ToolsRootOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dyxqowner.XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    root_ = (dir_ / "root").string();
    ASSERT_EQ(Run({"init"}).status, 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts dyxq on the test's root; `input`, when given, becomes its stdin.
  Command Start(const std::vector<std::string> &args, int input = -1) {
    Command c;
    // The counter gives each process its own output files, so overlapping commands don't overwrite
    // each other. The init in SetUp takes out.1 and err.1.
    const std::string tag = std::to_string(++started_);
    c.out = dir_ / ("out." + tag);
    c.err = dir_ / ("err." + tag);
    std::vector<std::string> argText = {DYXQ_PATH, "--root", root_};
    argText.insert(argText.end(), args.begin(), args.end());
    // argv only points into argText, so argText must be complete before this loop: a later
    // insertion could move the strings.
    std::vector<char *> argv;
    for (std::string &a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves descriptor 0 without close-on-exec, so the child keeps this end of the pipe
    // although pipe2 opened it with O_CLOEXEC.
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    EXPECT_EQ(posix_spawn(&c.pid, DYXQ_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return c;
  }

  static void Finish(Command &c) {
    int wstatus = 0;
    EXPECT_EQ(waitpid(c.pid, &wstatus, 0), c.pid);
    // A process ended by a signal gets -1, which no normal exit status can equal.
    c.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    c.stdoutText = ReadHostFile(c.out);
    c.stderrText = ReadHostFile(c.err);
  }

  Command Run(const std::vector<std::string> &args) {
    Command c = Start(args);
    Finish(c);
    return c;
  }

  // The job number of "job N queued ..."; -1 when the line is not there.
  static int JobOf(const Command &c) {
    int job = -1;
    return std::sscanf(c.stdoutText.c_str(), "job %d queued", &job) == 1 ? job : -1;
  }

  std::string SubFile0(int job) const {
    char name[64];
    // Job 123 gives /scsi0/spool/lpq/00001/0123000NQ.SPL: the folder is the job number divided by
    // 100.
    std::snprintf(name, sizeof name, "/scsi0/spool/lpq/%05d/%04d000NQ.SPL", job / 100, job);
    return ReadHostFile(root_ + name);
  }

  // A `submit /dev/stdin` that owns the root until its input is closed. Set
  // once a command with --wait 0 is refused; the refusal is kept in `refused`.
  struct Owner {
    Command command;
    int input = -1;  // the write end of its stdin
    Command refused;
  };
  Owner StartOwner() {
    Owner owner;
    int fds[2];
    // O_CLOEXEC keeps the write end out of every process the test spawns. An inherited copy would
    // hold the pipe open after the test closes its own, and the owner would never see end of
    // input.
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    owner.command = Start({"submit", "/dev/stdin", "--name", "owner"}, fds[0]);
    close(fds[0]);
    owner.input = fds[1];
    // A list that exits with 0 got in before the owner took the root, so it is tried again. Each
    // try is a whole process, which spaces the attempts without a sleep.
    for (int i = 0; i < 1000 && owner.refused.status != 1; ++i)
      owner.refused = Run({"--wait", "0", "list"});
    EXPECT_EQ(owner.refused.status, 1) << "the owner never held the root";
    return owner;
  }

  std::string InUseBy(const Command &c) const {
    return "in use by process " + std::to_string(c.pid);
  }

  fs::path dir_;
  std::string root_;
  int started_ = 0;
};

TEST_F(ToolsRootOwner, SixteenConcurrentSubmitsLeaveSixteenJobs) {
  constexpr int kCommands = 16;
  std::vector<std::string> data(kCommands);
  std::vector<Command> commands;
  for (int k = 0; k < kCommands; ++k) {
    // The sizes run from 1000 bytes for command 0 to 62485 for command 15, so data stored under
    // the wrong job shows up in the comparison.
    data[k].resize(1000 + 4099 * k);  // sizes and bytes of each file its own
    for (size_t i = 0; i < data[k].size(); ++i) data[k][i] = static_cast<char>(i * 31 + k * 7);
    const fs::path file = dir_ / "files" / ("f" + std::to_string(k));
    WriteHostFile(file, data[k]);
    // Nothing is reaped in this loop, so the submits compete for the root. The long wait lets the
    // last one outlast all the others.
    commands.push_back(Start({"--wait", "120", "submit", file.string()}));
  }
  std::set<int> jobs;
  for (int k = 0; k < kCommands; ++k) {
    Command &c = commands[k];
    Finish(c);
    ASSERT_EQ(c.status, 0) << c.stderrText;
    const int job = JobOf(c);
    ASSERT_GE(job, 0) << c.stdoutText;
    EXPECT_TRUE(jobs.insert(job).second) << "job " << job << " given twice";
    EXPECT_EQ(SubFile0(job), data[k]) << "the data of command " << k << ", job " << job;
  }
  // The submits named no queue, so their jobs are in queue 1, the default.
  const Command list = Run({"list", "--queue", "1"});
  ASSERT_EQ(list.status, 0) << list.stderrText;
  EXPECT_NE(list.stdoutText.find(std::to_string(kCommands) + " entries"), std::string::npos)
      << list.stdoutText;
}

TEST_F(ToolsRootOwner, WaitZeroFailsAtOnceAndAKilledOwnerFreesTheRoot) {
  Owner owner = StartOwner();
  const std::string &err = owner.refused.stderrText;
  EXPECT_NE(err.find(InUseBy(owner.command)), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one error line: " << err;
  EXPECT_EQ(err.find("waiting"), std::string::npos) << "--wait 0 does not wait: " << err;

  // SIGKILL leaves the owner no chance to clean up, so its end alone must free the root. The pipe
  // is closed only afterwards; closing it first would let the submit finish normally.
  ASSERT_EQ(kill(owner.command.pid, SIGKILL), 0);
  Finish(owner.command);
  close(owner.input);
  const Command next = Run({"--wait", "0", "list"});
  EXPECT_EQ(next.status, 0) << next.stderrText;
  EXPECT_EQ(next.stderrText, "");
}

TEST_F(ToolsRootOwner, WaitingCommandSaysSoOnceAndRunsAfterTheOwner) {
  Owner owner = StartOwner();
  const fs::path file = dir_ / "files" / "second.ps";
  WriteHostFile(file, "%!PS second\n");
  Command second = Start({"submit", file.string(), "--wait", "60"});
  const std::string waiting =
      "dyxq: waiting for the spool root (" + InUseBy(owner.command) + ")...\n";
  bool said = false;
  for (int i = 0; i < 1000 && !said; ++i) {
    // The whole text is compared, so a message caught half written just leads to another poll, for
    // about 10 seconds at most.
    said = ReadHostFile(second.err) == waiting;
    if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(said) << ReadHostFile(second.err);

  const std::string ownerData = "%!PS owner\n";
  ASSERT_EQ(write(owner.input, ownerData.data(), ownerData.size()),
            static_cast<ssize_t>(ownerData.size()));
  // End of input lets the owner's submit complete. This must come before Finish, whose waitpid
  // would otherwise block forever.
  close(owner.input);
  Finish(owner.command);
  Finish(second);
  ASSERT_EQ(owner.command.status, 0) << owner.command.stderrText;
  ASSERT_EQ(second.status, 0) << second.stderrText;
  // Equality with the whole of stderr rules out a repeated message as well as any other output.
  EXPECT_EQ(second.stderrText, waiting) << "said once";
  const int first = JobOf(owner.command), next = JobOf(second);
  EXPECT_NE(first, next);
  EXPECT_EQ(SubFile0(first), ownerData);
  EXPECT_EQ(SubFile0(next), "%!PS second\n");
}

TEST_F(ToolsRootOwner, WaitTakesSecondsAnywhereOnTheLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 2 covers a negative number, text that is no number, an empty value and a missing one.
  // The accepted forms put the option before or after the command, or join it to its value with an
  // equals sign.
  const Case cases[] = {
      {{"--wait", "0", "list"}, 0},  {{"list", "--wait", "5"}, 0}, {{"--wait=3", "list"}, 0},
      {{"--wait", "-1", "list"}, 2}, {{"--wait", "x", "list"}, 2}, {{"--wait=", "list"}, 2},
      {{"list", "--wait"}, 2},
  };
  for (const Case &c : cases) {
    const Command r = Run(c.args);
    std::string line;
    for (const std::string &a : c.args) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line << r.stderrText;
    if (c.status != 0) {
      EXPECT_EQ(r.stderrText.find('\n'), r.stderrText.size() - 1) << line << "one error line";
    }
  }
}

}  // namespace
