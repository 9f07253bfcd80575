// The JSON objects that dyxq prints and dyxd answers on its control socket:
// a job (show), the queues' listing (list), the store (list --all), the
// queues themselves (queues) and the pipeline's status (status). One builder for both programs, so the two never
// drift apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/job_info.h"
#include "common/pipeline_state.h"

namespace dyxviews {

using Json = nlohmann::ordered_json;

// The document as it is printed: indented two spaces, ending in a line feed.
std::string JsonText(const Json &doc);
// A member as text: strings as they are, numbers as JSON writes them, null,
// a missing member or a document that is no object as "".
std::string MemberText(const Json &j, const char *key);

// What a job is called and who sent it, as every front end shows them. The
// record's fields stay as the receivers and the pre-parser fill them:
//   title  JobDescriptor: PostScript %%Title, PDF Info Title, PJL JOB NAME,
//          dyxq submit's file name, IPP job-name; for an LPD job (one with
//          an LPD host) UserDescriptor, its J line, else N (JobDescriptor)
//   owner  SubmittedBy when set (the full %%For of PostScript, LPD P, IPP
//          requesting-user-name), else UserDescriptor (PostScript %%For cut
//          to 31 bytes, PDF Info Author, PJL USERNAME, dyxq submit --name),
//          but never an LPD job's J line
struct JobNames {
  std::string title;
  std::string owner;
};
JobNames NamesOf(const std::string &userDescriptor, const std::string &jobDescriptor,
                 const std::string &lpdHost, const std::string &submittedBy);
JobNames NamesOf(const JobInfo &info);
// The names of job `job` from its record; nothing when it has none.
std::optional<JobNames> NamesOfJob(int32_t job);

Json JobObject(const JobInfo &info);
// The jobs of the queues, head first.
Json ListingObject(const std::string &root, const std::vector<int32_t> &queues);
// Every job in use (whose record names `queue`, when given), by job number.
Json StoreObject(const std::string &root, const std::optional<int32_t> &queue);
// Each valid queue: number, type, LPD name, whether it may print, job count.
Json QueuesObject(const std::string &root);
// The stage lists and the status walk as members of `doc`.
void AddStatusMembers(Json &doc, const PipelineState &state, const std::vector<int32_t> &jobs);

}  // namespace dyxviews
