// Integer fields of the job record: attribute bits, counters, modes, sizes,
// destinations, languages and the resource list.
#include <cstdint>
#include <limits>

#include "attributes/record_edit.h"
#include "core/frame.h"
#include "dyx/dyx.h"

using namespace dyx;

namespace {

// The last index a sub-file name can carry.
constexpr int32_t kLastSubFileIndex = 999;

// A plain integer getter: the field, or the read's code.
template <typename Get>
int32_t GetField(int32_t job, int32_t shutDown, Get &&get) {
  // The result after shut-down is a parameter because the exports disagree on it: the getters that
  // use this helper pass 0 or -1, not DYX_E_SHUT_DOWN.
  return FramedCode(shutDown, [&]() -> int32_t {
    // The field and the read's code share one return value, so a negative result can be either. An
    // attribute word of 0x80000000, for example, comes back as -2147483648.
    return WithRecord(job, [&](const JobRecord &r) -> int32_t { return static_cast<int32_t>(get(r)); });
  });
}

// A plain setter: read, change, write; the write's result.
template <typename Change>
int32_t SetField(int32_t job, int32_t shutDown, Change &&change) {
  // `change` edits a private copy of the record. When the read fails it is not run at all and
  // nothing is written.
  return FramedCode(shutDown, [&]() -> int32_t { return ChangeRecord(job, change); });
}

// A setter whose write result nobody looks at: 0 once the record was read.
template <typename Change>
int32_t SetFieldIgnoringWrite(int32_t job, Change &&change) {
  // A failed read or a shut-down library is still reported; only the code of the write is dropped.
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    return WithRecord(job, [&](JobRecord &r) -> int32_t {
      change(r);
      RecordStore::Instance().Write(job, r);
      return 0;
    });
  });
}

// Getters that hand the value back twice, as their result and through `out`.
// `out` holds -1 until there is something better, also after shut-down.
template <typename Get>
int32_t GetIntoOut(int32_t job, int32_t *out, bool readErrorIsMinusOne, Get &&get) {
  // Tested before the frame, so a NULL `out` gives DYX_E_PARAM even after shut-down.
  if (out == nullptr) return DYX_E_PARAM;
  *out = -1;
  return FramedCode(-1, [&]() -> int32_t {
    JobRecord r;
    // `value` first carries the read's code and, once that is 0, is reused for the field.
    int32_t value = RecordStore::Instance().Read(job, r);
    if (value != 0) {
      // Folds the different read codes into one: a -3 from the store reaches the caller as -1, in
      // the result and in `out` alike.
      if (readErrorIsMinusOne) value = -1;
    } else {
      // `get` may also return an error code of its own, as DYXGetSubFileLanguage does; it then
      // travels both ways just like a value.
      value = get(r);
    }
    *out = value;
    return value;
  });
}

}  // namespace

// ---- attribute bits ------------------------------------------------------------

extern "C" DYX_EXPORT int32_t DYXGetJobAttribute(int32_t job) {
  return GetField(job, 0, [](const JobRecord &r) { return r.JobAttribute; });
}

// Replaces the whole word, so a bit missing from `bits` is switched off, DYX_ATTR_PRINT_TIME_SET
// included. The two mask calls below leave the other bits alone.
extern "C" DYX_EXPORT int32_t DYXSetJobAttribute(int32_t job, uint32_t bits) {
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) { r.JobAttribute = bits; });
}

// The read and the write share one framed call. A caller that pairs DYXGetJobAttribute with
// DYXSetJobAttribute instead leaves a gap in which another task may change the bits.
extern "C" DYX_EXPORT int32_t DYXJobAttributeSetMask(int32_t job, uint32_t mask) {
  // With 0x5 stored, a mask of 0x2 gives 0x7; bits that are already on stay on.
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) { r.JobAttribute |= mask; });
}

extern "C" DYX_EXPORT int32_t DYXJobAttributeResetMask(int32_t job, uint32_t mask) {
  // With 0x7 stored, a mask of 0x2 gives 0x5. The print-time alert uses this call to take its own
  // bit away before it moves the job.
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) { r.JobAttribute &= ~mask; });
}

// ---- counters and numbers chosen by the callers --------------------------------

extern "C" DYX_EXPORT int32_t DYXGetJobScript(int32_t job) {
  return GetField(job, 0, [](const JobRecord &r) { return r.JobScript; });
}

extern "C" DYX_EXPORT int32_t DYXSetJobScript(int32_t job, int32_t script) {
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) { r.JobScript = script; });
}

extern "C" DYX_EXPORT int32_t DYXGetNumRecords(int32_t job) {
  return GetField(job, 0, [](const JobRecord &r) { return r.NumRecords; });
}

