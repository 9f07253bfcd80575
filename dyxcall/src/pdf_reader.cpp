// The PDF structure reader. Deliberately small: it finds the newest
// cross-reference section through "startxref", follows "/Prev" links to older
// sections, and reads dictionaries written one key per line, taking only the
// first word of a line into account. Cross-reference streams, object streams
// and dictionaries written on one line are not read; every failure gives the
// neutral answer of its question.
#include "dyxcall/src/pdf_reader.h"

#include <climits>
#include <cstring>

namespace dyx {

struct PdfReader {
  S_FileHandle file;
  int32_t available;  // bytes of the buffer not yet consumed
  char *position;     // the next byte to consume
  char buffer[1024];
};

namespace {

constexpr int32_t kLineCapacity = 256;  // a line is at most 255 characters
constexpr int32_t kTailBytes = 63;      // "startxref" is looked for in these last bytes
constexpr int kMaxSections = 1024;      // a longer /Prev chain is taken as a loop

// ---- buffer and lines --------------------------------------------------------

void Fill(PdfReader &r) {
  if (S_FileEof(r.file)) return;
  const int32_t n = S_FileRead(r.file, r.buffer, static_cast<int32_t>(sizeof r.buffer));
  r.position = r.buffer;
  r.available = n > 0 ? n : 0;  // a failed read ends the data like its end
}

bool Seek(PdfReader &r, int32_t offset, int32_t origin) {
  r.available = 0;  // refilled from the new position
  r.position = r.buffer;
  return S_FileSeek(r.file, offset, origin) == 0;
}

// One line into out[capacity], without its line end; the characters copied.
// An empty line and the end of the file both give 0.
int32_t ReadLine(PdfReader &r, char *out, int32_t capacity) {
  int32_t copied = 0;
  while (copied < capacity - 1) {
    if (r.available == 0) {
      Fill(r);
      if (r.available == 0) break;
    }
    const char c = *r.position;
    if (c == '\r' || c == '\n') break;
    out[copied++] = c;
    ++r.position;
    --r.available;
  }
  // A CR LF pair may straddle the buffer's end: keep at least two bytes in view.
  if (r.available < 2) {
    std::memmove(r.buffer, r.position, static_cast<size_t>(r.available));
    r.position = r.buffer;
    if (!S_FileEof(r.file)) {
      const int32_t n = S_FileRead(r.file, r.buffer + r.available,
                                   static_cast<int32_t>(sizeof r.buffer) - r.available);
      if (n > 0) r.available += n;
    }
  }
  if (r.available > 0 && *r.position == '\r') ++r.position, --r.available;
  if (r.available > 0 && *r.position == '\n') ++r.position, --r.available;
  out[copied] = '\0';
  return copied;
}

// ---- numbers and words -------------------------------------------------------

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A decimal number as scanf's %ld reads it (leading white space, a sign,
// digits), saturating instead of overflowing. False when no digit is there.
bool ScanNumber(const char *&p, int64_t &out) {
  while (IsSpace(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (value < INT64_MAX / 10 - 10) value = value * 10 + (*p - '0');
  out = negative ? -value : value;
  return true;
}

int32_t Clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
// %hd keeps the low 16 bits.
int16_t Low16(int64_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

// "%ld %hd": an object number and a generation.
bool ScanReference(const char *text, int32_t &object, int16_t &generation) {
  int64_t a = 0, b = 0;
  if (!ScanNumber(text, a) || !ScanNumber(text, b)) return false;
  object = Clamp32(a);
  generation = Low16(b);
  return true;
}

// The line split at spaces: its first word and everything after the space
// that ends it.
struct Words {
  char first[kLineCapacity];
  const char *rest;
};

Words SplitLine(const char *line) {
  Words w;
  while (*line == ' ') ++line;
  size_t n = std::strcspn(line, " ");
  std::memcpy(w.first, line, n);
  w.first[n] = '\0';
  w.rest = line[n] == ' ' ? line + n + 1 : line + n;
  return w;
}

bool BeginsDictEnd(const char *line) {
  return line[0] == '>' && line[1] == '>';
}

// ---- startxref ---------------------------------------------------------------

// The offset named by "startxref" near the end of the file, or -1.
int32_t FindStartXref(PdfReader &r) {
  if (!Seek(r, -kTailBytes, 2)) return -1;
  char tail[kTailBytes + 1];
  const int32_t n = S_FileRead(r.file, tail, kTailBytes);
  if (n <= 0) return -1;
  tail[n] = '\0';
  const char *at = S_memstr(tail, n, "startxref");
  if (at == nullptr) return -1;
  return S_StringToLong(at + 9);
}

// Reads lines from the current place until one's first word is `key`; with
// `mustParse`, a line whose rest is no reference does not count. The object
// number of the reference (its generation in *generation), or 0 when none is
// found before ">>" or the end.
int32_t FindReference(PdfReader &r, const char *key, bool mustParse, int16_t &generation) {
  char line[kLineCapacity];
  while (ReadLine(r, line, kLineCapacity) != 0) {
    if (BeginsDictEnd(line)) return 0;
    const Words w = SplitLine(line);
    if (std::strcmp(w.first, key) != 0) continue;
    int32_t object = 0;
    if (ScanReference(w.rest, object, generation)) return object;
    if (!mustParse) return 0;
  }
  return 0;
}

// Seeks to the object's place; false when it is not found.
bool SeekObject(PdfReader &r, int32_t object, int16_t generation) {
  const int32_t offset = PdfObjectOffset(&r, object, generation);
  return offset != -1 && Seek(r, offset, 0);
}

// The text between the first "(" and the first ")" of the rest of a line,
// cut to the buffer; the buffer is left as it was when there is none.
void TakeString(const char *rest, char *out, size_t capacity) {
  const char *open = std::strchr(rest, '(');
  const char *close = std::strchr(rest, ')');
  if (open == nullptr || close == nullptr || close < open || capacity == 0) return;
  size_t n = static_cast<size_t>(close - open - 1);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(out, open + 1, n);
  out[n] = '\0';
}

PdfReader *NewReader(S_FileHandle file) {
  auto *r = static_cast<PdfReader *>(S_Calloc(1, sizeof(PdfReader)));
  if (r == nullptr) return nullptr;
  r->file = file;
  r->position = r->buffer;
  return r;
}

}  // namespace

PdfReader *PdfOpen(const char *path) {
  const S_FileHandle file = S_FileOpen(path, S_FILE_READ);
  if (file == 0) return nullptr;
  PdfReader *r = NewReader(file);
  if (r == nullptr) S_FileClose(file);
  return r;
}

PdfReader *PdfWrap(S_FileHandle file) {
  if (S_FileTell(file) < 0) return nullptr;  // no open file behind the handle
  return NewReader(file);
}

void PdfClose(PdfReader *reader) {
  if (reader == nullptr) return;
  S_FileClose(reader->file);
  S_Free(reader);
}

void PdfRelease(PdfReader *reader) {
  S_Free(reader);
}

bool PdfIsEncrypted(PdfReader *reader) {
  if (reader == nullptr) return false;
  PdfReader &r = *reader;
  const int32_t offset = FindStartXref(r);
  if (offset < 0 || !Seek(r, offset, 0)) return false;
  char line[kLineCapacity];
  for (;;) {
    if (ReadLine(r, line, kLineCapacity) == 0) return false;
    if (std::strcmp(line, "trailer") == 0) break;
  }
  while (ReadLine(r, line, kLineCapacity) != 0) {
    if (std::strstr(line, "/Encrypt") != nullptr) return true;
    if (BeginsDictEnd(line)) return false;
  }
  return false;
}

int32_t PdfObjectOffset(PdfReader *reader, int32_t object, int16_t generation) {
  if (reader == nullptr) return -1;
  PdfReader &r = *reader;
  int32_t section = FindStartXref(r);
  if (section <= 0) return -1;
  int32_t visited[kMaxSections];
  int sections = 0;
  char line[kLineCapacity];

  for (;;) {
    // A /Prev chain that comes back to a section, or never ends, finds nothing.
    for (int i = 0; i < sections; ++i)
      if (visited[i] == section) return -1;
    if (sections == kMaxSections) return -1;
    visited[sections++] = section;

    if (!Seek(r, section, 0)) return -1;
    if (ReadLine(r, line, kLineCapacity) == 0 || std::strcmp(line, "xref") != 0) return -1;
    bool nextSection = false;
    while (!nextSection) {
      ReadLine(r, line, kLineCapacity);
      const char *p = line;
      int64_t first = 0, count = 0;
      if (ScanNumber(p, first) && ScanNumber(p, count)) {
        for (int64_t k = 0; k < count; ++k) {
          // An empty line inside the table ends the search there.
          if (ReadLine(r, line, kLineCapacity) == 0) return -1;
          const char *e = line;
          int64_t offset = 0, gen = 0;
          if (!ScanNumber(e, offset) || !ScanNumber(e, gen)) continue;
          while (IsSpace(*e)) ++e;
          if (*e == '\0') continue;
          if (first + k == object && Low16(gen) == generation && *e == 'n') return Clamp32(offset);
        }
        continue;
      }
      if (std::strcmp(line, "trailer") != 0) return -1;
      for (;;) {
        if (ReadLine(r, line, kLineCapacity) == 0 || BeginsDictEnd(line)) return -1;
        const Words w = SplitLine(line);
        if (std::strcmp(w.first, "/Prev") != 0) continue;
        const int32_t previous = S_StringToLong(w.rest);
        if (previous < 0) return -1;
        if (previous == 0) break;  // the search goes on with the lines that follow
        section = previous;
        nextSection = true;
        break;
      }
    }
  }
}

void PdfReadInfo(PdfReader *reader, char *author, size_t authorCapacity, char *title,
                 size_t titleCapacity) {
  if (author != nullptr && authorCapacity > 0) author[0] = '\0';
  if (title != nullptr && titleCapacity > 0) title[0] = '\0';
  if (reader == nullptr || author == nullptr || title == nullptr) return;
  PdfReader &r = *reader;
  if (PdfIsEncrypted(reader)) return;
  const int32_t offset = FindStartXref(r);
  if (offset < 0 || !Seek(r, offset, 0)) return;
  int16_t generation = 0;
  const int32_t info = FindReference(r, "/Info", true, generation);
  if (info == 0 || !SeekObject(r, info, generation)) return;
  char line[kLineCapacity];
  while (ReadLine(r, line, kLineCapacity) != 0) {
    const Words w = SplitLine(line);
    if (std::strcmp(w.first, "endobj") == 0) break;
    if (std::strcmp(w.first, "/Title") == 0)
      TakeString(w.rest, title, titleCapacity);
    else if (std::strcmp(w.first, "/Author") == 0)
      TakeString(w.rest, author, authorCapacity);
  }
}

int32_t PdfPageCount(PdfReader *reader) {
  if (reader == nullptr) return -1;
  PdfReader &r = *reader;
  const int32_t offset = FindStartXref(r);
  if (offset < 0 || !Seek(r, offset, 0)) return -1;
  int16_t generation = 0;
  const int32_t root = FindReference(r, "/Root", false, generation);
  if (root == 0 || !SeekObject(r, root, generation)) return -1;
  const int32_t pages = FindReference(r, "/Pages", false, generation);
  if (pages == 0 || !SeekObject(r, pages, generation)) return -1;
  char line[kLineCapacity];
  while (ReadLine(r, line, kLineCapacity) != 0) {
    if (BeginsDictEnd(line)) return -1;
    const Words w = SplitLine(line);
    if (std::strcmp(w.first, "/Count") != 0) continue;
    const char *p = w.rest;
    int64_t count = 0;
    return ScanNumber(p, count) ? Clamp32(count) : -1;
  }
  return -1;
}

}  // namespace dyx
