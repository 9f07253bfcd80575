// The record file read once, whole, at the start-up: the link check, the
// store's index, the queue set-ups, the recovery and the final list check all
// work from this one image, which the store keeps equal to the file while the
// start-up runs (every record it writes back goes into the image too). A
// journal left by a stop is applied to the image and to the file first.
//
// The image is the file's pages mapped from the page cache in one go (a
// private view: what the start-up writes into it stays in this process),
// which costs less than copying them into fresh memory; records that the
// start-up adds beyond the end of the file are kept beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/job_record.h"

namespace dyx {

class RecordImage {
 public:
  RecordImage() = default;
  ~RecordImage() { Release(); }
  RecordImage(const RecordImage &) = delete;
  RecordImage &operator=(const RecordImage &) = delete;

  // Reads the file (at most 10000 records) and applies its journal. False
  // when the file cannot be opened; `Complete()` tells whether every whole
  // record of the file could be read.
  bool Load(const std::string &path);

  bool Loaded() const { return loaded_; }
  bool Complete() const { return complete_; }
  int32_t Size() const { return mappedCount_ + static_cast<int32_t>(beyond_.size()); }
  const JobRecord &operator[](int32_t job) const {
    return job < mappedCount_ ? mapped_[job] : beyond_[static_cast<size_t>(job - mappedCount_)];
  }
  // True when the job's record lies in the file's view, whose place in
  // memory stays put while the image lives (the records beyond may move).
  bool InView(int32_t job) const { return job >= 0 && job < mappedCount_; }
  // A record written to the file at its place; a place beyond the end grows
  // the image as the file grows, with zero records in between.
  void Put(int32_t job, const JobRecord &record);

 private:
  // The journal's batches into the image, then into the file and onto the
  // disk; the journal is voided once the file holds them.
  void ApplyJournal(const std::string &path);
  void Release();

  JobRecord *mapped_ = nullptr;  // the file's records, a view of its pages
  int32_t mappedCount_ = 0;
  std::vector<JobRecord> beyond_;  // the records after them
  bool loaded_ = false;
  bool complete_ = false;
};

}  // namespace dyx
