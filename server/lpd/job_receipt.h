// LPD's receive-job command (RFC 1179, \2queue): the job built from its
// control file and data files, answered once it is kept.
#pragma once

#include <cstdint>
#include <string>

#include "server/lpd/lpd_receiver.h"
#include "server/sockets.h"

namespace dyxd {

// Serves the subcommands after a receive-job command for `queue`, until the
// client ends the connection or a subcommand is refused.
void ReceiveJob(Connection &conn, const LpdContext &ctx, const std::string &who,
                const std::string &peerAddress, const std::string &queueName, int32_t queue);

}  // namespace dyxd
