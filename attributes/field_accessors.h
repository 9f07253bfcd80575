// Field accessors of the job record: the calls that the library's other
// subsystems make besides the exports of dyx.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dyx {

// ---- the three ways a text goes into or out of a record --------------------

// On a Japanese server a double-byte character is never cut in half; elsewhere
// a plain bounded copy. At most n-1 bytes and a terminator.
void CopyLanguageAware(char *dst, const char *src, size_t n);
// strncpy semantics: copies at most n bytes, pads the rest with zeros, then
// byte n-1 is 0, so at most n-1 characters survive.
void CopyBounded(char *dst, const char *src, size_t n);
// At most n-1 bytes and a terminator; the bytes after it are left as they were.
void CopyBoundedCopy(char *dst, const char *src, size_t n);

// True when the system dictionary's "SERVERLANG" says "Japanese". Read once, at
// the first language-aware copy; the answer holds for the life of the process.
bool ServerIsJapanese();

// ---- framed operations for the pre-parser (not exported) ---------------------
// Framed like the exports: -16 once the library has been shut down, -1 for a
// NULL text or buffer, else the record store's codes (-1, -2, -3) or 0.

// The name under which a secured-print job is released (132 bytes, language-aware).
int32_t SetSecureName(int32_t job, const char *text);
int32_t GetSecureName(int32_t job, char *buffer);  // buffer of 132 bytes
// The personal (secured-print) password that DYXVerifyPassword checks (32 bytes, bounded).
int32_t SetPersonalPassword(int32_t job, const char *text);

}  // namespace dyx
