// The receivers' pre-parse step: the head of a job's print data turned into
// job fields, between its submission and its append to a queue.
#pragma once

#include <cstdint>

namespace dyxd {

void PreParseSubFile0(int32_t job);

}  // namespace dyxd
