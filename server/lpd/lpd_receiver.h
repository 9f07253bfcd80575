// The LPD receiver (RFC 1179): receive job, send queue state (short and
// long), remove jobs, and print any waiting jobs. Queue names map to queue
// numbers by the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/job_actions.h"
#include "server/job_intake.h"
#include "server/print_pipeline.h"
#include "server/settings.h"
#include "server/sockets.h"

namespace dyxd {

struct LpdContext {
  const Settings &settings;
  const SpaceRule &space;
  PrintPipeline &pipeline;
  dyxactions::ActionHost &actions;  // removals are cancels, as every front end's
};

void ServeLpdConnection(int fd, const std::string &peer, const std::string &peerAddress,
                        const LpdContext &ctx);

// The queue of an LPD queue name; nothing for a name the settings do not map.
std::optional<int32_t> LpdQueue(const Settings &settings, const std::string &name);
// A command's operands: the words after the queue name.
std::vector<std::string> Operands(const std::string &text);

// Queue state and removal (lpd_queue_commands.cpp).
void SendQueueState(Connection &conn, const LpdContext &ctx, const std::string &queueName,
                    const std::vector<std::string> &list, bool longForm);
void RemoveJobs(Connection &conn, const LpdContext &ctx, const std::string &peer,
                const std::string &peerAddress, const std::string &queueName,
                const std::string &agent, const std::vector<std::string> &list);

}  // namespace dyxd
