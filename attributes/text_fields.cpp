// Text fields of the job record: names, customer texts, the error text, the
// output device, the archive path and the variable-data master's name.
#include <cstdint>
#include <cstring>

#include "attributes/field_accessors.h"
#include "attributes/record_edit.h"
#include "core/frame.h"
#include "dyx/dyx.h"

namespace dyx {
namespace {

using CopyRule = void (*)(char *dst, const char *src, size_t n);

// N is deduced from the member pointer, so the copy limit is always the width of the field that is
// written. A new text field needs only its pointer and a copy rule.
template <size_t N>
int32_t SetText(int32_t job, const char *text, char (JobRecord::*field)[N], CopyRule rule) {
  if (text == nullptr) return DYX_E_PARAM;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    // A text that is too long is cut without an error: for the 132 bytes of secureName at most 131
    // survive, and the result is still that of the write.
    return ChangeRecord(job, [&](JobRecord &r) { rule(r.*field, text, N); });
  });
}

// No buffer size is passed, so `buffer` must hold N bytes. CopyBounded fills all of them, even for
// a short text.
template <size_t N>
int32_t GetText(int32_t job, char *buffer, char (JobRecord::*field)[N], CopyRule rule) {
  // A failure here or in the read leaves `buffer` as it was; a getter that promises an empty text
  // must see to that itself, as DYXGetJobError does.
  if (buffer == nullptr) return DYX_E_PARAM;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    return WithRecord(job, [&](const JobRecord &r) -> int32_t {
      // The copy is one byte longer than the field, so even a field filled to its last byte ends
      // in a terminator before `rule` measures it.
      const FieldText<N> stored(r.*field);
      rule(buffer, stored.text, N);
      return 0;
    });
  });
}

}  // namespace

int32_t SetSecureName(int32_t job, const char *text) {
  return SetText(job, text, &JobRecord::secureName, CopyLanguageAware);
}

int32_t GetSecureName(int32_t job, char *buffer) {
  // Reads by the same rule that stored the name, so a name that was cut to fit is not cut a second
  // time.
  return GetText(job, buffer, &JobRecord::secureName, CopyLanguageAware);
}

}  // namespace dyx

using namespace dyx;

// ---- names: language-aware --------------------------------------------------------

extern "C" DYX_EXPORT int32_t DYXGetUserDescriptor(int32_t job, char *buffer) {
  return GetText(job, buffer, &JobRecord::UserDescriptor, CopyLanguageAware);
}

extern "C" DYX_EXPORT int32_t DYXSetUserDescriptor(int32_t job, const char *text) {
  return SetText(job, text, &JobRecord::UserDescriptor, CopyLanguageAware);
}

extern "C" DYX_EXPORT int32_t DYXGetAuthorizedUser(int32_t job, char *buffer) {
  return GetText(job, buffer, &JobRecord::AuthorizedUser, CopyLanguageAware);
}

extern "C" DYX_EXPORT int32_t DYXSetAuthorizedUser(int32_t job, const char *text) {
  return SetText(job, text, &JobRecord::AuthorizedUser, CopyLanguageAware);
}

extern "C" DYX_EXPORT int32_t DYXGetSubmittedBy(int32_t job, char *buffer) {
  return GetText(job, buffer, &JobRecord::SubmittedBy, CopyLanguageAware);
}

extern "C" DYX_EXPORT int32_t DYXSetSubmittedBy(int32_t job, const char *text) {
  return SetText(job, text, &JobRecord::SubmittedBy, CopyLanguageAware);
}

extern "C" DYX_EXPORT int32_t DYXGetJobDescriptor(int32_t job, char *buffer) {
  return GetText(job, buffer, &JobRecord::JobDescriptor, CopyLanguageAware);
}

extern "C" DYX_EXPORT int32_t DYXSetJobDescriptor(int32_t job, const char *text) {
  return SetText(job, text, &JobRecord::JobDescriptor, CopyLanguageAware);
}

// ---- customer texts -----------------------------------------------------------------

extern "C" DYX_EXPORT int32_t DYXSetCust(int32_t job, int32_t selector, const char *text) {
  if (text == nullptr) return DYX_E_PARAM;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    // An unknown selector names no field: the caller's text would be lost
    // while the call reported success.
    if (selector < 1 || selector > 6) return DYX_E_PARAM;
    // The selector was tested first, so an unknown one costs no read and no write of the record.
    return ChangeRecord(job, [&](JobRecord &r) {
      // Each case passes the size of its own field, since the copy rule has no other way to know
      // where that field ends.
      switch (selector) {
        case 1: CopyLanguageAware(r.Cust1, text, sizeof r.Cust1); break;
        case 2: CopyLanguageAware(r.Cust2, text, sizeof r.Cust2); break;
        // This is the JobTicket text, not the two numbers that DYXSetJobTicket stores.
        case 3: CopyLanguageAware(r.JobTicket, text, sizeof r.JobTicket); break;
        case 4: CopyLanguageAware(r.LPDMachineName, text, sizeof r.LPDMachineName); break;
        case 5: CopyLanguageAware(r.Cust5, text, sizeof r.Cust5); break;
        case 6: CopyLanguageAware(r.Cust6, text, sizeof r.Cust6); break;
        default: break;
      }
    });
  });
}

