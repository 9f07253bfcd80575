// The adapter from IPP's job operations to the job actions of every front
// end: the state rules, the pipeline's part and the log line are theirs.
#include "server/ipp/ipp_job_actions.h"

namespace dyxd::ipp {
namespace {

ActionResult Of(const dyxactions::Result &r) {
  ActionResult out;
  out.message = r.message;
  switch (r.outcome) {
    case dyxactions::Outcome::Done: out.outcome = ActionOutcome::Done; break;
    case dyxactions::Outcome::NotFound: out.outcome = ActionOutcome::NotFound; break;
    case dyxactions::Outcome::Refused: out.outcome = ActionOutcome::Refused; break;
    case dyxactions::Outcome::Failed: out.outcome = ActionOutcome::Failed; break;
  }
  return out;
}

}  // namespace

ActionResult HoldAction(dyxactions::ActionHost &host, const std::string &who, int32_t job) {
  return Of(dyxactions::Hold(host, dyxactions::Asker{who}, job));
}

ActionResult ReleaseAction(dyxactions::ActionHost &host, const std::string &who, int32_t job) {
  return Of(dyxactions::Release(host, dyxactions::Asker{who}, job));
}

ActionResult CancelAction(dyxactions::ActionHost &host, const std::string &who, int32_t job) {
  return Of(dyxactions::Cancel(host, dyxactions::Asker{who}, job));
}

}  // namespace dyxd::ipp
