#include "spool/spool_listing.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "dyx/runtime.h"
#include "platform/runtime_internal.h"
#include "spool/spool_names.h"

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

namespace {

NameList ListNames(const std::string &dir) {
  NameList names;
  rt::ListDirectory(dir.c_str(), 3, [&](std::string_view name) { names.Add(name); });
  names.Seal();
  return names;
}

// Helpers pay only for many directories: starting one costs the starter
// some 30 to 60 microseconds and takes about 100 more to run, and a process
// with other threads pays for each change of its memory map; measured, one
// helper beside the asker gains nothing at any size, nor do helpers that
// start one another, while three started here gain from some 20 directories
// on (2000 jobs' worth: a tenth of the wall time at 25, a third at 100).
constexpr size_t kDirsForHelpers = 20;
constexpr size_t kHelpers = 3;

}  // namespace

// The directories to list, each taken by whoever comes first: the helpers,
// and at the end the one who asks.
struct SpoolListing::Ahead {
  std::vector<std::string> dirs;
  std::vector<NameList> names;
  std::vector<uint8_t> listed;  // 1 once names[i] is the directory's listing
  std::atomic<size_t> next{0};
  std::atomic<int> helping{0};
  size_t helpers = 0;  // to be started

  void Work() {
    for (size_t i; (i = next.fetch_add(1)) < dirs.size();) {
      names[i] = ListNames(dirs[i]);
      listed[i] = 1;
    }
  }
  // Starts the helpers, each counted as helping until it has listed its last.
  static void Help(const std::shared_ptr<Ahead> &ahead) {
    for (size_t h = 0; h < ahead->helpers; ++h) {
      ahead->helping.fetch_add(1);
      const int32_t task = rt::StartTask("dyxlist", [ahead] {
        try {
          ahead->Work();
        } catch (...) {
          // Out of memory: what this helper did not list, the asker lists.
        }
        if (ahead->helping.fetch_sub(1) == 1) ahead->helping.notify_all();
      });
      if (task == 0) ahead->helping.fetch_sub(1);  // no task to be had: listed by the asker
    }
  }
};

void SpoolListing::ListAhead(std::string_view root) {
  const std::string rootPath(root);
  if (ahead_ != nullptr || dirs_.count(rootPath) != 0) return;
  NameList top = ListNames(rootPath);
  ahead_ = std::make_shared<Ahead>();
  for (const std::string_view name : top)
    if (IsGroupDirectoryName(name)) ahead_->dirs.push_back(std::string(rootPath).append(name).append("/"));
  dirs_.emplace(rootPath, std::move(top));
  const size_t dirs = ahead_->dirs.size();
  ahead_->names.resize(dirs);
  ahead_->listed.assign(dirs, 0);
  // Only where the helpers and the asker each have a core of their own.
  if (dirs >= kDirsForHelpers && std::thread::hardware_concurrency() > kHelpers)
    ahead_->helpers = kHelpers;
  Ahead::Help(ahead_);
}

void SpoolListing::TakeAhead() {
  const std::shared_ptr<Ahead> ahead = std::move(ahead_);
  ahead->Work();
  for (int helping; (helping = ahead->helping.load()) != 0;) ahead->helping.wait(helping);
  for (size_t i = 0; i < ahead->dirs.size(); ++i) {
    if (ahead->listed[i] == 0) ahead->names[i] = ListNames(ahead->dirs[i]);
    dirs_.emplace(std::move(ahead->dirs[i]), std::move(ahead->names[i]));
  }
}

SpoolListing::~SpoolListing() {
  if (ahead_ != nullptr) TakeAhead();  // no helper outlives what it lists for
}

const NameList &SpoolListing::Names(std::string_view dir) {
  if (ahead_ != nullptr) TakeAhead();
  if (last_ != nullptr && dir == lastDir_) return *last_;
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) {
    const std::string path(dir);
    it = dirs_.emplace(path, ListNames(path)).first;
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
