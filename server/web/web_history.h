// The history of finished jobs as the status page shows it: the ended jobs
// the printer's history keeps (printed and put away, cancelled, failed) and
// those still in the store whose print has ended (in the printed or error
// queue), newest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dyxd {

namespace ipp {
class Service;
}

struct EndedJob {
  int32_t id = 0;       // the printer's job id, never reused
  int32_t number = -1;  // the store's job number while it is still there, else -1
  // The job's title and who sent it, as every front end shows them.
  std::string title, owner;
  // Where it was printed: the output file's name, or "command"; empty when
  // it ended without printing.
  std::string output;
  std::string result;  // completed, canceled, aborted
  std::string reason;  // why, as the printer says it
  int64_t ended = 0;   // Unix time; 0 when not known
  int32_t pages = 0;   // below 0: not known
  int64_t size = 0;
  int32_t queue = -1;  // where it was
};

std::vector<EndedJob> EndedJobs(ipp::Service &printer);

// A Unix time as the operator reads it, in local time: "2027-01-05 02:40:00".
std::string LocalTimeText(int64_t unixTime);

}  // namespace dyxd
