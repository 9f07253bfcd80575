// Removal of every file a job owns: spool files, auxiliary side files, the
// files of its external reference list, its output file and its history.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dyx {

// The per-job auxiliary path patterns ("%d"-style, formatted with the job
// number), in removal order, ended by a null entry.
extern const char *const kAuxiliaryFiles[];
// The job's output file pattern ("%08d").
extern const char *const kOutputFile;

// 0, or -2 when the job's record cannot be read or it is not in use.
// With `mark`, the job's destruction mark is left first (see below).
// Called under the library lock.
int32_t RemoveJobFiles(int32_t job, bool mark = false);
// The same removal by job number alone, whatever the record says: for files
// that no job in use owns (a stop of the server between a destruction's file
// removal and its record reaching the disk, or the reverse at creation).
void RemoveFilesOfJobNumber(int32_t job, bool mark = false);

// A destruction's mark: "%05d.DEL" of the job in its group directory (its
// history file renamed, or an empty file), made before any other of the
// job's files goes and left until the job's Unused record is on the disk. A
// start that finds a job in use without its data beside this mark knows
// that its destruction had begun, where the missing data alone would not
// tell (an archive job keeps its record without its data). The removal of
// the job's files never takes it.
std::string DestructionMark(int32_t job);
// Whether `name` in the group directory of number `group` is the mark of a
// job of that group; the job in `job`.
bool DestructionMarkName(std::string_view name, int32_t group, int32_t &job);
// Removes the mark this process left for the job number, once its Unused
// record is on the disk (a creation that reuses the number). Under the
// library lock.
void ClearDestructionMark(int32_t job);
// Whether this process left marks it has not removed yet.
bool DestructionMarksLeft();
// Removes every mark this process left (the start-up's end, once
// everything is on the disk).
void ClearDestructionMarks();

}  // namespace dyx