extern "C" DYX_EXPORT int32_t DYXSetNumRecords(int32_t job, int32_t count) {
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) { r.NumRecords = count; });
}

extern "C" DYX_EXPORT int32_t DYXGetRecordPageCountMin(int32_t job) {
  return GetField(job, 0, [](const JobRecord &r) { return r.RecordPageCountMin; });
}

extern "C" DYX_EXPORT int32_t DYXSetRecordPageCountMin(int32_t job, int32_t count) {
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) { r.RecordPageCountMin = count; });
}

extern "C" DYX_EXPORT int32_t DYXGetRecordPageCountMax(int32_t job) {
  return GetField(job, 0, [](const JobRecord &r) { return r.RecordPageCountMax; });
}

extern "C" DYX_EXPORT int32_t DYXSetRecordPageCountMax(int32_t job, int32_t count) {
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) { r.RecordPageCountMax = count; });
}

extern "C" DYX_EXPORT int32_t DYXGetOverrideFlag(int32_t job) {
  // After shut-down this gives -1, where the counters above give 0.
  return GetField(job, -1, [](const JobRecord &r) { return r.ZelkoConfig; });
}

extern "C" DYX_EXPORT int32_t DYXSetOverrideFlag(int32_t job, int32_t flag) {
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) { r.ZelkoConfig = flag; });
}

// Sub-files are counted by their submission, never set here.
extern "C" DYX_EXPORT int32_t DYXGetNumSubFiles(int32_t job) {
  // DYXGetJobDest compares its sub-file index with this same count.
  return GetField(job, -1, [](const JobRecord &r) { return r.FileCount; });
}

extern "C" DYX_EXPORT int32_t DYXSetResultState(int32_t job, int32_t state) {
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) { r.JobResultState = state; });
}

extern "C" DYX_EXPORT int32_t DYXGetModeField(int32_t job, int32_t *mode) {
  return GetIntoOut(job, mode, false, [](const JobRecord &r) { return r.outputMode; });
}

extern "C" DYX_EXPORT int32_t DYXSetModeField(int32_t job, int32_t mode) {
  // Uses -1 for shut-down, the same value that DYXGetModeField gives then.
  return SetField(job, -1, [&](JobRecord &r) { r.outputMode = mode; });
}

extern "C" DYX_EXPORT int32_t DYXGetNumPages(int32_t job, int32_t *pages) {
  return GetIntoOut(job, pages, false, [](const JobRecord &r) { return r.numPages; });
}

extern "C" DYX_EXPORT int32_t DYXSetNumPages(int32_t job, int32_t pages) {
  return SetField(job, -1, [&](JobRecord &r) { r.numPages = pages; });
}

// ---- variable-data master ------------------------------------------------------
// A job names its master either by number or by name, never both.

extern "C" DYX_EXPORT int32_t DYXGetKorvoMaster(int32_t job, int32_t *master) {
  // -1 stands for a failed read here, and it is also the number that DYXSetKorvoPlusMaster stores,
  // so a caller sees the same answer for an unreadable job and for one whose master is given by
  // name.
  return GetIntoOut(job, master, true, [](const JobRecord &r) { return r.korvoMasterNumber; });
}

extern "C" DYX_EXPORT int32_t DYXSetKorvoMaster(int32_t job, int32_t master) {
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) {
    r.korvoMasterNumber = master;
    // Without this the job would keep its old name beside the new number. Once it is cleared,
    // DYXGetKorvoPlusMaster answers that the job names no master.
    std::memset(r.korvoPlusMaster, 0, sizeof r.korvoPlusMaster);
  });
}

// ---- duplication and tickets ---------------------------------------------------

extern "C" DYX_EXPORT int32_t DYXGetOriginalJobNumber(int32_t job, int32_t *original) {
  if (original == nullptr) return DYX_E_PARAM;
  // After shut-down the body does not run, so `original` keeps what the caller had in it; only a
  // failed read sets it to -1.
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    JobRecord r;
    if (const int32_t rc = RecordStore::Instance().Read(job, r); rc != 0) {
      *original = -1;
      return rc;
    }
    *original = r.OriginalJobNumber;
    return 0;
  });
}

extern "C" DYX_EXPORT int32_t DYXSetJobTicket(int32_t job, uint32_t first, uint32_t second) {
  // These two words are separate from the JobTicket text, which DYXSetCust stores under selector
  // 3.
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) {
    r.ZelkoJobTicket[0] = first;
    r.ZelkoJobTicket[1] = second;
  });
}

// ---- per sub-file fields: one value serves every sub-file of the job ------------

