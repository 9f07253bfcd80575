// The pre-parse step of every received job. The pre-parser is not part of
// this tree yet: until it is, the step leaves the job as it was spooled.
#include "server/preparse_step.h"

namespace dyxd {

void PreParseSubFile0(int32_t /*job*/) {}

}  // namespace dyxd
