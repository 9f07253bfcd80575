// Submission of a written file as a job's sub-file, for the library's own
// producers (duplication).
#pragma once

#include <cstdint>

namespace dyx {

// Counts the file, adds its size and moves it to the job's final spool name.
// 0, or a code (-1 index outside 0..999, -4 missing file or failed rename, a
// record store code). Called under the library lock.
int32_t SubmitFile(const char *path, int32_t job, int32_t index);

}  // namespace dyx
