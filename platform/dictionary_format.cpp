// The dictionary file form: one entry per line in index order, key TAB value
// LF, with \\ \t \n \r standing for backslash, TAB, LF and CR.
#include <unordered_map>

#include "platform/runtime_internal.h"

namespace dyx::rt {

std::string EscapeDictText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool UnescapeDictText(std::string_view text, std::string &out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Raw control characters of the form never stand for themselves, and a
    // NUL could not come back out through the C calls.
    if (c == '\t' || c == '\n' || c == '\r' || c == '\0') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

std::string FormatDictFile(const DictEntries &entries) {
  std::string out;
  for (const auto &[key, value] : entries) {
    out += EscapeDictText(key);
    out += '\t';
    out += EscapeDictText(value);
    out += '\n';
  }
  return out;
}

DictEntries ParseDictFile(std::string_view bytes) {
  DictEntries entries;
  std::unordered_map<std::string, size_t> seen;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    // Tolerate a file whose lines were given CR LF endings by an editor.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    std::string key, value;
    if (!UnescapeDictText(line.substr(0, tab), key) ||
        !UnescapeDictText(line.substr(tab + 1), value))
      continue;
    auto [it, added] = seen.emplace(key, entries.size());
    if (added)
      entries.emplace_back(std::move(key), std::move(value));
    else
      entries[it->second].second = std::move(value);
  }
  return entries;
}

}  // namespace dyx::rt
