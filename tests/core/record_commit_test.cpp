// DYXCommitRecords: a change is on the disk when it returns, before any flush
// period, so a process killed right after it keeps the change.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "queue_fixture.h"

namespace {

class CoreCommit : public dyxtest::QueuesTest {};

TEST_F(CoreCommit, AChangeCommittedSurvivesAKillBeforeTheFlushPeriod) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    S_SetTickMicros(1000000);  // a flush period of 100 s: only the commit writes
    if (DYXInitialize() != 0) _exit(2);
    const int32_t kept = DYXCreateJob(1, 3);
    if (kept < 0 || DYXSetUserDescriptor(kept, "committed") != 0) _exit(3);
    if (DYXCommitRecords() != 0) _exit(4);
    const int32_t lost = DYXCreateJob(1, 3);  // changed after the commit only
    if (lost < 0 || DYXSetUserDescriptor(lost, "not committed") != 0) _exit(5);
    const char ready[2] = {static_cast<char>(kept), static_cast<char>(lost)};
    if (write(pipeFds[1], ready, 2) != 2) _exit(6);
    for (;;) pause();
  }
  close(pipeFds[1]);
  char jobs[2] = {0, 0};
  ASSERT_EQ(read(pipeFds[0], jobs, 2), 2) << "the child did its work";
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  const std::string bytes = dyxtest::ReadHostFile(RecordFile());
  DYXJobRecord r;
  ASSERT_TRUE(dyxtest::RecordInFile(bytes, jobs[0], r));
  EXPECT_STREQ(r.UserDescriptor, "committed");
  const bool second = dyxtest::RecordInFile(bytes, jobs[1], r);
  EXPECT_TRUE(!second || std::string(r.UserDescriptor) != "not committed")
      << "a change after the commit reached the file without a flush";
}

}  // namespace
