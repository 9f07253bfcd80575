// Memory and bounded text operations of the runtime.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/runtime_internal.h"

namespace {

// Shift-JIS: a byte in these ranges begins a two-byte character.
bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

// No object may be larger than this; a request beyond it is refused here
// rather than left to the allocator.
constexpr size_t kLargestObject = PTRDIFF_MAX;

extern "C" void *S_Malloc(size_t size) {
  if (size > kLargestObject) return nullptr;
  // Never NULL for a successful zero-size request: NULL means exhausted.
  return std::malloc(size != 0 ? size : 1);
}

extern "C" void *S_Calloc(size_t count, size_t size) {
  if (count == 0 || size == 0) return std::calloc(1, 1);
  if (count > kLargestObject / size) return nullptr;  // count * size overflows
  return std::calloc(count, size);
}

extern "C" void S_Free(void *p) {
  std::free(p);
}

extern "C" char *S_Strdup(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

extern "C" size_t S_Strlcpy(char *dst, const char *src, size_t size) {
  size_t length = src != nullptr ? std::strlen(src) : 0;
  if (dst != nullptr && size > 0) {
    size_t n = length < size - 1 ? length : size - 1;
    if (n > 0) std::memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return length;
}

extern "C" size_t S_StrncpyK(char *dst, const char *src, size_t size) {
  size_t length = src != nullptr ? std::strlen(src) : 0;
  if (dst == nullptr || size == 0) return length;
  size_t limit = size - 1, n = 0;
  while (n < length) {
    // A character of two bytes goes whole or not at all; so does a lead byte
    // whose second byte is missing from the text.
    size_t width = IsLeadByte(static_cast<unsigned char>(src[n])) ? 2 : 1;
    if (n + width > limit || n + width > length) break;
    n += width;
  }
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  return length;
}

extern "C" char *S_Strtok_r(char *text, const char *separators, char **save) {
  if (save == nullptr || separators == nullptr) return nullptr;
  char *p = text != nullptr ? text : *save;
  if (p == nullptr) return nullptr;
  p += std::strspn(p, separators);
  if (*p == '\0') {
    *save = p;
    return nullptr;
  }
  char *end = p + std::strcspn(p, separators);
  if (*end != '\0') *end++ = '\0';
  *save = end;
  return p;
}

extern "C" char *S_memstr(const char *buffer, int32_t length, const char *needle) {
  if (buffer == nullptr || needle == nullptr || length < 0) return nullptr;
  size_t n = std::strlen(needle), size = static_cast<size_t>(length);
  if (n > size) return nullptr;
  for (size_t i = 0; i + n <= size; ++i)
    if (std::memcmp(buffer + i, needle, n) == 0) return const_cast<char *>(buffer + i);
  return nullptr;
}

extern "C" int32_t S_StringToInt(const char *text, int32_t *number) {
  if (text == nullptr || number == nullptr) return -1;
  const char *p = text;
  while (IsBlank(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return -1;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return -1;
  }
  while (IsBlank(*p)) ++p;
  if (*p != '\0') return -1;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return -1;
  *number = static_cast<int32_t>(value);
  return 0;
}

extern "C" int32_t S_StringToLong(const char *text) {
  if (text == nullptr) return 0;
  const char *p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Past this point the result is saturated anyway.
    if (value <= static_cast<int64_t>(INT32_MAX) + 1) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

extern "C" void S_ConvertTo8BitInPlace(char *text) {
  if (text == nullptr) return;
  unsigned char *in = reinterpret_cast<unsigned char *>(text), *out = in;
  while (*in != 0) {
    // C2 80..C3 BF is UTF-8 for U+0080..U+00FF, which Latin-1 holds in one byte.
    if ((in[0] == 0xC2 || in[0] == 0xC3) && in[1] >= 0x80 && in[1] <= 0xBF) {
      *out++ = static_cast<unsigned char>(((in[0] & 0x1F) << 6) | (in[1] & 0x3F));
      in += 2;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
}
