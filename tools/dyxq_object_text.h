// dyxq's texts of its JSON objects: the listing, the store, a job, the
// pipeline's status, and what dyxd answers for set and pipeline. The same
// texts whether dyxq works on the root or dyxd answers for it.
#pragma once

#include <string>

#include "tools/dyxq.h"

namespace dyxq {

// The queues' listing (common's ListingObject); with skipEmpty, empty queues
// are summed up in one line.
std::string ListingTextOf(const Json &doc, bool skipEmpty);
std::string StoreTextOf(const Json &doc);   // StoreObject
std::string QueuesTextOf(const Json &doc);  // QueuesObject
std::string JobTextOf(const Json &job);     // JobObject
std::string StatusTextOf(const Json &doc);  // AddStatusMembers, and a "note" first if there is one
// The text of a command's result object as dyxd gives it.
std::string ObjectText(const std::string &command, const Args &args, const Json &result);

}  // namespace dyxq
