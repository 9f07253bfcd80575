// The parse context of one DYXParsePDLFile call: the job, its pre-parse
// dictionary's names and whether anything was written into it.
#include <cstdio>

#include "dyxcall/src/preparse.h"

namespace dyx {

void InitParseContext(ParseContext &context, int32_t job) {
  context.job = job;
  std::snprintf(context.dictionary, sizeof context.dictionary, "sfpreparse%d",
                static_cast<int>(job));
  context.modified = 0;
  std::snprintf(context.path, sizeof context.path, "/scsi0/spool/jobconf/job%d.preparse.conf",
                static_cast<int>(job));
}

void WritePreparseKey(ParseContext &context, const char *key, const char *value) {
  dictWriteEx(context.dictionary, key, value);
  context.modified = 1;
}

}  // namespace dyx
