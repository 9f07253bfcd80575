// One owner process per spool root: a second process that starts the library
// on a root in use is refused (or waits), and a killed owner frees the root.
// Every process here is a fork of the test, none of which has started the
// library before it forks, except where a test forks the owner itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/record_store.h"
#include "queue_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs body in a child process, which exits with body's result.
pid_t Fork(const std::function<int()> &body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The exit status of a child; -1 when it did not exit normally.
int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CoreRootOwner : public dyxtest::QueuesTest {
 protected:
  // A process that owns the root: it starts the library, spools one job into
  // queue 1, reports the job number and works until it is released (then it
  // shuts the library down and exits 0) or killed.
  struct Owner {
    pid_t pid = -1;
    int32_t job = -1;
    int release = -1;
  };

  Owner StartOwner() {
    int ready[2], release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    Owner owner;
    owner.pid = Fork([&] {
      close(ready[0]);
      close(release[1]);
      int32_t job = -1;
      if (DYXInitialize() == 0) job = SpooledJob();
      dyx::RecordStore::Instance().Flush();  // in the file before anyone kills it
      if (write(ready[1], &job, sizeof job) != sizeof job) return 3;
      char byte;
      if (read(release[0], &byte, 1) < 0) return 4;
      DYXShutdown();
      return 0;
    });
    close(ready[1]);
    close(release[0]);
    owner.release = release[1];
    EXPECT_EQ(read(ready[0], &owner.job, sizeof owner.job), static_cast<ssize_t>(sizeof owner.job));
    close(ready[0]);
    EXPECT_GE(owner.job, 0) << "the owner started and spooled its job";
    return owner;
  }

  static void Release(Owner &owner) {
    close(owner.release);
    EXPECT_EQ(ExitStatus(owner.pid), 0);
  }

  static void Kill(Owner &owner) {
    ASSERT_EQ(kill(owner.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(owner.pid, &status, 0), owner.pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    close(owner.release);
  }

  static int32_t SpooledJob() {
    const int32_t job = DYXCreateJob(1, 3);
    if (job < 0) return -1;
    char path[DYX_PATH_MAX];
    DYXGetTempPath(job, 0, path);
    const S_FileHandle f = S_FileOpen(path, S_FILE_CREATE);
    S_FileWrite(f, "%!PS\n", 5);
    S_FileClose(f);
    if (DYXSubmitSubFile(path, job, 0) != 0 || DYXAppendJob(job, 1, 0) != 0) return -1;
    return job;
  }

  std::string SubFile(int32_t job) const {
    char name[64];
    std::snprintf(name, sizeof name, "/scsi0/spool/lpq/%05d/%04d000NQ.SPL", job / 100, job);
    return Host(name);
  }

  // What a process that starts the library now gets.
  static int32_t StartResult() {
    const pid_t pid = Fork([] { return -DYXInitialize(); });
    return -ExitStatus(pid);
  }

  std::string FailureLog() const { return dyxtest::ReadHostFile(Host("/scsi0/tmp/dyxfailed")); }
};

TEST_F(CoreRootOwner, SecondProcessIsRefusedAndChangesNothing) {
  Owner owner = StartOwner();

  EXPECT_EQ(DYXInitialize(), DYX_E_ACCESS_DENIED);
  EXPECT_EQ(FailureLog(),
            "Failed to take the spool root: in use by process " + std::to_string(owner.pid) + "\n");
  // Calls after the refused start-up reach neither the records nor the files.
  DYXJobRecord r;
  EXPECT_LT(DYXReadJobRecord(owner.job, &r), 0);
  EXPECT_LT(DYXCreateJob(1, 3), 0);
  DYXDestroyJob(owner.job);
  EXPECT_TRUE(fs::exists(SubFile(owner.job))) << "the owner's data";
  EXPECT_EQ(DYXInitialize(), 0) << "the start-up is not run again in this process";

  Release(owner);
  ASSERT_TRUE(dyxtest::RecordInFile(dyxtest::ReadHostFile(RecordFile()), owner.job, r));
  EXPECT_EQ(r.JobState, DYX_STATE_QUEUED) << "the owner's job as it shut down";
  EXPECT_EQ(r.QueueNumber, 1);
}

TEST_F(CoreRootOwner, KilledOwnerFreesTheRoot) {
  Owner owner = StartOwner();
  ASSERT_EQ(StartResult(), DYX_E_ACCESS_DENIED);
  Kill(owner);

  ASSERT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(List(1), std::vector<int32_t>{owner.job}) << "the killed owner's queued job";
}

TEST_F(CoreRootOwner, ForkedChildOfTheOwnerKeepsTheRootOwned) {
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // The owner forks a child (a copy of its library state) and is killed; the
  // child lives on and must still keep other processes off the root. The
  // orphaned child comes to this process, which can then wait for its end.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t owner = Fork([&] {
    close(ready[0]);
    close(release[1]);
    if (DYXInitialize() != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      char byte;
      close(ready[1]);
      _exit(read(release[0], &byte, 1) == 0 ? 0 : 1);
    }
    if (write(ready[1], &child, sizeof child) != sizeof child) return 2;
    pause();
    return 0;
  });
  pid_t child = -1;
  close(ready[1]);
  close(release[0]);
  ASSERT_EQ(read(ready[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ASSERT_EQ(kill(owner, SIGKILL), 0);
  ASSERT_EQ(waitpid(owner, nullptr, 0), owner);

  EXPECT_EQ(StartResult(), DYX_E_ACCESS_DENIED) << "the owner's child still holds the root";
  close(release[1]);
  EXPECT_EQ(ExitStatus(child), 0);
  EXPECT_EQ(DYXInitialize(), 0) << "free once the last copy of the owner has gone";
}

struct Waiting {
  int calls = 0;
  int32_t owner = 0;
  int release = -1;  // the owner's release pipe, closed when the wait begins
};

void OnWaiting(void *ctx, int32_t owner) {
  auto *w = static_cast<Waiting *>(ctx);
  ++w->calls;
  w->owner = owner;
  close(w->release);
}

TEST_F(CoreRootOwner, WaitingStartSucceedsOnceTheOwnerExits) {
  EXPECT_EQ(S_SetRootLockWait(-1, nullptr, nullptr), -1);
  Owner owner = StartOwner();
  Waiting waiting{0, 0, owner.release};
  ASSERT_EQ(S_SetRootLockWait(60, OnWaiting, &waiting), 0);

  EXPECT_EQ(DYXInitialize(), 0);
  EXPECT_EQ(waiting.calls, 1);
  EXPECT_EQ(waiting.owner, owner.pid);
  if (waiting.calls == 0) close(owner.release);
  EXPECT_EQ(ExitStatus(owner.pid), 0);
  EXPECT_EQ(List(1), std::vector<int32_t>{owner.job}) << "what the owner spooled";
}

TEST_F(CoreRootOwner, WaitThatRunsOutIsRefused) {
  Owner owner = StartOwner();
  Waiting waiting{0, 0, -1};
  ASSERT_EQ(S_SetRootLockWait(1, OnWaiting, &waiting), 0);

  EXPECT_EQ(DYXInitialize(), DYX_E_ACCESS_DENIED);
  EXPECT_EQ(waiting.calls, 1);
  EXPECT_EQ(waiting.owner, owner.pid);
  Release(owner);
}

// The lock file holds the owner's id and nothing else, whatever it held
// before: nothing, a shorter text, an id of the same width, a longer text.
TEST_F(CoreRootOwner, LockFileHoldsExactlyTheOwnersId) {
  const std::string lockFile = Host("/scsi0/spool/dyx.lock");
  const char *const before[] = {nullptr, "7\n", "     12345\n",
                                "an older, longer text than any id: it must not stay behind\n"};
  for (const char *text : before) {
    SCOPED_TRACE(text == nullptr ? "(no file)" : text);
    fs::remove(lockFile);
    if (text != nullptr) dyxtest::WriteHostFile(lockFile, text);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = Fork([&] {
      close(report[0]);
      if (DYXInitialize() != 0) return 1;
      const std::string held = dyxtest::ReadHostFile(lockFile);
      return write(report[1], held.data(), held.size()) == static_cast<ssize_t>(held.size()) ? 0
                                                                                             : 2;
    });
    close(report[1]);
    std::string held;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) held.append(buffer, n);
    close(report[0]);
    ASSERT_EQ(ExitStatus(pid), 0);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(pid));
    EXPECT_EQ(held, expected);
  }
}

}  // namespace
