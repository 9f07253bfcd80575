// A recorder of header items and a source of data in memory, for scans
// through DYXParsePDLStream.
#pragma once

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dyx/dyx.h"

namespace dyxtest {

// One reported header item; item 7 carries its time as text.
struct Item {
  int32_t item;
  std::string value;
  bool operator==(const Item &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Item &i) {
  return os << "{" << i.item << ", \"" << i.value << "\"}";
}

// Records every item handed to it.
inline int32_t RecordItem(void *ctx, int32_t item, const char *value) {
  auto &items = *static_cast<std::vector<Item> *>(ctx);
  if (item == DYX_ITEM_PRINT_TIME)
    items.push_back({item, std::to_string(DYX_ITEM_TIME_VALUE(value))});
  else
    items.push_back({item, value != nullptr ? value : "(null)"});
  return 0;
}

// A source of data in memory, read the way the built-in readers read a file:
// lines (mode 1, the whole length returned) or blocks (mode 0).
struct MemorySource {
  std::string data;
  size_t at = 0;
  int tailCalls = 0;
  size_t tailFrom = std::string::npos;  // where the tail positioner moves to

  static int32_t Read(void *s, char *buffer, int32_t capacity, int32_t mode) {
    auto &m = *static_cast<MemorySource *>(s);
    if (m.at >= m.data.size()) return 0;
    size_t n;
    if (mode == 1) {
      size_t end = m.data.find_first_of("\r\n", m.at);
      if (end == std::string::npos) end = m.data.size();
      end = m.data.find_first_not_of("\r\n", end);
      if (end == std::string::npos) end = m.data.size();
      n = end - m.at;
    } else {
      n = std::min(m.data.size() - m.at, static_cast<size_t>(capacity));
    }
    std::memcpy(buffer, m.data.data() + m.at, std::min(n, static_cast<size_t>(capacity)));
    m.at += n;
    return static_cast<int32_t>(n);
  }
  static int32_t Tail(void *s) {
    auto &m = *static_cast<MemorySource *>(s);
    ++m.tailCalls;
    m.at = m.tailFrom != std::string::npos
               ? m.tailFrom
               : (m.data.size() > 8192 ? m.data.size() - 8192 : m.data.size());
    return 0;
  }
};

// Items reported by a scan of `data` with a recording handler.
inline std::vector<Item> StreamItems(const std::string &data, int32_t language,
                                     bool withTail = true, int32_t *result = nullptr) {
  std::vector<Item> items;
  MemorySource source{data};
  const int32_t rc = DYXParsePDLStream(&items, &RecordItem, &MemorySource::Read,
                                       withTail ? &MemorySource::Tail : nullptr, &source, language);
  if (result != nullptr) *result = rc;
  return items;
}

// The items of one kind, in order.
inline std::vector<std::string> ValuesOf(const std::vector<Item> &items, int32_t item) {
  std::vector<std::string> out;
  for (const auto &i : items)
    if (i.item == item) out.push_back(i.value);
  return out;
}

}  // namespace dyxtest
