/*
 * Reads a record file front to back in chunks and passes its records to a callback, or gathers
 * them in a vector.
 */
#include "core/record_file_scan.h"

#include <algorithm>
#include <vector>

#include "dyx/runtime.h"

namespace dyx {

bool ScanRecordFile(const std::string &path,
                    const std::function<void(int32_t job, const JobRecord &record)> &visit) {
  const S_FileHandle f = S_FileOpen(path.c_str(), S_FILE_READ);
  if (f == 0) return false;
  const int32_t size = S_GetFileSize(path.c_str());
  // Only whole records count: 4000 bytes at 1848 each give 2, and the odd 304 are ignored.
  const int32_t n = size < 0 ? -1 : std::min(size / static_cast<int32_t>(kRecordSize), kMaxJobs);
  bool ok = n >= 0;
  constexpr int32_t kChunk = 32;
  std::vector<JobRecord> chunk(kChunk);
  for (int32_t at = 0; ok && at < n; at += kChunk) {
    const int32_t want = std::min(kChunk, n - at);
    const int32_t bytes = want * static_cast<int32_t>(kRecordSize);
    // A short read drops its whole chunk, though the chunks before it have already been visited.
    ok = S_FileRead(f, chunk.data(), bytes) == bytes;
    for (int32_t i = 0; ok && i < want; ++i) visit(at + i, chunk[i]);
  }
  S_FileClose(f);
  return ok;
}

bool RecordFileCopy::Read(const std::string &path) {
  records_.clear();
  return ScanRecordFile(path, [&](int32_t, const JobRecord &r) { records_.push_back(r); });
}

}  // namespace dyx
