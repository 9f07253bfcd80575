// The runtime clock and calendar parts of a time value.
#include <time.h>

#include "dyx_test.h"

namespace {

// The host clock is read on both sides of S_Time, so the result must lie between before + offset
// and after + offset, even if a second ticks over meanwhile.
TEST(PlatformClock, TimeIsTheHostClockPlusTheOffset) {
  for (int32_t offset : {0, 3600, -86400 * 30}) {
    SCOPED_TRACE(offset);
    S_SetClockOffset(offset);
    int32_t stored = 0;
    time_t before = time(nullptr);
    int32_t now = S_Time(&stored);
    time_t after = time(nullptr);
    EXPECT_EQ(stored, now);
    EXPECT_GE(now, before + offset);
    EXPECT_LE(now, after + offset);
    EXPECT_GE(S_Time(nullptr), now);
  }
  // The offset outlives the loop, whose last value is 30 days back, so it is set to 0 again for
  // later tests.
  S_SetClockOffset(0);
}

TEST(PlatformClock, CalendarPartsInLocalTime) {
  struct Case {
    int year, month, day, hour, minute, second;
  } const cases[] = {
      {2023, 3, 14, 15, 9, 26},
      {2024, 2, 29, 0, 0, 0},
      {1999, 12, 31, 23, 59, 59},
      {2030, 1, 1, 12, 30, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    struct tm parts = {};
    // struct tm counts years from 1900 and months from 0: 2024-02-29 goes in as 124, 1, 29.
    parts.tm_year = c.year - 1900;
    parts.tm_mon = c.month - 1;
    parts.tm_mday = c.day;
    parts.tm_hour = c.hour;
    parts.tm_min = c.minute;
    parts.tm_sec = c.second;
    // With -1 mktime works out daylight saving itself; a wrong fixed value could shift the hour.
    parts.tm_isdst = -1;
    int32_t t = static_cast<int32_t>(mktime(&parts));
    EXPECT_EQ(S_TimeYear(t), c.year);
    EXPECT_EQ(S_TimeMonth(t), c.month);
    EXPECT_EQ(S_TimeDay(t), c.day);
    EXPECT_EQ(S_TimeHour(t), c.hour);
    EXPECT_EQ(S_TimeMinute(t), c.minute);
    EXPECT_EQ(S_TimeSecond(t), c.second);
  }
}

}  // namespace
