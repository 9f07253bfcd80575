// The allow-list of the status page's files.
#include "server/web/static_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace dyxd {
namespace {

// Holds the page's files in memory, keyed by bare file name, and answers lookups from that map
// alone. LoadBuiltIn and Load fill the same map, so a file loaded later replaces one of the same
// name. Both take only the extensions TypeOf knows, and Find never touches the disk.
constexpr uintmax_t kMaxFileBytes = 1 << 20;  // a page's file is small
constexpr size_t kMaxFiles = 64;

// The match is case-sensitive, and null means the file is not to be served.
const char *TypeOf(const fs::path &name) {
  const std::string ext = name.extension().string();
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml; charset=utf-8";
  if (ext == ".png") return "image/png";
  return nullptr;
}

}  // namespace

void StaticFiles::LoadBuiltIn() {
  for (size_t i = 0; i < kBuiltInWebFileCount; ++i) {
    const BuiltInFile &f = kBuiltInWebFiles[i];
    // The size is passed explicitly because an image may contain zero bytes.
    if (const char *type = TypeOf(f.name)) files_[f.name] = {std::string(f.bytes, f.size), type};
  }
}

bool StaticFiles::Load(const std::string &folder, std::string &error) {
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(folder, ec)) {
    // The status is that of the entry itself, so a symbolic link is not taken for the regular file
    // it points to.
    const fs::file_status status = e.symlink_status(ec);
    if (ec || !fs::is_regular_file(status)) continue;
    const char *type = TypeOf(e.path().filename());
    if (type == nullptr) continue;
    if (e.file_size(ec) > kMaxFileBytes || ec) continue;
    if (files_.size() >= kMaxFiles) break;
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened is skipped.
    if (!in.good() && !in.eof()) continue;
    files_[e.path().filename().string()] = {std::move(bytes), type};
  }
  if (ec) {
    error = "cannot read the status page's files in " + folder + ": " + ec.message();
    return false;
  }
  if (files_.empty()) {
    error = "no status page files (.css, .js) in " + folder + " (see --web-dir)";
    return false;
  }
  return true;
}

const StaticFile *StaticFiles::Find(const std::string &name) const {
  const auto it = files_.find(name);
  return it == files_.end() ? nullptr : &it->second;
}

}  // namespace dyxd
