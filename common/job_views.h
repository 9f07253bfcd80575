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
