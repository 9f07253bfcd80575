// One sequential pass over the record file, outside the record store: for the
// start-up's checks, which look at every record at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/job_record.h"

namespace dyx {

// Hands every whole record of the file to `visit`, in job order, a chunk of
// records per read. False when the file cannot be opened, its size is unknown
// or a read comes up short.
bool ScanRecordFile(const std::string &path,
                    const std::function<void(int32_t job, const JobRecord &record)> &visit);

// The file's whole records, copied in one scan: what the start-up's checks
// look at where the start-up has no image of the file.
class RecordFileCopy {
 public:
  // False when the scan fails (see ScanRecordFile).
  bool Read(const std::string &path);
  int32_t Size() const { return static_cast<int32_t>(records_.size()); }
  const JobRecord &operator[](int32_t job) const { return records_[static_cast<size_t>(job)]; }

 private:
  std::vector<JobRecord> records_;
};

}  // namespace dyx
