// Helpers for tests that look at job records and the record file directly.
#pragma once

#include <cstring>
#include <string>

#include "core/job_record.h"
#include "dyx_test.h"

namespace dyxtest {

// A record as a test sets it up: every byte chosen, links empty.
inline DYXJobRecord MakeRecord(int32_t job, int32_t state = DYX_STATE_QUEUED, int32_t queue = 1) {
  DYXJobRecord r;
  std::memset(&r, 0, sizeof r);
  r.LocalJobNumber = job;
  r.JobState = state;
  r.QueueNumber = queue;
  r.NextJob = -1;
  r.PreviousJob = -1;
  r.RealJobNumber = -1;
  std::snprintf(r.UserDescriptor, sizeof r.UserDescriptor, "job %d", job);
  return r;
}

// The record of `job` as it lies in the record file bytes, if the file holds it.
inline bool RecordInFile(const std::string &fileBytes, int32_t job, DYXJobRecord &out) {
  const size_t at = static_cast<size_t>(job) * sizeof(DYXJobRecord);
  if (fileBytes.size() < at + sizeof(DYXJobRecord)) return false;
  std::memcpy(&out, fileBytes.data() + at, sizeof out);
  return true;
}

// Writes records into a fresh record file before the library starts.
inline void WriteRecordFile(const std::string &hostPath, const std::vector<DYXJobRecord> &records) {
  std::string bytes;
  for (const auto &r : records) {
    const size_t at = static_cast<size_t>(r.LocalJobNumber) * sizeof(DYXJobRecord);
    if (bytes.size() < at + sizeof r) bytes.resize(at + sizeof r, '\0');
    std::memcpy(bytes.data() + at, &r, sizeof r);
  }
  WriteHostFile(hostPath, bytes);
}

}  // namespace dyxtest
