// Named key/text stores: process-wide, in memory, loaded from and saved to
// files in the dictionary file form.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/runtime_internal.h"

namespace dyx::rt {
namespace {

constexpr const char *kSystemDictionary = "KW9_SYSTEM";
constexpr const char *kBootFolder = "/scsi0/dev0/dicts";

// Lets the maps be searched with the caller's C string without building a key.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// An unordered map takes a string_view in find only when both its hash and its equality declare
// is_transparent, so neither functor can drop it alone.
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Entries sit in a vector in the order they were first written, and index_ maps each key to its
// position there. That keeps lookup by key fast while a caller can still read by index. Every
// change must update both members together, and the class has no lock of its own: callers hold
// Store::mu.
class Dictionary {
 public:
  // The pointer leads into entries_, so it holds only until the next change; callers copy the text
  // out before they release the lock.
  const std::string *Find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  void Set(std::string_view key, std::string_view value) {
    auto it = index_.find(key);
    // Overwriting keeps the entry's position, so rewriting a value does not change the order seen
    // by index.
    if (it != index_.end()) {
      entries_[it->second].second.assign(value);
      return;
    }
    entries_.emplace_back(std::string(key), std::string(value));
    index_.emplace(entries_.back().first, entries_.size() - 1);
  }
  bool Erase(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    // The position is copied out first because erasing the index entry invalidates the iterator.
    size_t at = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(at));
    // Later entries move up one place in the index order.
    for (size_t i = at; i < entries_.size(); ++i) index_[entries_[i].first] = i;
    return true;
  }
  void Assign(DictEntries entries) {
    entries_ = std::move(entries);
    index_.clear();
    // emplace keeps an existing entry, so if the list repeats a key, lookups find its first
    // occurrence.
    for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }
  const DictEntries &Entries() const { return entries_; }

 private:
  DictEntries entries_;
  std::unordered_map<std::string, size_t, NameHash, NameEqual> index_;
};

// One mutex guards the map, every dictionary in it and the unique-name counter. Find and Get do
// not lock, so the caller must already hold mu and must not use their results after releasing it.
struct Store {
  std::mutex mu;
  std::unordered_map<std::string, Dictionary, NameHash, NameEqual> dicts;
  uint32_t nextUnique = 0;

  Dictionary *Find(std::string_view name) {
    auto it = dicts.find(name);
    return it == dicts.end() ? nullptr : &it->second;
  }
  // Creates the dictionary when the name is new, which is why loading and writing go through here,
  // while reads use Find and leave the store as it was.
  Dictionary &Get(std::string_view name) {
    auto it = dicts.find(name);
    if (it != dicts.end()) return it->second;
    return dicts.emplace(std::string(name), Dictionary()).first->second;
  }
};

// Never destroyed: detached tasks may still read settings while the process exits.
Store &RawStore() {
  static Store &s = *new Store;
  return s;
}

// The store after the runtime's first use (which loads the boot dictionaries).
Store &Dicts() {
  // This must run before the caller locks mu: loading the boot dictionaries takes the same mutex,
  // which is not recursive.
  StartRuntime();
  return RawStore();
}

bool ValidName(const char *s) {
  return s != nullptr && *s != '\0';
}

// dictReadEx's copy rules: with no buffer, the room needed; else the value cut
// to the buffer and terminated, -2 when it did not fit.
int32_t CopyValue(const std::string &v, char *value, int32_t *size) {
  if (size == nullptr) return -1;
  // The room counts the terminator and is capped so that it fits the int32_t result.
  int32_t needed =
      v.size() >= static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v.size() + 1);
  if (value == nullptr) {
    *size = needed;
    return 0;
  }
  // Handled apart because there is no room even for the terminator, and a size of 0 would wrap
  // around in the subtraction below.
  if (*size <= 0) {
    *size = needed;
    return -2;
  }
  // With the value "abc" and a size of 3, n is 2: the buffer gets "ab", the size becomes 4 and the
  // result is -2. With a size of 4 the whole text fits, the size stays as it was and the result is
  // 0.
  size_t n = std::min(v.size(), static_cast<size_t>(*size) - 1);
  std::memcpy(value, v.data(), n);
  value[n] = '\0';
  if (n < v.size()) {
    *size = needed;
    return -2;
  }
  return 0;
}

