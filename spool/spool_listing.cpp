#include "spool/spool_listing.h"

#include <cstring>

#include "dyx/runtime.h"
#include "platform/runtime_internal.h"

namespace dyx {

void NameList::Add(std::string_view name) {
  if (starts_.empty()) starts_.push_back(0);
  text_.append(name);
  starts_.push_back(static_cast<uint32_t>(text_.size()));
}

// Eight bytes at a time, each step's high bits folded into its low ones
// (the table takes the low bits): a spool name is two steps.
uint64_t NameList::Hash(std::string_view name) {
  uint64_t h = name.size() * 0x9E3779B97F4A7C15ull;
  size_t at = 0;
  auto mix = [&h](uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  for (; at + 8 <= name.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    mix(word);
  }
  if (at < name.size()) {
    uint64_t word = 0;
    std::memcpy(&word, name.data() + at, name.size() - at);
    mix(word);
  }
  return h;
}

void NameList::Seal() {
  size_t capacity = 8;
  while (capacity < 2 * size()) capacity *= 2;
  slots_.assign(capacity, 0);
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < size(); ++i) {
    size_t at = Hash(At(i)) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

bool NameList::Contains(std::string_view name) const {
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t at = Hash(name) & mask; slots_[at] != 0; at = (at + 1) & mask)
    if (At(slots_[at] - 1) == name) return true;
  return false;
}

const NameList &SpoolListing::Names(std::string_view dir) {
  if (last_ != nullptr && dir == lastDir_) return *last_;
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) {
    NameList names;
    const std::string path(dir);
    rt::ListDirectory(path.c_str(), 3, [&](std::string_view name) { names.Add(name); });
    names.Seal();
    it = dirs_.emplace(path, std::move(names)).first;
  }
  lastDir_ = dir;
  last_ = &it->second;
  return it->second;
}

bool SpoolListing::Exists(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return S_FileExists(std::string(path).c_str()) == 0;
  return Names(path.substr(0, slash + 1)).Contains(path.substr(slash + 1));
}

}  // namespace dyx
