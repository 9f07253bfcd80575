// What IPP does to a job (hold, release, cancel), in one small adapter over
// the actions that every front end shares, so that IPP decides nothing of
// its own about which job may be held or released.
#pragma once

#include <cstdint>
#include <string>

#include "common/job_actions.h"

namespace dyxd::ipp {

enum class ActionOutcome { Done, NotFound, Refused, Failed };

struct ActionResult {
  ActionOutcome outcome = ActionOutcome::Failed;
  std::string message;
  bool Ok() const { return outcome == ActionOutcome::Done; }
};

// `who` names the asker in the log ("ipp alice").
ActionResult HoldAction(dyxactions::ActionHost &host, const std::string &who, int32_t job);
ActionResult ReleaseAction(dyxactions::ActionHost &host, const std::string &who, int32_t job);
ActionResult CancelAction(dyxactions::ActionHost &host, const std::string &who, int32_t job);

}  // namespace dyxd::ipp
