// dyxd's log: one line per event on standard error, whole lines even when
// threads log at once (journald takes each line as one entry). Each line
// begins with the time in UTC, so a log kept outside journald dates itself:
//   2027-01-05T01:55:12.345Z dyxd: ...
#pragma once

#include <string>

namespace dyxd {

// The time as a log line gives it.
std::string LogTime();
void Log(const std::string &line);

}  // namespace dyxd
