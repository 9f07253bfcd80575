// dyxd's log: one line per event on standard error, whole lines even when
// threads log at once (journald takes each line as one entry).
#pragma once

#include <string>

namespace dyxd {

void Log(const std::string &line);

}  // namespace dyxd
