// Import of a job record from its XML document. The caller's record is
// filled field by field as the elements end; an element that is missing, out
// of place or unreadable leaves the caller's value, and a document that breaks
// off keeps what was read before the break.
#include <expat.h>

#include <algorithm>
#include <cstring>

#include "attributes/xml_record_fields.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyx::xmlrecord {
namespace {

// The export writes no white space inside an element; a hand-made document
// may indent its numbers, so the cap leaves room beyond the widest field's
// digits. Whatever a document piles up past it is dropped unread.
constexpr size_t kTextCap = 2 * kWidestText + 256;

struct Reader {
  DYXJobRecord *record;
  bool insideRoot = false;
  bool insideRecord = false;
  bool insideResourceList = false;
  int itemCount = 0;
  size_t textLength = 0;
  char text[kTextCap];
};

const Element *FindField(const char *name) {
  for (const Element &e : kElements)
    if (e.kind != Kind::ResourceList && std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A hexadecimal number as "%x" reads one: leading white space, an optional
// sign, an optional "0x", then the digits, of which at most maxDigits are
// taken (so the value always fits its field). False when there is no digit.
bool ParseNumber(const char *s, size_t length, int maxDigits, uint64_t &value, int &digits) {
  size_t i = 0;
  while (i < length && Space(s[i])) ++i;
  bool negative = false;
  if (i < length && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i + 2 < length && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      HexDigit(s[i + 2]) >= 0)
    i += 2;
  value = 0;
  digits = 0;
  for (; i < length && digits < maxDigits; ++i, ++digits) {
    int d = HexDigit(s[i]);
    if (d < 0) break;
    value = value << 4 | static_cast<uint64_t>(d);
  }
  if (negative) value = ~value + 1;  // modulo 2^64, as the conversion wraps
  return digits > 0;
}

void StoreWord(unsigned char *at, uint32_t v) {
  std::memcpy(at, &v, sizeof v);
}

void StoreNumber(unsigned char *at, const char *text, size_t length) {
  uint64_t v;
  int digits;
  if (ParseNumber(text, length, 8, v, digits)) StoreWord(at, static_cast<uint32_t>(v));
}

// Up to eight digits are a value of the low word only, as documents that carry
// just the low 32 bits give it; more digits are the whole 64-bit size.
void StoreNumber64(unsigned char *at, const char *text, size_t length) {
  uint64_t v;
  int digits;
  if (!ParseNumber(text, length, 16, v, digits)) return;
  if (digits <= 8) {
    uint64_t old;
    std::memcpy(&old, at, sizeof old);
    v = (old & 0xFFFFFFFF00000000ull) | (v & 0xFFFFFFFFull);
  }
  std::memcpy(at, &v, sizeof v);
}

// Pairs of digits into the field's bytes, first pair first, never past the
// field; bytes not reached keep their content. Decoding stops at the first
// pair that is not two hexadecimal digits.
void StoreText(unsigned char *at, size_t width, const char *text, size_t length) {
  for (size_t i = 0; i < width && 2 * i + 1 < length; ++i) {
    int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return;
    at[i] = static_cast<unsigned char>(high << 4 | low);
  }
}

void StoreField(Reader &r, const Element &e) {
  unsigned char *at = reinterpret_cast<unsigned char *>(r.record) + e.offset;
  switch (e.kind) {
    case Kind::Number:
      StoreNumber(at, r.text, r.textLength);
      break;
    case Kind::Number64:
      StoreNumber64(at, r.text, r.textLength);
      break;
    case Kind::Text:
    case Kind::Secret:
    case Kind::Ticket:
      StoreText(at, e.width, r.text, r.textLength);
      break;
    case Kind::ResourceList:
      break;
  }
}

void XMLCALL OnStart(void *data, const XML_Char *name, const XML_Char **) {
  Reader &r = *static_cast<Reader *>(data);
  r.textLength = 0;
  if (std::strcmp(name, "ResourceList") == 0 && r.insideRoot && r.insideRecord)
    r.insideResourceList = true;
  if (std::strcmp(name, kRecordElement) == 0 && r.insideRoot) r.insideRecord = true;
  if (std::strcmp(name, kRootElement) == 0) r.insideRoot = true;
}

void XMLCALL OnText(void *data, const XML_Char *s, int length) {
  Reader &r = *static_cast<Reader *>(data);
  if (length <= 0) return;
  size_t n = std::min(static_cast<size_t>(length), kTextCap - r.textLength);
  std::memcpy(r.text + r.textLength, s, n);
  r.textLength += n;
}

void XMLCALL OnEnd(void *data, const XML_Char *name) {
  Reader &r = *static_cast<Reader *>(data);
  if (r.insideRoot && r.insideRecord && !r.insideResourceList) {
    if (const Element *e = FindField(name)) StoreField(r, *e);
  } else if (r.insideRoot && r.insideRecord && r.insideResourceList &&
             r.itemCount < kResourceListItems && std::strcmp(name, kResourceListItem) == 0) {
    StoreNumber(reinterpret_cast<unsigned char *>(&r.record->ResourceList[r.itemCount]), r.text,
                r.textLength);
    ++r.itemCount;  // counted even when unreadable, and never reset by a second list
  }
  if (std::strcmp(name, "ResourceList") == 0) r.insideResourceList = false;
  if (std::strcmp(name, kRecordElement) == 0) r.insideRecord = false;
  if (std::strcmp(name, kRootElement) == 0) r.insideRoot = false;
}

}  // namespace
}  // namespace dyx::xmlrecord

extern "C" DYX_EXPORT int32_t DYXRecordFromFile(const char *path, DYXJobRecord *record) {
  using namespace dyx::xmlrecord;
  if (path == nullptr || record == nullptr) return -1;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return -1;
  Reader reader;
  reader.record = record;
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);

  S_FileHandle file = S_FileOpen(path, S_FILE_READ);
  if (file == 0) {
    XML_ParserFree(parser);
    return -1;
  }
  constexpr int32_t kChunk = 1024;
  char chunk[kChunk];
  for (;;) {
    int32_t n = S_FileRead(file, chunk, kChunk);
    if (n < 0) n = 0;  // a read error ends the document where it broke off
    bool final = n < kChunk;
    if (XML_Parse(parser, chunk, n, final) == XML_STATUS_ERROR || final) break;
  }
  S_FileClose(file);
  XML_ParserFree(parser);
  return 0;
}
