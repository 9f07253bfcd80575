// What the operator's tools show of a job, read from its record through the
// public interface. Used by dyxq and dyxd alike.
#pragma once

#include <cstdint>
#include <string>

namespace dyxviews {

struct JobInfo {
  int32_t job = -1;
  int32_t queue = -1;
  int32_t rank = 0;  // 1-based place in its queue; 0 when not queued
  int32_t state = 0;
  std::string name;
  std::string document;
  int32_t source = 0;
  int32_t fileCount = 0;
  int64_t size = 0;
  int32_t arrived = 0;
  uint32_t attributes = 0;
  int32_t realJob = -1;
  int32_t pointers = 0;
  std::string subFile0;
  int32_t printTime = 0;  // runtime clock seconds; 0 when none
  int32_t alertId = -1;   // the scheduler's alert for the print time; -1 when none
  // The other fields that `dyxq set` changes.
  std::string cust1, cust2, ticket, lpdhost, cust5, cust6, device, error;
  int32_t pages = 0;
  int32_t mode = 0;
  std::string submittedBy;  // who sent the job (the LPD user)
};

// 0 and the job's fields; DYX_E_JOB_NOT_FOUND for a job not in use (an
// unused record included), or the library's code.
int32_t ReadJobInfo(int32_t job, JobInfo &info);

}  // namespace dyxviews
