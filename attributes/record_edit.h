// How a field accessor touches a job: the whole record is read, the copy
// changed and written back whole; the record store announces a real change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/record_store.h"

namespace dyx {

// Reads the job and hands its record to `use`; the read's code when it fails.
template <typename Use>
int32_t WithRecord(int32_t job, Use &&use) {
  JobRecord record;
  if (const int32_t rc = RecordStore::Instance().Read(job, record); rc != 0) return rc;
  return use(record);
}

// Reads the job, lets `change` edit the copy and writes it back: 0, the read's
// code (nothing is written), or the write's code.
template <typename Change>
int32_t ChangeRecord(int32_t job, Change &&change) {
  RecordStore &store = RecordStore::Instance();
  JobRecord record;
  if (const int32_t rc = store.Read(job, record); rc != 0) return rc;
  change(record);
  return store.Write(job, record);
}

// A record's text field as a terminated string. A whole-record write may have
// left a field without its terminator; the copy rules measure their source,
// and must not run on into the next fields or past the record.
template <size_t N>
struct FieldText {
  explicit FieldText(const char (&field)[N]) {
    std::memcpy(text, field, N);
    text[N] = '\0';
  }
  char text[N + 1];
};

}  // namespace dyx