// ---- error text -----------------------------------------------------------------------

extern "C" DYX_EXPORT int32_t DYXGetJobError(int32_t job, char *buffer) {
  // GetText has already turned a NULL buffer into DYX_E_PARAM, which is why the clearing step has
  // to test for NULL again.
  const int32_t rc = GetText(job, buffer, &JobRecord::JobError, CopyBounded);
  // Whoever ignores the result still finds no stale error text.
  if (rc != 0 && buffer != nullptr) buffer[0] = '\0';
  return rc;
}

extern "C" DYX_EXPORT int32_t DYXSetJobError(int32_t job, const char *text) {
  // CopyBounded pads with zeros, so no tail of a longer earlier error stays in the field. The XML
  // form writes out every byte of it.
  return SetText(job, text, &JobRecord::JobError, CopyBounded);
}

// ---- output device ----------------------------------------------------------------

extern "C" DYX_EXPORT int32_t DYXGetOutputDevice(int32_t job, char *buffer) {
  if (buffer == nullptr) return DYX_E_PARAM;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    JobRecord r;
    if (const int32_t rc = RecordStore::Instance().Read(job, r); rc != 0) {
      // Only a failed read empties the buffer; after shut-down the body does not run and the
      // buffer is left as it was.
      buffer[0] = '\0';
      return rc;
    }
    // Takes the field as it stands, bytes after the terminator included, so the buffer must hold
    // the field's whole width.
    std::memcpy(buffer, r.outputDevName, sizeof r.outputDevName);
    return 0;
  });
}

extern "C" DYX_EXPORT int32_t DYXSetOutputDevice(int32_t job, const char *name) {
  if (name == nullptr) return DYX_E_PARAM;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    // Goes through WithRecord, not ChangeRecord, because the write's code is not passed on: the
    // result is 0 once the record was read.
    return WithRecord(job, [&](JobRecord &r) -> int32_t {
      // Bytes after the new terminator stay: storing "lp1" over "printer10" leaves "ter10" behind
      // it, and DYXGetOutputDevice copies that along.
      CopyBoundedCopy(r.outputDevName, name, sizeof r.outputDevName);
      RecordStore::Instance().Write(job, r);
      return 0;
    });
  });
}

// ---- archive path -----------------------------------------------------------------

extern "C" DYX_EXPORT int32_t DYXGetArchivePath(int32_t job, char *buffer) {
  return GetText(job, buffer, &JobRecord::archivePath, CopyBoundedCopy);
}

extern "C" DYX_EXPORT int32_t DYXSetArchivePath(int32_t job, const char *path) {
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    // Shut-down is reported ahead of a NULL path here, the reverse of SetText.
    if (path == nullptr) return DYX_E_PARAM;
    return ChangeRecord(job, [&](JobRecord &r) { CopyBoundedCopy(r.archivePath, path, sizeof r.archivePath); });
  });
}

// ---- variable-data master by name -------------------------------------------------

extern "C" DYX_EXPORT int32_t DYXGetKorvoPlusMaster(int32_t job, char *buffer) {
  if (buffer == nullptr) return DYX_E_PARAM;
  // Emptied ahead of the frame, so every later failure, shut-down included, leaves an empty name.
  buffer[0] = '\0';
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    JobRecord r;
    // The read's own code is replaced, so an unreadable job and a job without a named master give
    // the same answer.
    if (RecordStore::Instance().Read(job, r) != 0) return DYX_E_PARAM;
    if (r.korvoPlusMaster[0] == '\0') return DYX_E_PARAM;  // the job names no master
    const FieldText<sizeof r.korvoPlusMaster> stored(r.korvoPlusMaster);
    CopyBoundedCopy(buffer, stored.text, sizeof r.korvoPlusMaster);
    return 0;
  });
}

// A master named here replaces one given by number.
extern "C" DYX_EXPORT int32_t DYXSetKorvoPlusMaster(int32_t job, const char *name) {
  if (name == nullptr) return DYX_E_PARAM;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    // The name and the number change in one write, so no reader finds the new name beside the old
    // number. An empty name also resets the number and leaves the job with no master.
    return ChangeRecord(job, [&](JobRecord &r) {
      CopyBoundedCopy(r.korvoPlusMaster, name, sizeof r.korvoPlusMaster);
      r.korvoMasterNumber = -1;
    });
  });
}
