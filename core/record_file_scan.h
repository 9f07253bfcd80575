// One sequential pass over the record file, outside the record store: for the
// start-up's checks, which look at every record at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/job_record.h"

namespace dyx {

// Hands every whole record of the file to `visit`, in job order, a chunk of
// records per read. False when the file cannot be opened, its size is unknown
// or a read comes up short.
bool ScanRecordFile(const std::string &path,
                    const std::function<void(int32_t job, const JobRecord &record)> &visit);

}  // namespace dyx
