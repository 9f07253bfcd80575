// Passwords of a job: the department password, and the personal password that
// releases a secured-print job.
#include <cstdint>
#include <cstring>

#include "attributes/field_accessors.h"
#include "attributes/record_edit.h"
#include "core/frame.h"
#include "dyx/dyx.h"

namespace dyx {
namespace {

constexpr size_t kPasswordSize = sizeof(JobRecord::persPassword);

// Compares a guess with the stored password as strings, in time that depends
// neither on where they first differ nor on the stored password's length: the
// whole field is always walked. The guess is looked at up to its own end, at
// most kPasswordSize characters; one that fills the field, or more, never
// matches, since the stored password ends with a terminator within the field.
bool SamePassword(const char (&stored)[kPasswordSize], const char *guess) {
  unsigned char padded[kPasswordSize] = {};
  const size_t guessLength = strnlen(guess, kPasswordSize);
  std::memcpy(padded, guess, guessLength);
  unsigned char difference = guessLength >= kPasswordSize ? 1 : 0;
  unsigned char ended = 0;  // all ones once the stored terminator has been passed
  for (size_t i = 0; i < kPasswordSize; ++i) {
    const auto c = static_cast<unsigned char>(stored[i]);
    ended |= static_cast<unsigned char>(-static_cast<unsigned char>(c == 0));
    difference |= static_cast<unsigned char>((c & ~ended) ^ padded[i]);
  }
  // A field without a terminator (written whole by some caller) holds no text
  // that a guess of at most 31 characters could equal; the length test above
  // and this one keep it from matching.
  difference |= static_cast<unsigned char>(~ended & 1);
  return difference == 0;
}

}  // namespace

int32_t SetPersonalPassword(int32_t job, const char *text) {
  if (text == nullptr) return DYX_E_PARAM;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    return ChangeRecord(job, [&](JobRecord &r) { CopyBounded(r.persPassword, text, sizeof r.persPassword); });
  });
}

}  // namespace dyx

using namespace dyx;

extern "C" DYX_EXPORT int32_t DYXVerifyPassword(int32_t job, const char *text) {
  if (text == nullptr) return DYX_E_PARAM;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    return WithRecord(job, [&](const JobRecord &r) -> int32_t {
      if (r.persPassword[0] == '\0') return DYX_E_OBJECT_NOT_FOUND;  // not a secured job
      return SamePassword(r.persPassword, text) ? 0 : DYX_E_USER_NOT_AUTH;
    });
  });
}

extern "C" DYX_EXPORT int32_t DYXGetDeptPassword(int32_t job, char *buffer) {
  if (buffer == nullptr) return DYX_E_PARAM;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    return WithRecord(job, [&](const JobRecord &r) -> int32_t {
      CopyBounded(buffer, r.deptPassword, sizeof r.deptPassword);
      return 0;
    });
  });
}

extern "C" DYX_EXPORT int32_t DYXSetDeptPassword(int32_t job, const char *text) {
  if (text == nullptr) return DYX_E_PARAM;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    return ChangeRecord(job, [&](JobRecord &r) { CopyBounded(r.deptPassword, text, sizeof r.deptPassword); });
  });
}
