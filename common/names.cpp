// Names of job states and queue types, and record texts as UTF-8.
#include "common/names.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyxviews {
namespace {

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 if none.
size_t Utf8Sequence(const unsigned char *p, size_t n) {
  const unsigned char c = p[0];
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  // C0 and C1 could only begin overlong forms of ASCII, and F5 upward would pass U+10FFFF, so
  // neither range is accepted as a lead byte.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // After E0, a second byte below A0 would spell a value under U+0800, which belongs in two
    // bytes. F0 has the same kind of floor at 90, for values under U+10000.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    // F4 8F BF BF is U+10FFFF, the last code point; F4 90 would already be past it.
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The length test must come first: it keeps p[1] and the loop below from reading beyond the n
  // bytes. The caller has to pass n of at least 1, since p[0] is read unchecked.
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return len;
}

// The modes an operator names; the pre-parser's own modes (5 and up) are given
// by number.
struct ModeName {
  const char *word;
  int32_t mode;
};
// ModeText and ModeByName both search this table, so a new row works in both directions.
constexpr ModeName kModes[] = {
    {"print", 0}, {"fax", 1}, {"mailbox", 2}, {"print+fax", 3}, {"form", 4},
};

}  // namespace

const char *StateName(int32_t state) {
  // Indexed by the state number, so the order is fixed: state 2 gives "Queued". A new state goes
  // at the end, and the bound below follows the array's size.
  static const char *const kNames[] = {"Unused",   "Incoming", "Queued",   "Ripping",  "Waiting",
                                       "Printing", "Rip&Prnt", "Spool&Rp", "S&R&Prnt", "Preproc",
                                       "Limbo",    "Spooling", "Relinking"};
  if (state < 0 || state >= static_cast<int32_t>(std::size(kNames))) return "?";
  return kNames[state];
}

const char *QueueTypeName(int32_t type) {
  switch (type) {
    case DYX_QTYPE_NORMAL:
      return "normal";
    case DYX_QTYPE_HOLD:
      return "hold";
    case DYX_QTYPE_ERROR:
      return "error";
    case DYX_QTYPE_DIRECT:
      return "direct";
    case DYX_QTYPE_PRINTED:
      return "printed";
    case DYX_QTYPE_INVISIBLE:
      return "invisible";
    case DYX_QTYPE_RIPPED:
      return "ripped";
    case DYX_QTYPE_ARCHIVE:
      return "archive";
    case DYX_QTYPE_KORVO:
      return "Korvo";
    default:
      return "off";
  }
}

std::string FieldText(const char *field, size_t size) {
  // strnlen stops at size, so a field filled to its last byte without a NUL is still read whole
  // and no further.
  return std::string(field, strnlen(field, size));
}

std::string Utf8Text(const std::string &text) {
  std::string out;
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      out += static_cast<char>(p[i++]);
    } else if (const size_t len = Utf8Sequence(p + i, n - i); len != 0) {
      out.append(text, i, len);
      i += len;
    } else {
      // The byte's top two bits go into the lead byte and its low six into the continuation: 0xE9
      // becomes C3 A9. Only one byte is consumed, so a broken sequence is converted byte by byte.
      out += static_cast<char>(0xC0 | (p[i] >> 6));
      out += static_cast<char>(0x80 | (p[i] & 0x3F));
      ++i;
    }
  }
  return out;
}

std::string TerminalText(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // Continuation bytes of a well-formed sequence don't reach this test, because the branch below
    // steps over the whole sequence at once.
    if (p[i] < 0x20 || p[i] == 0x7f || (p[i] >= 0x80 && p[i] <= 0x9f)) {
      // A lone byte 0x80..0x9F is a C1 control to an 8-bit terminal.
      out += '?';
      ++i;
    } else if (const size_t len = p[i] < 0x80 ? 1 : Utf8Sequence(p + i, n - i); len > 1) {
      // U+0080..U+009F: the C1 controls in UTF-8.
      if (p[i] == 0xC2 && p[i + 1] <= 0x9f)
        out += '?';
      else
        out.append(text, i, len);
      i += len;
    } else {
      // Printable ASCII and lone bytes from 0xA0 up pass unchanged, so unlike Utf8Text the result
      // need not be valid UTF-8.
      out += static_cast<char>(p[i++]);
    }
  }
  return out;
}

std::string FormatTime(int32_t t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", S_TimeYear(t), S_TimeMonth(t),
                S_TimeDay(t), S_TimeHour(t), S_TimeMinute(t), S_TimeSecond(t));
  return text;
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

std::string ModeText(int32_t mode) {
  for (const ModeName &m : kModes)
    if (m.mode == mode) return std::to_string(mode) + " (" + m.word + ")";
  return std::to_string(mode);
}

// The match is exact, including case: "Fax" gives -1.
int32_t ModeByName(const std::string &word) {
  for (const ModeName &m : kModes)
    if (word == m.word) return m.mode;
  return -1;
}


}  // namespace dyxviews
