// dyxq: labels, texts and tables for what the tool prints.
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

// Holds the text helpers that dyxq's output shares: queue labels, fixed-size fields and aligned
// tables. A Table takes its header first, gathers rows through Add and computes widths only in
// Render. Rendering changes nothing, so more rows may follow it.
std::string QueueLabel(int32_t queue) {
  return "queue " + std::to_string(queue) + " (" + QueueTypeName(DYXGetQueueType(queue)) + ")";
}

std::string Printable(const std::string &text) {
  return dyxviews::TerminalText(text);
}

// The result always ends in a zero byte, and the rest of the field is cleared. With size 4, "abé"
// keeps only "ab", as the é would lose its second byte.
void SetField(char *field, size_t size, const std::string &text) {
  // Without this, size - 1 would wrap around.
  if (size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  // Back off to the start of a UTF-8 sequence that would be cut.
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), n);
}

// ---- table -----------------------------------------------------------------

Table::Table(std::vector<std::string> header, std::vector<bool> rightAligned)
    : right_(std::move(rightAligned)) {
  // The header fixes the column count; missing alignments mean left.
  right_.resize(header.size(), false);
  rows_.push_back(std::move(header));
}

void Table::Add(std::vector<std::string> row) {
  // Short rows gain empty cells and long ones are cut, which keeps Render's indexes in range.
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

}  // namespace dyxq
