// dyxq: names, text tables and JSON for what the tool prints.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "tools/dyxq.h"

namespace dyxq {

const char *StateName(int32_t state) {
  static const char *const kNames[] = {"Unused",   "Incoming", "Queued",   "Ripping", "Waiting",
                                       "Printing", "Rip&Prnt", "Spool&Rp", "S&R&Prnt", "Preproc",
                                       "Limbo",    "Spooling", "Relinking"};
  if (state < 0 || state >= static_cast<int32_t>(std::size(kNames))) return "?";
  return kNames[state];
}

const char *QueueTypeName(int32_t type) {
  switch (type) {
    case DYX_QTYPE_NORMAL: return "normal";
    case DYX_QTYPE_HOLD: return "hold";
    case DYX_QTYPE_ERROR: return "error";
    case DYX_QTYPE_DIRECT: return "direct";
    case DYX_QTYPE_PRINTED: return "printed";
    case DYX_QTYPE_INVISIBLE: return "invisible";
    case DYX_QTYPE_RIPPED: return "ripped";
    case DYX_QTYPE_ARCHIVE: return "archive";
    case DYX_QTYPE_KORVO: return "Korvo";
    default: return "off";
  }
}

std::string QueueLabel(int32_t queue) {
  return "queue " + std::to_string(queue) + " (" + QueueTypeName(DYXGetQueueType(queue)) + ")";
}

std::string FieldText(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string Printable(const std::string &text) {
  std::string out = text;
  for (char &c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

void SetField(char *field, size_t size, const std::string &text) {
  if (size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  // Back off to the start of a UTF-8 sequence that would be cut.
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), n);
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

// ---- table -----------------------------------------------------------------

Table::Table(std::vector<std::string> header, std::vector<bool> rightAligned)
    : right_(std::move(rightAligned)) {
  right_.resize(header.size(), false);
  rows_.push_back(std::move(header));
}

void Table::Add(std::vector<std::string> row) {
  row.resize(right_.size());
  rows_.push_back(std::move(row));
}

std::string Table::Render(const std::string &indent) const {
  std::vector<size_t> width(right_.size(), 0);
  for (const auto &row : rows_)
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  std::string out;
  for (const auto &row : rows_) {
    std::string line = indent;
    for (size_t i = 0; i < row.size(); ++i) {
      const bool last = i + 1 == row.size();
      const std::string pad(width[i] - row[i].size(), ' ');
      if (right_[i]) {
        line += pad + row[i];
      } else {
        line += row[i];
        if (!last) line += pad;
      }
      if (!last) line += "  ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// ---- JSON ------------------------------------------------------------------

namespace {

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 if none.
size_t Utf8Sequence(const unsigned char *p, size_t n) {
  const unsigned char c = p[0];
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return len;
}

void AppendEscape(std::string &out, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", value);
  out += text;
}

}  // namespace

// Record texts are 8-bit: well-formed UTF-8 is kept, any other byte is taken
// as Latin-1, so the document is always valid UTF-8.
std::string JsonQuote(const std::string &text) {
  std::string out = "\"";
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20 || c == 0x7f) AppendEscape(out, c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (const size_t len = Utf8Sequence(p + i, n - i); len != 0) {
      out.append(text, i, len);
      i += len;
    } else {
      AppendEscape(out, c);
      ++i;
    }
  }
  return out + "\"";
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasItems_.empty()) return;
  if (hasItems_.back()) out_ += ",";
  hasItems_.back() = true;
  out_ += "\n" + std::string(2 * hasItems_.size(), ' ');
}

void JsonWriter::Close(char bracket) {
  const bool had = hasItems_.back();
  hasItems_.pop_back();
  if (had) out_ += "\n" + std::string(2 * hasItems_.size(), ' ');
  out_ += bracket;
}

void JsonWriter::BeginObject() {
  BeforeValue();
  out_ += "{";
  hasItems_.push_back(false);
}
void JsonWriter::EndObject() { Close('}'); }
void JsonWriter::BeginArray() {
  BeforeValue();
  out_ += "[";
  hasItems_.push_back(false);
}
void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::Key(const std::string &key) {
  BeforeValue();
  out_ += JsonQuote(key) + ": ";
  afterKey_ = true;
}

void JsonWriter::String(const std::string &value) {
  BeforeValue();
  out_ += JsonQuote(value);
}

void JsonWriter::Number(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

void JsonWriter::Member(const std::string &key, int64_t value) {
  Key(key);
  Number(value);
}

void JsonWriter::Member(const std::string &key, const std::string &value) {
  Key(key);
  String(value);
}

void JsonWriter::MemberOrNull(const std::string &key, bool present, int64_t value) {
  Key(key);
  if (present) Number(value);
  else Null();
}

void JsonWriter::MemberOrNull(const std::string &key, bool present, const std::string &value) {
  Key(key);
  if (present) String(value);
  else Null();
}

}  // namespace dyxq
