// The raw receiver ("port 9100"): one connection is one job, its bytes the
// job's sub-file 0, complete when the client ends its side.
#pragma once

#include <string>

#include "server/job_intake.h"
#include "server/settings.h"

namespace dyxd {

void ServeRawConnection(int fd, const std::string &peer, const std::string &peerAddress,
                        const Settings &settings, const SpaceRule &space);

}  // namespace dyxd
