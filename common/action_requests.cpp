// Requests and results of the job actions as JSON objects.
#include "common/action_requests.h"

#include <set>
#include <utility>
#include <vector>

#include "common/names.h"
#include "dyx/dyx.h"

namespace dyxactions {
namespace {

using dyxviews::Json;

// Turns a typed action request into a JSON object and back, does the same for a result, and hands
// a request to the function that performs it. The asking side uses RequestObject and ResultOf; the
// performing side runs RequestOf, Perform and ResultObject in that order. The action name decides
// which members are written, which are demanded and which function runs, so a new action needs an
// entry in the set below, a line in Perform, and handling in both request functions if it carries
// members of its own.
const std::set<std::string> kActions = {"hold",   "release", "cancel", "move",   "reprint", "set",
                                        "submit", "pause",   "resume", "reject", "accept"};

// An unset value is written as null, not left out; Number and Text treat null and a missing key
// alike, so either form comes back unset.
Json Optional(const std::optional<int32_t> &v) {
  return v ? Json(*v) : Json(nullptr);
}

// The member as a job or queue number; false when it is there and not one.
bool Number(const Json &o, const char *key, std::optional<int32_t> &out) {
  // Absence is no error here and out keeps what it held. A caller that needs the member tests the
  // optional afterwards.
  if (!o.contains(key) || o[key].is_null()) return true;
  if (!o[key].is_number_integer()) return false;
  const int64_t v = o[key].get<int64_t>();
  // Compared in 64 bits before the cast, so 3000000000 is refused instead of wrapping to a
  // negative job number.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool Text(const Json &o, const char *key, std::optional<std::string> &out) {
  if (!o.contains(key) || o[key].is_null()) return true;
  if (!o[key].is_string()) return false;
  out = o[key].get<std::string>();
  return true;
}

}  // namespace

bool IsAction(const std::string &name) {
  return kActions.count(name) != 0;
}

Json RequestObject(const ActionRequest &r) {
  Json o = Json::object();
  o["action"] = r.action;
  // A submit names no job, since its number exists only after the action ran; hence the return
  // before the job member is written.
  if (r.action == "submit") {
    o["files"] = r.submit.files;
    o["queue"] = Optional(r.submit.queue);
    o["source"] = r.submit.source;
    o["name"] = r.submit.name ? Json(*r.submit.name) : Json(nullptr);
    o["title"] = r.submit.title ? Json(*r.submit.title) : Json(nullptr);
    o["print_time"] = Optional(r.submit.printTime);
    o["preparse"] = r.submit.preparse;
    return o;
  }
  if (IsPrinterAction(r.action)) return o;  // of the printer, no job
  o["job"] = r.job;
  if (r.action == "move") {
    o["queue"] = r.queue;
    o["position"] = Optional(r.position);
  } else if (r.action == "set") {
    o["field"] = r.field;
    o["value"] = r.value;
  }
  return o;
}

std::optional<ActionRequest> RequestOf(const Json &o, std::string &error) {
  // Set in advance for the plain returns below. On success a text is still left in error, so only
  // the empty optional tells a failure.
  error = "malformed request (one JSON object with an action)";
  if (!o.is_object() || !o.contains("action") || !o["action"].is_string()) return std::nullopt;
  ActionRequest r;
  r.action = o["action"].get<std::string>();
  if (!IsAction(r.action)) {
    error = "no such action \"" + r.action + "\"";
    return std::nullopt;
  }
  error = "malformed " + r.action + " request";
  if (r.action == "submit") {
    if (!o.contains("files") || !o["files"].is_array()) return std::nullopt;
    for (const Json &f : o["files"]) {
      // One entry that is not a string drops the whole request. An empty list passes here and is
      // refused by Submit.
      if (!f.is_string()) return std::nullopt;
      r.submit.files.push_back(f.get<std::string>());
    }
    std::optional<int32_t> source;
    if (!Number(o, "queue", r.submit.queue) || !Number(o, "source", source) ||
        !Number(o, "print_time", r.submit.printTime) || !Text(o, "name", r.submit.name) ||
        !Text(o, "title", r.submit.title))
      return std::nullopt;
    // Without a source the default of SubmitRequest stays.
    if (source) r.submit.source = *source;
    if (o.contains("preparse")) {
      // Unlike queue or name, a null preparse is malformed; only leaving it out keeps the default.
      if (!o["preparse"].is_boolean()) return std::nullopt;
      r.submit.preparse = o["preparse"].get<bool>();
    }
    return r;
  }
  if (IsPrinterAction(r.action)) return r;
  std::optional<int32_t> job;
  // Number lets a missing job pass, so the second test is what makes the member mandatory.
  if (!Number(o, "job", job) || !job) return std::nullopt;
  r.job = *job;
  if (r.action == "move") {
    std::optional<int32_t> queue;
    // The queue is mandatory, the position is not: without one Move appends the job.
    if (!Number(o, "queue", queue) || !queue || !Number(o, "position", r.position))
      return std::nullopt;
    r.queue = *queue;
  } else if (r.action == "set") {
    std::optional<std::string> field, value;
    // An empty string is a value and passes, which lets set empty a field; a missing or null one
    // does not.
    if (!Text(o, "field", field) || !Text(o, "value", value) || !field || !value)
      return std::nullopt;
    r.field = *field;
    r.value = *value;
  }
  return r;
}

Result Perform(ActionHost &host, const Asker &asker, const ActionRequest &r) {
  if (r.action == "hold") return Hold(host, asker, r.job);
  if (r.action == "release") return Release(host, asker, r.job);
  if (r.action == "cancel") return Cancel(host, asker, r.job);
  if (r.action == "move") return Move(host, asker, r.job, r.queue, r.position);
  if (r.action == "reprint") return Reprint(host, asker, r.job);
  if (r.action == "set") return Set(host, asker, r.job, r.field, r.value);
  if (r.action == "submit") return Submit(host, asker, r.submit);
  if (r.action == "pause") return Pause(host, asker);
  if (r.action == "resume") return Resume(host, asker);
  if (r.action == "reject") return Reject(host, asker);
  if (r.action == "accept") return Accept(host, asker);
  // Reached only by a request that did not come from RequestOf, which turns unknown names away
  // itself.
  Result refused;
  refused.outcome = Outcome::Refused;
  refused.message = "no such action \"" + r.action + "\"";
  return refused;
}

Json ResultObject(const Result &r) {
  Json o = Json::object();
  o["outcome"] = OutcomeName(r.outcome);
  // Messages can quote file names of any bytes, while JSON text is UTF-8, so the free texts are
  // converted first.
  o["message"] = dyxviews::Utf8Text(r.message);
  o["code"] = r.code;
  // A negative number means no job, as in the answers of pause or accept, and travels as null.
  o["job"] = r.job >= 0 ? Json(r.job) : Json(nullptr);
  o["new_job"] = r.newJob >= 0 ? Json(r.newJob) : Json(nullptr);
  Json changes = Json::array();
  for (const std::string &c : r.changes) changes.push_back(dyxviews::Utf8Text(c));
  o["changes"] = std::move(changes);
  o["warning"] = dyxviews::Utf8Text(r.warning);
  return o;
}

Result ResultOf(const Json &o) {
  Result r;
  r.outcome = Outcome::Failed;
  if (!o.is_object() || !o.contains("outcome") || !o["outcome"].is_string()) {
    r.message = "dyxd's answer is not a result";
    return r;
  }
  const std::string outcome = o["outcome"].get<std::string>();
  for (const Outcome candidate :
       {Outcome::Done, Outcome::NotFound, Outcome::Refused, Outcome::Failed})
    if (outcome == OutcomeName(candidate)) r.outcome = candidate;
  r.message = o.value("message", "");
  r.warning = o.value("warning", "");
  // A number is taken only when it is an integer, so a null job leaves the default of Result in
  // place.
  if (o.contains("code") && o["code"].is_number_integer()) r.code = o["code"].get<int32_t>();
  if (o.contains("job") && o["job"].is_number_integer()) r.job = o["job"].get<int32_t>();
  if (o.contains("new_job") && o["new_job"].is_number_integer())
    r.newJob = o["new_job"].get<int32_t>();
  if (o.contains("changes") && o["changes"].is_array())
    for (const Json &c : o["changes"])
      if (c.is_string()) r.changes.push_back(c.get<std::string>());
  return r;
}

}  // namespace dyxactions
