/*
 * Builds an in-memory image of the record file and brings image and file up to date with the
 * journal. Load maps the file, or reads it when no view is to be had, then replays the journal
 * through Put. Jobs below mappedCount_ live in the view, the others in beyond_.
 */
#include "core/record_image.h"

#include <algorithm>
#include <set>

#include "core/record_journal.h"
#include "dyx/runtime.h"
#include "platform/runtime_internal.h"

namespace dyx {

bool RecordImage::Load(const std::string &path) {
  Release();
  loaded_ = complete_ = false;
  const S_FileHandle f = S_FileOpen(path.c_str(), S_FILE_READ);
  if (f == 0) return false;
  loaded_ = true;
  int32_t size = 0;
  if (S_FileSize(f, &size) == 0) {
    const int32_t n = std::min(size / static_cast<int32_t>(kRecordSize), kMaxJobs);
    const size_t bytes = static_cast<size_t>(n) * kRecordSize;
    mapped_ = static_cast<JobRecord *>(rt::MapFilePrivate(f, bytes));
    if (mapped_ != nullptr) {
      mappedCount_ = n;
      complete_ = true;
    } else {
      // No view to be had (or an empty file): one read into memory.
      beyond_.resize(static_cast<size_t>(n));
      const int32_t got = rt::FileReadAt(f, 0, beyond_.data(), static_cast<int32_t>(bytes));
      complete_ = got == static_cast<int32_t>(bytes);
      beyond_.resize(got > 0 ? static_cast<size_t>(got) / kRecordSize : 0);
    }
  }
  S_FileClose(f);
  ApplyJournal(path);
  return true;
}

void RecordImage::Release() {
  rt::UnmapFile(mapped_, static_cast<size_t>(mappedCount_) * kRecordSize);
  mapped_ = nullptr;
  mappedCount_ = 0;
  beyond_.clear();
}

void RecordImage::Put(int32_t job, const JobRecord &record) {
  if (!ValidJobNumber(job)) return;
  if (job < mappedCount_) {
    mapped_[job] = record;
    return;
  }
  const auto at = static_cast<size_t>(job - mappedCount_);
  // With 5 mapped records and beyond_ empty, job 7 gives at 2: beyond_ grows to 3, and jobs 5 and
  // 6 become zero records.
  if (at >= beyond_.size()) beyond_.resize(at + 1, JobRecord{});
  beyond_[at] = record;
}

void RecordImage::ApplyJournal(const std::string &path) {
  std::set<int32_t> replayed;
  const int32_t batches = RecordJournal::Read(path, [&](int32_t job, const JobRecord &record) {
    Put(job, record);
    replayed.insert(job);
  });
  if (batches == 0) return;
  // Written in job order, neighbours in one call, then forced to the disk
  // (with whatever else was written in place and not yet forced); only then
  // may the journal go.
  const S_FileHandle f = S_FileOpen(path.c_str(), S_FILE_OPEN_RW);
  if (f == 0) return;
  bool written = true;
  std::vector<rt::WritePiece> run;
  int32_t first = -1;
  auto writeRun = [&] {
    // The write is evaluated before the old value of written, so later runs are still tried after
    // one fails.
    if (!run.empty())
      written = rt::FileWriteAt(f, int64_t{first} * static_cast<int64_t>(kRecordSize), run.data(),
                                static_cast<int>(run.size())) &&
                written;
    run.clear();
  };
  for (int32_t job : replayed) {
    // Jobs 3, 4 and 7 make two runs: 7 is not 3 + 2, so 3 and 4 go out first, at byte 5544.
    if (run.empty() || job != first + static_cast<int32_t>(run.size())) {
      writeRun();
      first = job;
    }
    run.push_back({&(*this)[job], kRecordSize});
  }
  writeRun();
  // A failed write or sync keeps the journal for the next start. When batches were found but none
  // handed over, replayed is empty, yet the file is still synced before the journal is voided.
  if (written && rt::FileSync(f)) RecordJournal::Void(path);
  S_FileClose(f);
}

}  // namespace dyx
