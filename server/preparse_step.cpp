// The pre-parse step of every received job: the head of its data names the
// job and fills its fields, as the server's receivers have it done.
#include "server/preparse_step.h"

#include "common/receiver_preparse.h"

namespace dyxd {

void PreParseSubFile0(int32_t job) { dyxviews::PreParseSubFile0(job); }

}  // namespace dyxd