extern "C" DYX_EXPORT int32_t DYXGetJobDest(int32_t job, int32_t subFile, int32_t *destination) {
  if (destination == nullptr) return DYX_E_PARAM;
  *destination = -1;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    return WithRecord(job, [&](const JobRecord &r) -> int32_t {
      // Indexes count from 0: with a FileCount of 2, sub-file 1 is answered and sub-file 2 is not,
      // and `destination` then stays -1.
      if (r.FileCount <= subFile) return DYX_E_JOB_NOT_FOUND;  // no such sub-file yet
      *destination = r.destination;
      return 0;
    });
  });
}

// The index is not looked at, so a destination can be stored before any sub-file is counted.
// DYXGetJobDest hands it out only once FileCount is greater than the index asked for.
extern "C" DYX_EXPORT int32_t DYXSetJobDest(int32_t job, int32_t, int32_t destination) {
  return SetFieldIgnoringWrite(job, [&](JobRecord &r) { r.destination = destination; });
}

extern "C" DYX_EXPORT int32_t DYXSetJobPDL(int32_t job, int32_t, int32_t language) {
  return SetFieldIgnoringWrite(job, [&](JobRecord &r) { r.PageDescriptionLanguage = language; });
}

extern "C" DYX_EXPORT int32_t DYXGetSubFileLanguage(int32_t job, int32_t subFile, int32_t *language) {
  return GetIntoOut(job, language, false, [&](const JobRecord &r) -> int32_t {
    // Tested only after a successful read, so an unknown job reports the read's code first. Index
    // 999 passes; 1000 puts DYX_E_PARAM in the result and in `language`.
    if (subFile > kLastSubFileIndex) return DYX_E_PARAM;
    return r.fileLanguage;
  });
}

extern "C" DYX_EXPORT int32_t DYXSetSubFileLanguage(int32_t job, int32_t subFile, int32_t language) {
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    // Here the index is tested before the read, so 1000 gives DYX_E_PARAM whether or not the job
    // exists.
    if (subFile > kLastSubFileIndex) return DYX_E_PARAM;
    return ChangeRecord(job, [&](JobRecord &r) { r.fileLanguage = language; });
  });
}

// ---- job size: the 32-bit field for old callers, the 64-bit one for the truth ---

extern "C" DYX_EXPORT int32_t DYXGetJobSize(int32_t job) {
  return FramedCode(-1, [&]() -> int32_t {
    JobRecord r;
    // A failed read gives 0, which a caller cannot tell from a job whose size is 0.
    return RecordStore::Instance().Read(job, r) == 0 ? r.JobSize : 0;
  });
}

extern "C" DYX_EXPORT int32_t DYXSetJobSize(int32_t job, int32_t size) {
  // Both size fields change in one write, so the two getters agree on the size afterwards.
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) {
    r.JobSize = size;
    r.JobSize64 = size;
  });
}

extern "C" DYX_EXPORT int64_t DYXGetJobSize64(int32_t job) {
  return Framed<int64_t>(-1, 0, [&]() -> int64_t {
    JobRecord r;
    return RecordStore::Instance().Read(job, r) == 0 ? r.JobSize64 : 0;
  });
}

extern "C" DYX_EXPORT int32_t DYXSetJobSize64(int32_t job, uint32_t low, uint32_t high) {
  return SetField(job, DYX_E_SHUT_DOWN, [&](JobRecord &r) {
    // `high` is widened before the shift, because shifting a 32-bit value by 32 is undefined. With
    // high 1 and low 5 the size is 4294967301 and JobSize becomes 2147483647; with high 0 and low
    // 5 both fields are 5.
    const auto size = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    r.JobSize64 = size;
    // The 32-bit field stops at its largest value once the size no longer fits.
    r.JobSize = size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                           : static_cast<int32_t>(low);
  });
}

// ---- resource jobs -------------------------------------------------------------

extern "C" DYX_EXPORT int32_t DYXGetResourceList(int32_t job, int32_t *list) {
  if (list == nullptr) return DYX_E_PARAM;
  // `list` must have room for sixteen entries. They are filled before the frame, so after
  // shut-down or a failed read the caller finds -1 in each.
  for (int i = 0; i < 16; ++i) list[i] = -1;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    return WithRecord(job, [&](const JobRecord &r) -> int32_t {
      std::memcpy(list, r.ResourceList, sizeof r.ResourceList);
      return 0;
    });
  });
}

extern "C" DYX_EXPORT int32_t DYXSetResourceList(int32_t job, const int32_t *list) {
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    // Tested inside the frame, so after shut-down a NULL list gives DYX_E_SHUT_DOWN, not
    // DYX_E_PARAM.
    if (list == nullptr) return DYX_E_PARAM;
    // Sixteen entries are read from `list` however many are in use, so the caller must supply them
    // all.
    return ChangeRecord(job, [&](JobRecord &r) { std::memcpy(r.ResourceList, list, sizeof r.ResourceList); });
  });
}
