// What the spool directories hold, listed once each during the start-up
// rather than asked path by path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dyx {

// The names of one directory: all of them in one text, found again through
// a table of where each begins (a group directory holds some fifty names, a
// full store ten thousand: one string and one table node per name cost more
// than the directory's own reading).
class NameList {
 public:
  void Add(std::string_view name);
  // Makes the lookup table; called once every name is in.
  void Seal();
  bool Contains(std::string_view name) const;
  size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }

  class Iterator {
   public:
    Iterator(const NameList *list, size_t at) : list_(list), at_(at) {}
    std::string_view operator*() const { return list_->At(at_); }
    Iterator &operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator &other) const { return at_ != other.at_; }

   private:
    const NameList *list_;
    size_t at_;
  };
  // In the order the directory gave them.
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  std::string_view At(size_t i) const {
    return std::string_view(text_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  }
  static uint64_t Hash(std::string_view name);

  std::string text_;              // the names one after another
  std::vector<uint32_t> starts_;  // where each begins, and where the last ends
  std::vector<uint32_t> slots_;   // open addressing: 1 + the name's place, 0 for none
};

class SpoolListing {
 public:
  SpoolListing() = default;
  SpoolListing(const SpoolListing &) = delete;
  SpoolListing &operator=(const SpoolListing &) = delete;
  ~SpoolListing();

  // Lists `root` (a spool root, "/…/") now, and its group directories
  // (five digits) from now on: where there are many of them and cores to
  // spare, on helper tasks while the caller goes on with other work (reading
  // a directory costs the kernel a few tenths of a microsecond a name: a full
  // store's directories cost more than all the rest of a start-up). The
  // first question after it takes what the helpers have listed and lists the
  // rest itself. The caller makes sure nothing adds a file to those
  // directories before that (removals are harmless: a name listed before
  // its file went is only removed again).
  void ListAhead(std::string_view root);
  // Whether the controller path is in the listing of its directory (listed
  // at the first question about that directory).
  bool Exists(std::string_view path);
  // The names in a directory ("/…/dir/"), listed at the first question.
  const NameList &Names(std::string_view dir);

 private:
  struct DirHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Ahead;
  void TakeAhead();

  std::unordered_map<std::string, NameList, DirHash, std::equal_to<>> dirs_;
  std::shared_ptr<Ahead> ahead_;  // the directories listed ahead, until taken
  // The directory asked last: questions come a group directory at a time.
  std::string lastDir_;
  const NameList *last_ = nullptr;
};

}  // namespace dyx
