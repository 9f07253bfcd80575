// The record store's journal. A flush of the cache is first appended whole,
// with a checksum, to one sequential file beside the record file and forced
// to the disk there (one short sequential write and one sync, where writing
// the records in place and syncing the record file would cost a sync of
// scattered pages); the records are then written in place, and the record
// file is forced to the disk later, for many flushes at once. A start after a
// power cut applies the journal's batches to the record file again, so that
// every flush reaches the disk whole or not at all, and a record torn across
// its pages by the cut is written again whole.
//
// The file: batches one after another from its start, each a 48-byte header
// (magic, version, flags, number of records, the generation's salt, the batch's
// sequence number in the generation, the boot of the machine that wrote it,
// the checksum) and its records, each as
// the job number, four zero bytes and the 1848 record bytes (version 1), or
// those entries as one LZ4 block after a word of its length, padded to 8
// bytes (version 2, when that is shorter). A generation
// starts at the start of the file, with a new random salt, once the record
// file holds every batch of the last one on the disk; what lies beyond its
// batches (the rest of older generations) fails the salt, the sequence or the
// checksum, and so does a batch torn by a cut.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/job_record.h"
#include "dyx/runtime.h"
#include "platform/runtime_internal.h"

namespace dyx {

class RecordJournal {
 public:
  // Every flush writes at most the whole cache.
  static constexpr int kMaxBatch = 20;
  // The store ends a generation (forcing the record file to the disk) once
  // it holds this much, so the file never needs more than that and one batch.
  static constexpr int64_t kLimit = 32 << 20;

  struct Entry {
    int32_t job;
    const JobRecord *record;
  };

  static std::string PathFor(const std::string &recordPath) { return recordPath + ".journal"; }

  RecordJournal() = default;
  ~RecordJournal() { Close(); }
  RecordJournal(const RecordJournal &) = delete;
  RecordJournal &operator=(const RecordJournal &) = delete;

  // Opens the journal of the record file, creating it when missing, and
  // starts a generation. False when it cannot be had.
  bool Open(const std::string &recordPath);
  void Close();
  bool IsOpen() const { return file_ != 0; }

  // Appends one batch (1 to 20 records) to the generation and forces it to
  // the disk. True when the batch is on the disk. `fileBehind`: the batch is
  // committed again because it could not be written in place, so that even
  // a start in this boot of the machine applies the journal.
  bool Commit(const Entry *entries, int count, bool fileBehind = false);
  // Bytes that the generation holds.
  int64_t Size() const { return end_; }
  // Batches committed since the journal was opened, over all generations.
  uint64_t Committed() const { return committed_; }
  // The record file holds every batch of the generation on the disk: the
  // next batch starts a new one at the start of the file. Writes nothing.
  void StartGeneration();
  // Voids the journal on the disk (its first header zeroed and synced), so
  // that no start applies it again. True on success.
  bool Void();

  // Hands the records of the journal's last generation to `apply`, in the
  // order they were committed; the number of batches found (0 when there is
  // no journal or nothing valid in it). A journal written in this boot of
  // the machine is not applied (the record file lost nothing since: only a
  // power cut or a crash of the system loses what was written in place),
  // unless a flush could not be written in place.
  static int32_t Read(const std::string &recordPath,
                      const std::function<void(int32_t job, const JobRecord &record)> &apply);
  // Voids the journal of the record file, if it has one. True when there is
  // none afterwards that a start would apply.
  static bool Void(const std::string &recordPath);

 private:
  S_FileHandle file_ = 0;
  uint64_t salt_ = 0;
  uint64_t sequence_ = 0;
  uint64_t committed_ = 0;
  int64_t end_ = 0;       // where the next batch goes
  int64_t fileSize_ = 0;  // the journal file's size as last forced to the disk
  rt::BootIdentity boot_{};
  std::vector<unsigned char> batch_;
  std::vector<unsigned char> packed_;  // the batch compressed
};

}  // namespace dyx
