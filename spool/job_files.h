// Removal of every file a job owns: spool files, auxiliary side files, the
// files of its external reference list, its output file and its history.
#pragma once

#include <cstdint>

namespace dyx {

// The per-job auxiliary path patterns ("%d"-style, formatted with the job
// number), in removal order, ended by a null entry.
extern const char *const kAuxiliaryFiles[];
// The job's output file pattern ("%08d").
extern const char *const kOutputFile;

// 0, or -2 when the job's record cannot be read or it is not in use.
// Called under the library lock.
int32_t RemoveJobFiles(int32_t job);
// The same removal by job number alone, whatever the record says: for files
// that no job in use owns (a stop of the server between a destruction's file
// removal and its record reaching the disk, or the reverse at creation).
void RemoveFilesOfJobNumber(int32_t job);

}  // namespace dyx
