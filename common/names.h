// Names of job states and queue types as the operator's tools show them, and
// record texts made fit for JSON. Used by dyxq and dyxd alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dyxviews {

const char *StateName(int32_t state);
const char *QueueTypeName(int32_t type);
// A NUL-terminated text field of the record, bounded by its size.
std::string FieldText(const char *field, size_t size);
// Record texts are 8-bit: well-formed UTF-8 is kept, any other byte is taken
// as Latin-1, so the result is always valid UTF-8.
std::string Utf8Text(const std::string &text);
// Text for a terminal: control characters shown as '?'.
std::string PrintableText(const std::string &text);
// "2025-06-01 12:00:00" in local time, from runtime clock seconds.
std::string FormatTime(int32_t t);
std::string Hex32(uint32_t value);
// An output mode with its name when it has one: "1 (fax)", "6".
std::string ModeText(int32_t mode);
// The mode an operator names ("print", "fax", "mailbox", "print+fax",
// "form"); -1 for any other word.
int32_t ModeByName(const std::string &word);

}  // namespace dyxviews
