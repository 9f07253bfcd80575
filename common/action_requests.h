// An action as one typed request, and its result, as they cross dyxd's
// control socket: dyxq sends the request object, dyxd performs it with the
// same action code that dyxq runs on a root of its own, and answers the
// result object. A request:
//   {"action": "hold", "job": 3}
//   {"action": "move", "job": 3, "queue": 2, "position": null}
//   {"action": "set", "job": 3, "field": "name", "value": "x"}
//   {"action": "pause"}  (and resume, reject, accept: the printer's, no job)
//   {"action": "submit", "files": ["/abs/a.ps"], "queue": null, "source": 3,
//    "name": null, "print_time": null, "preparse": true}
// and likewise release, cancel, reprint. The answer:
//   {"outcome": "done" | "no such job" | "refused" | "failed",
//    "message": "...", "code": 0, "job": 3, "new_job": null,
//    "changes": ["..."], "warning": ""}
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/job_actions.h"
#include "common/job_views.h"

namespace dyxactions {

struct ActionRequest {
  std::string action;  // hold release cancel move reprint set submit pause resume reject accept
  int32_t job = -1;
  int32_t queue = -1;               // move
  std::optional<int32_t> position;  // move
  std::string field, value;         // set
  SubmitRequest submit;             // submit
};

bool IsAction(const std::string &name);
dyxviews::Json RequestObject(const ActionRequest &request);
// The request of an object that names an action; nothing (and `error`) for a
// malformed one.
std::optional<ActionRequest> RequestOf(const dyxviews::Json &object, std::string &error);

// Runs the request's action.
Result Perform(ActionHost &host, const Asker &asker, const ActionRequest &request);

dyxviews::Json ResultObject(const Result &result);
// The result an answer object gives; a malformed answer is a failure.
Result ResultOf(const dyxviews::Json &object);

}  // namespace dyxactions
