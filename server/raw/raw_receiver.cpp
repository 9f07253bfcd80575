// One raw connection: the data goes to sub-file 0 until the end of the stream.
#include "server/raw/raw_receiver.h"

#include <vector>

#include "server/log.h"
#include "server/sockets.h"

namespace dyxd {
namespace {

constexpr int32_t kNetworkSource = 3;

}  // namespace

void ServeRawConnection(int fd, const std::string &peer, const std::string &peerAddress,
                        const Settings &settings, const SpaceRule &space) {
  Connection conn(fd, settings.readTimeoutSeconds);
  const std::string who = "raw " + peer;
  IncomingJob job(settings.rawQueue, kNetworkSource, space);
  if (!job.Ok() || !job.BeginFile(0)) {
    Log(who + ": refused: " + job.Error());
    conn.Abort();
    return;
  }
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    size_t got = 0;
    const ReadResult r = conn.Some(buffer.data(), buffer.size(), got);
    if (r == ReadResult::End) break;
    if (r != ReadResult::Ok) {
      Log(who + ": job " + std::to_string(job.Job()) + " dropped after " +
          std::to_string(job.Bytes()) + " bytes: " + ReadResultText(r) + "; nothing kept");
      conn.Abort();
      return;
    }
    if (!job.Write(buffer.data(), got)) {
      Log(who + ": job " + std::to_string(job.Job()) + " refused after " +
          std::to_string(job.Bytes()) + " bytes: " + job.Error() + "; nothing kept");
      conn.Abort();
      return;
    }
  }
  if (!job.EndFile()) {
    Log(who + ": job " + std::to_string(job.Job()) + " refused: " + job.Error());
    conn.Abort();
    return;
  }
  if (job.Bytes() == 0) {
    Log(who + ": no data; no job made");
    return;
  }
  JobFields fields;
  fields.peerAddress = peerAddress;
  // The orderly close that follows tells the sender its job is kept: Commit
  // returns once the job is on the disk.
  if (!job.Commit({0}, fields)) {
    Log(who + ": job " + std::to_string(job.Job()) + " refused: " + job.Error());
    conn.Abort();
    return;
  }
  Log(who + ": job " + std::to_string(job.Job()) + " queued in queue " +
      std::to_string(settings.rawQueue) + ", " + std::to_string(job.Bytes()) + " bytes");
}

}  // namespace dyxd
