// dyxq hold and release: an operator keeps a queued job from printing, and
// lets a held job print now instead of at its print time.
#include <cstdint>
#include <cstdio>
#include <string>

#include "dyx/dyx.h"
#include "tools/dyxq.h"

namespace dyxq {
namespace {

constexpr int32_t kLastPosition = 9999;  // DYXInsertJob: the end of the queue

bool Held(const JobInfo &info) {
  return info.state == DYX_STATE_QUEUED && DYXGetQueueType(info.queue) == DYX_QTYPE_HOLD;
}

}  // namespace

int RunHold(const Context &, const Args &args) {
  const int32_t job = ParseNumber(args.positional[0]);
  Library library;
  const JobInfo info = ReadJob(job);
  const std::string label = "job " + std::to_string(job);
  if (Held(info)) Fail(label + " is already held in " + QueueLabel(info.queue));
  if (info.state != DYX_STATE_QUEUED)
    Fail(label + " is " + StateName(info.state) + ", not queued: only a queued job can be held");
  const int32_t holdQueue = DYXGetQueueNumFromType(DYX_QTYPE_HOLD);
  if (holdQueue < 0) Fail("this server has no hold queue");
  if (const int32_t rc = DYXAppendJob(job, holdQueue, 0); rc != 0)
    Fail("cannot hold " + label + ": " + CodeText(rc));
  const JobInfo held = ReadJob(job);
  std::printf("%s held: %s\n", label.c_str(), PlaceText(held).c_str());
  if (held.printTime > 0)
    std::printf("  its print time %s releases it, unless 'dyxq release %d' does first\n",
                PrintTimeText(held.printTime).c_str(), static_cast<int>(job));
  return 0;
}

// What the print time's alert does when it comes, done now: the job leaves
// its hold queue for the end of the first normal queue. The move comes first,
// so a failure changes nothing; an alert that fires after it finds the job out
// of the hold queue and leaves it alone. The alert also wakes the server's
// task that waits for queued work ("dqWaitSem"); that semaphore lives in the
// server's process, not in this one, so the server finds the job at its next
// look.
int RunRelease(const Context &, const Args &args) {
  const int32_t job = ParseNumber(args.positional[0]);
  Library library;
  const JobInfo info = ReadJob(job);
  const std::string label = "job " + std::to_string(job);
  if (!Held(info))
    Fail(label + " is not held (" + PlaceText(info) +
         "): only a job queued in a hold queue can be released");
  const int32_t queue = FirstNormalQueue();
  if (queue < 0) Fail("this server has no normal queue to release " + label + " into");
  if (const int32_t rc = DYXInsertJob(job, queue, kLastPosition); rc != 0)
    Fail("cannot release " + label + ": " + CodeText(rc));
  // Its print time is over: the time and PrintTimeSet go, and the alert.
  int32_t rc = DYXSetJobPrintTime(job, 0);
  if (rc == 0) rc = DYXActivateJobCron(job, 0);
  // A server without print-time scheduling keeps no time and arms no alert.
  if (rc == DYX_E_NOT_SUPPORTED) rc = DYXJobAttributeResetMask(job, DYX_ATTR_PRINT_TIME_SET);
  const std::string place = PlaceText(ReadJob(job));
  if (rc != 0)
    Fail(label + " released (" + place +
         "), but its print time could not be cleared: " + CodeText(rc));
  std::printf("%s released: %s\n", label.c_str(), place.c_str());
  return 0;
}

}  // namespace dyxq
