// The built-in readers over an open file: a buffered line reader, its tail
// positioner, and a plain block reader.
#include <cstdint>
#include <cstring>

#include "dyxcall/src/preparse.h"

namespace dyx {
namespace {

constexpr int32_t kRefillBelow = 1024;  // refill when fewer bytes than this are unread
constexpr int32_t kTailBytes = 8192;

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

int32_t ReadSourceLine(void *source, char *buffer, int32_t capacity, int32_t /*mode*/) {
  auto &s = *static_cast<LineSource *>(source);
  int32_t unread = s.fill - s.position;
  if (unread == 0 && s.endOfFile) return -1;
  if (unread < kRefillBelow && !s.endOfFile) {
    std::memmove(s.buffer, s.buffer + s.position, static_cast<size_t>(unread));
    const int32_t n = S_FileRead(s.file, s.buffer + unread, s.capacity - unread);
    // A failed read ends the data as its end does: counting -1 as bytes
    // would make the line reader hand out bytes it never read.
    if (n <= 0) {
      s.fill = unread;
      s.endOfFile = 1;
    } else {
      s.fill = unread + n;
    }
    s.position = 0;
  }
  const char *start = s.buffer + s.position, *end = s.buffer + s.fill;
  const char *p = start;
  while (p < end && !IsLineEnd(*p)) ++p;
  while (p < end && IsLineEnd(*p)) ++p;  // empty lines belong to the line before them
  const int32_t length = static_cast<int32_t>(p - start);
  const int32_t stored = capacity < 0 ? 0 : length < capacity ? length : capacity;
  if (stored > 0) std::memcpy(buffer, start, static_cast<size_t>(stored));
  s.position += length;
  return length;
}

int32_t PositionSourceTail(void *source) {
  auto &s = *static_cast<LineSource *>(source);
  int32_t size = 0;
  if (S_FileSize(s.file, &size) != 0) return DYX_E_MISC;
  if (size > kTailBytes)
    S_FileSeek(s.file, -kTailBytes, 2);
  else
    S_FileSeek(s.file, 0, 2);
  s.fill = s.position = s.endOfFile = 0;
  return 0;
}

int32_t ReadFileBlock(void *source, char *buffer, int32_t capacity, int32_t /*mode*/) {
  return S_FileRead(static_cast<S_FileHandle>(reinterpret_cast<intptr_t>(source)), buffer,
                    capacity);
}

}  // namespace dyx