// A whole decimal number, as S_StringToInt takes it.
int32_t ParseInt(const std::string *text, int32_t *value) {
  if (text == nullptr || value == nullptr) return -1;
  int32_t n = 0;
  // The number is parsed into a local, so the caller's value stays untouched when the text is
  // missing or not a number.
  if (S_StringToInt(text->c_str(), &n) != 0) return -1;
  *value = n;
  return 0;
}

}  // namespace

void LoadBootDictionaries() {
  // Takes the raw store, since Dicts would enter the runtime start that this load is part of.
  Store &s = RawStore();
  std::string folder;
  std::vector<std::string> names;
  if (RelativeToRoot(kBootFolder, folder)) {
    Fd opened(OpenInRoot(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    if (DIR *d = opened ? ::fdopendir(opened.get()) : nullptr) {
      // After fdopendir succeeds the stream owns the descriptor and closedir closes it; on failure
      // the Fd keeps it and closes it itself.
      opened.release();
      while (struct dirent *e = ::readdir(d)) {
        std::string_view name = e->d_name;
        // The length test leaves out a file named just ".dict", which would give an empty
        // dictionary name.
        if (name.size() > 5 && name.substr(name.size() - 5) == ".dict") names.emplace_back(name);
      }
      ::closedir(d);
    }
  }
  // readdir gives no fixed order; sorting makes the load order the same at each start.
  std::sort(names.begin(), names.end());
  std::lock_guard<std::mutex> lock(s.mu);
  for (const std::string &file : names) {
    std::string bytes;
    if (!ReadWholeFile(folder + "/" + file, bytes)) continue;
    // The file name without its last five characters names the dictionary: "COLR.dict" fills
    // "COLR".
    s.Get(std::string_view(file).substr(0, file.size() - 5)).Assign(ParseDictFile(bytes));
  }
  // Makes the system dictionary exist, empty, even when no boot file supplied it.
  s.Get(kSystemDictionary);
}

}  // namespace dyx::rt

using namespace dyx::rt;

// Replaces the dictionary's whole content rather than merging. Reading and parsing come before the
// lock, so a file that cannot be read leaves the old entries in place. As in the other exports,
// the catch turns an exception into an error code, so none crosses the C interface.
extern "C" int32_t dictLoad(const char *dict, const char *path) try {
  std::string relative, bytes;
  if (!ValidName(dict) || !dyx::rt::RootRelative(path, relative)) return -1;
  if (!dyx::rt::ReadWholeFile(relative, bytes)) return -1;
  dyx::rt::DictEntries entries = dyx::rt::ParseDictFile(bytes);
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  s.Get(dict).Assign(std::move(entries));
  return 0;
} catch (...) {
  return -1;
}

namespace {

int32_t SaveDictionary(const char *dict, const char *path, bool forced) {
  std::string relative;
  if (!ValidName(dict) || !dyx::rt::RootRelative(path, relative)) return -1;
  std::string bytes;
  {
    Store &s = Dicts();
    std::lock_guard<std::mutex> lock(s.mu);
    const Dictionary *d = s.Find(dict);
    if (d == nullptr) return -1;
    bytes = dyx::rt::FormatDictFile(d->Entries());
  }
  // The file is written outside the lock: other tasks keep reading settings.
  return dyx::rt::ReplaceFile(relative, bytes, forced) ? 0 : -1;
}

}  // namespace

extern "C" int32_t dictSave(const char *dict, const char *path) try {
  return SaveDictionary(dict, path, true);
} catch (...) {
  return -1;
}

extern "C" int32_t dictSaveUnsynced(const char *dict, const char *path) try {
  return SaveDictionary(dict, path, false);
} catch (...) {
  return -1;
}

extern "C" int32_t dictDelete(const char *dict) try {
  if (!ValidName(dict)) return -1;
  // The system dictionary is there for the life of the process.
  if (std::strcmp(dict, dyx::rt::kSystemDictionary) == 0) return -1;
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.dicts.find(std::string_view(dict));
  if (it == s.dicts.end()) return -1;
  s.dicts.erase(it);
  return 0;
} catch (...) {
  return -1;
}

extern "C" int32_t dictCreateUnique(char *name) try {
  if (name == nullptr) return -1;
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  char candidate[32];
  // The 64-bit counter lets the loop end after trying each 32-bit suffix once; nextUnique itself
  // wraps to 0.
  for (uint64_t tries = 0; tries <= UINT32_MAX; ++tries) {
    std::snprintf(candidate, sizeof candidate, "dyxtmp%u", s.nextUnique++);
    if (s.Find(candidate) != nullptr) continue;
    // Creating the dictionary under the same lock reserves the name before another task can pick
    // it.
    s.Get(candidate);
    // The caller's buffer needs up to 17 bytes: six letters, ten digits and the terminator.
    std::memcpy(name, candidate, std::strlen(candidate) + 1);
    return 0;
  }
  return -1;
} catch (...) {
  return -1;
}

extern "C" int32_t dictExists(const char *dict) try {
  if (!ValidName(dict)) return 0;
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.Find(dict) != nullptr ? 1 : 0;
} catch (...) {
  return 0;
}

extern "C" int32_t dictRead(const char *dict, const char *key, char *value) try {
  if (!ValidName(dict) || key == nullptr || value == nullptr) return -1;
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  const Dictionary *d = s.Find(dict);
  const std::string *v = d ? d->Find(key) : nullptr;
  if (v == nullptr) return -1;
  // No size is passed in, so the caller's buffer must hold DICT_READ_MAX bytes. A longer value is
  // cut to that and the call still returns 0.
  int32_t size = DICT_READ_MAX;
  dyx::rt::CopyValue(*v, value, &size);
  return 0;
} catch (...) {
  return -1;
}

extern "C" int32_t dictReadEx(const char *dict, const char *key, char *value, int32_t *size) try {
  if (!ValidName(dict) || key == nullptr || size == nullptr) return -1;
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  const Dictionary *d = s.Find(dict);
  const std::string *v = d ? d->Find(key) : nullptr;
  if (v == nullptr) return -1;
  return dyx::rt::CopyValue(*v, value, size);
} catch (...) {
  return -1;
}

extern "C" int32_t dictReadInt(const char *dict, const char *key, int32_t *value) try {
  if (!ValidName(dict) || key == nullptr || value == nullptr) return -1;
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  const Dictionary *d = s.Find(dict);
  return dyx::rt::ParseInt(d ? d->Find(key) : nullptr, value);
} catch (...) {
  return -1;
}

extern "C" int32_t dictReadLong(const char *dict, const char *key, int32_t *value) {
  return dictReadInt(dict, key, value);
}

// Positions follow insertion order and move down when an earlier key is deleted, so an index stays
// valid only while no key is removed or the dictionary reloaded.
extern "C" int32_t dictReadIndexEx(const char *dict, int32_t index, char *key, int32_t keySize,
                                   char *value, int32_t *size) try {
  if (!ValidName(dict) || index < 0 || size == nullptr) return -1;
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  const Dictionary *d = s.Find(dict);
  if (d == nullptr || static_cast<size_t>(index) >= d->Entries().size()) return -1;
  const auto &[k, v] = d->Entries()[static_cast<size_t>(index)];
  bool keyCut = false;
  if (key != nullptr && keySize > 0) {
    size_t n = std::min(k.size(), static_cast<size_t>(keySize) - 1);
    std::memcpy(key, k.data(), n);
    key[n] = '\0';
    keyCut = n < k.size();
  }
  int32_t rc = dyx::rt::CopyValue(v, value, size);
  // A cut key is reported only through -2; size always speaks of the value.
  if (rc == 0 && keyCut) return -2;
  return rc;
} catch (...) {
  return -1;
}

extern "C" int32_t dictCount(const char *dict) try {
  if (!ValidName(dict)) return -1;
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  const Dictionary *d = s.Find(dict);
  // A missing dictionary gives -1, an empty one 0.
  if (d == nullptr) return -1;
  size_t n = d->Entries().size();
  return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
} catch (...) {
  return -1;
}

extern "C" int32_t dictWrite(const char *dict, const char *key, const char *value) try {
  if (!ValidName(dict) || !ValidName(key) || value == nullptr) return -1;
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  s.Get(dict).Set(key, value);
  return 0;
} catch (...) {
  return -1;
}

extern "C" int32_t dictWriteEx(const char *dict, const char *key, const char *value) {
  return dictWrite(dict, key, value);
}

extern "C" int32_t dictWriteInt(const char *dict, const char *key, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return dictWrite(dict, key, text);
}

extern "C" int32_t dictDeleteKey(const char *dict, const char *key) try {
  if (!ValidName(dict) || key == nullptr) return -1;
  Store &s = Dicts();
  std::lock_guard<std::mutex> lock(s.mu);
  Dictionary *d = s.Find(dict);
  // Removing the last key leaves an empty dictionary that still exists.
  return d != nullptr && d->Erase(key) ? 0 : -1;
} catch (...) {
  return -1;
}
