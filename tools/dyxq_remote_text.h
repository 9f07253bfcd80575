// dyxq's text for what dyxd answers: the same listing, job and status texts
// that dyxq prints on a root of its own, from dyxd's JSON objects.
#pragma once

#include <string>

#include "tools/dyxq.h"

namespace dyxq {

std::string RemoteText(const std::string &command, const Args &args, const Json &result);

}  // namespace dyxq
