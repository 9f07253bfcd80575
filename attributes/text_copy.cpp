// The copy rules of the record's text fields, and the server language that
// decides the first of them.
#include <cstring>

#include "attributes/field_accessors.h"
#include "core/settings.h"
#include "dyx/runtime.h"

namespace dyx {

bool ServerIsJapanese() {
  // Decided at the first copy, not at load: the system dictionary may still be
  // filled in after the library has started.
  static const bool japanese = [] {
    char language[81];
    std::memset(language, 0, sizeof language);
    int32_t size = sizeof language;
    // A value too long for the buffer is cut (and reported): it cannot be
    // "Japanese" either way, and nothing is written past the buffer.
    if (dictReadEx(kSystemDict, "SERVERLANG", language, &size) != 0) return false;
    return std::strcmp(language, "Japanese") == 0;
  }();
  return japanese;
}

void CopyLanguageAware(char *dst, const char *src, size_t n) {
  if (ServerIsJapanese()) {
    S_StrncpyK(dst, src, n);
  } else {
    S_Strlcpy(dst, src, n);
  }
}

void CopyBounded(char *dst, const char *src, size_t n) {
  if (n == 0) return;
  std::strncpy(dst, src, n);
  dst[n - 1] = '\0';
}

void CopyBoundedCopy(char *dst, const char *src, size_t n) { S_Strlcpy(dst, src, n); }

}  // namespace dyx
