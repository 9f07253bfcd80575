// The runtime clock: host seconds plus an offset that tests use to move time.
#include <time.h>

#include <atomic>
#include <climits>

#include "platform/runtime_internal.h"

namespace {

std::atomic<int32_t> clockOffset{0};

// One calendar part of a time value in local time; -1 when it has none.
template <typename Part>
int32_t LocalPart(int32_t t, Part part) {
  time_t value = t;
  struct tm parts;
  if (localtime_r(&value, &parts) == nullptr) return -1;
  return part(parts);
}

}  // namespace

extern "C" int32_t S_Time(int32_t *t) {
  int64_t now = static_cast<int64_t>(time(nullptr)) + clockOffset.load();
  int32_t value = now > INT32_MAX   ? INT32_MAX
                  : now < INT32_MIN ? INT32_MIN
                                    : static_cast<int32_t>(now);
  if (t != nullptr) *t = value;
  return value;
}

extern "C" void S_SetClockOffset(int32_t seconds) {
  clockOffset.store(seconds);
}

extern "C" int32_t S_TimeYear(int32_t t) {
  return LocalPart(t, [](const tm &p) { return p.tm_year + 1900; });
}
extern "C" int32_t S_TimeMonth(int32_t t) {
  return LocalPart(t, [](const tm &p) { return p.tm_mon + 1; });
}
extern "C" int32_t S_TimeDay(int32_t t) {
  return LocalPart(t, [](const tm &p) { return p.tm_mday; });
}
extern "C" int32_t S_TimeHour(int32_t t) {
  return LocalPart(t, [](const tm &p) { return p.tm_hour; });
}
extern "C" int32_t S_TimeMinute(int32_t t) {
  return LocalPart(t, [](const tm &p) { return p.tm_min; });
}
extern "C" int32_t S_TimeSecond(int32_t t) {
  return LocalPart(t, [](const tm &p) { return p.tm_sec; });
}
