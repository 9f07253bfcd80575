// What the job monitor knows about the jobs of the print pipeline: the job
// being ripped, those waiting to print, those printing, and the rest, each as
// a (tracking key, job number) pair. Only the monitor task touches it, one
// message at a time, so it has no lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace dyx::monitor {

struct Pair {
  int32_t key = 0;
  int32_t job = 0;
  bool operator==(const Pair &) const = default;
};
inline constexpr Pair kEmptyPair{-1, -1};

inline constexpr int32_t kPrintingSlots = 16;
inline constexpr int32_t kJobSetSize = 8;
inline constexpr int32_t kRecordWords = 41;  // 164 bytes, word 0 the tracking key

using TrackingRecord = std::array<int32_t, kRecordWords>;
using JobSet = std::array<Pair, kJobSetSize>;

// The monitor note (67003) codes.
enum Note : int32_t {
  kNoteStartRip = 1,
  kNoteSelectKey = 3,
  kNoteClearSelection = 4,
  kNotePrinting = 5,
  kNoteForgetKey = 6,
  kNoteAddRipped = 7,
  kNoteRemoveRipped = 8,
  kNoteWaiting = 9,
  kNoteRemoveWaiting = 10,
  kNoteAddPending = 13,
  kNoteState9 = 14,
  kNoteState10 = 15,
  kNoteAddSecondSet = 16,
  kNoteRemoveSecondSet = 17,
};

class TrackedJobs {
 public:
  // All zero, as the library is loaded: every pair (0, 0), lists empty. The
  // proper empty form comes with Reset.
  TrackedJobs() = default;

  // Query code 0: every pair (-1, -1), every list empty. No note.
  void Reset();

  // Runs the operation of an update code on (key, job); codes outside 1..18
  // do nothing. True when the code is one of the table.
  bool Update(uint32_t code, int32_t key, int32_t job);

  void StartRip(int32_t key, int32_t job);
  void EndRip(int32_t key);
  void SelectKey(int32_t key);
  void ClearSelection(int32_t key);
  void StartPrint(int32_t key);
  void ForgetKey(int32_t key);
  void AddRipped(int32_t key, int32_t job);
  void RemoveRipped(int32_t key, int32_t job);
  void Requeue(int32_t key);
  void RemoveWaiting(int32_t key);
  void AddToFirstSet(int32_t job);
  void RemoveFromFirstSet(int32_t job);
  void AddPending(int32_t key, int32_t job);
  void SetPreproc(int32_t key, int32_t job);
  void SetLimbo(int32_t key, int32_t job);
  void AddToSecondSet(int32_t job);
  void RemoveFromSecondSet(int32_t job);

  // Tracking records that peers store and fetch by key (equal keys only).
  const TrackingRecord *FindRecord(int32_t key) const;
  // Replaces the record with the same word 0 or appends it; false (nothing
  // changed) when no memory could be had.
  bool StoreRecord(const TrackingRecord &record);

  const Pair &Ripping() const { return ripping_; }
  const std::vector<Pair> &Waiting() const { return waiting_; }
  const std::array<Pair, kPrintingSlots> &Printing() const { return printing_; }
  const Pair &Selected() const { return selected_; }
  const JobSet &FirstSet() const { return firstSet_; }
  const JobSet &SecondSet() const { return secondSet_; }

 private:
  // End rip; false when memory for the list entries could not be had, and
  // then nothing changed.
  bool EndRipChecked(int32_t key);

  std::vector<Pair> ripped_;
  std::vector<Pair> pending_;
  std::vector<Pair> waiting_;
  std::vector<TrackingRecord> records_;
  std::array<Pair, kPrintingSlots> printing_{};
  JobSet firstSet_{};
  JobSet secondSet_{};
  Pair ripping_{};
  Pair selected_{};
};

// The monitor's state, in the library's static storage.
TrackedJobs &TheTrackedJobs();

}  // namespace dyx::monitor
