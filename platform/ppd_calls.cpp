// The PPD calls: libcups checks that a file is a PPD at all, and a reader of
// our own walks its main keywords in file order. libcups folds
// "*PaperDimension" lines into a size list of its own (ppdFindAttr finds none
// of them) whose order can differ from the file's, and the first entry of a
// size has to win.
#include <cups/ppd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stand_ins.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr int32_t kPpdLimit = 16 << 20;  // far beyond any real PPD

struct Entry {
  std::string keyword;  // with its "*"
  std::string option;   // empty when the entry has none
  bool hasOption;
  std::string value;  // between the quotes, or the rest of the line
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (IsSpace(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

// One main-keyword line "*Key Option/Translation: value"; a quoted value may
// run over several lines. Comments ("*%"), "*End" and lines that do not
// parse are passed over.
class EntryReader {
 public:
  explicit EntryReader(std::string_view text) : text_(text) {}

  std::vector<Entry> ReadAll() {
    std::vector<Entry> entries;
    while (pos_ < text_.size()) {
      std::string_view line = NextLine();
      if (line.size() < 2 || line[0] != '*' || line[1] == '%') continue;
      size_t i = 1;
      while (i < line.size() && !IsSpace(line[i]) && line[i] != ':') ++i;
      Entry e{std::string(line.substr(0, i)), {}, false, {}};
      if (e.keyword == "*End") continue;
      const size_t colon = line.find(':', i);
      if (colon == std::string_view::npos) continue;  // a broken line
      std::string_view option = Trimmed(line.substr(i, colon - i));
      if (const size_t slash = option.find('/'); slash != std::string_view::npos)
        option = Trimmed(option.substr(0, slash));
      // A NUL in the line ends the option text, as it ends it for every C caller.
      option = option.substr(0, option.find('\0'));
      e.option = std::string(option);
      e.hasOption = !option.empty();
      std::string_view rest = Trimmed(line.substr(colon + 1));
      if (!rest.empty() && rest.front() == '"') {
        if (!QuotedValue(line, colon, e.value)) break;  // a quote that never closes
      } else {
        e.value = std::string(rest);
      }
      entries.push_back(std::move(e));
    }
    return entries;
  }

 private:
  std::string_view NextLine() {
    const size_t end = text_.find('\n', pos_);
    const size_t stop = end == std::string_view::npos ? text_.size() : end;
    std::string_view line = text_.substr(pos_, stop - pos_);
    lineStart_ = pos_;
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    return line;
  }

  // The text up to the closing quote, which may lie on a later line; the
  // reader then goes on after that line.
  bool QuotedValue(std::string_view line, size_t colon, std::string &value) {
    const size_t open = lineStart_ + line.find('"', colon);
    const size_t close = text_.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    value = std::string(text_.substr(open + 1, close - open - 1));
    const size_t end = text_.find('\n', close);
    pos_ = std::max(pos_, end == std::string_view::npos ? text_.size() : end + 1);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t lineStart_ = 0;
};

}  // namespace

struct PPDFile {
  std::vector<Entry> entries;
  size_t current;
  bool hasCurrent;
};

namespace {

// libcups's judgement of the bytes: a PPD it can open. libcups reads from a
// descriptor, so the bytes (already read through the runtime) are handed to
// it in an anonymous memory file.
bool LibcupsAccepts(const std::string &bytes) {
  const int fd = memfd_create("ppd", MFD_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  ppd_file_t *ppd = ::lseek(fd, 0, SEEK_SET) == 0 ? ppdOpenFd(fd) : nullptr;
  ::close(fd);
  if (ppd == nullptr) return false;
  ppdClose(ppd);
  return true;
}

int32_t FindFrom(PPDFile *ppd, const char *keyword, size_t from) {
  if (ppd == nullptr || keyword == nullptr) return 0;
  for (size_t i = from; i < ppd->entries.size(); ++i) {
    if (ppd->entries[i].keyword == keyword) {
      ppd->current = i;
      ppd->hasCurrent = true;
      return 1;
    }
  }
  ppd->hasCurrent = false;
  return 0;
}

}  // namespace

extern "C" PPDFile *PPDOpen(const char *path) try {
  std::string bytes;
  if (path == nullptr || !dyx::rt::ReadControllerFile(path, bytes, kPpdLimit)) return nullptr;
  if (bytes.empty() || !LibcupsAccepts(bytes)) return nullptr;
  auto *ppd = new PPDFile{EntryReader(bytes).ReadAll(), 0, false};
  return ppd;
} catch (...) {
  return nullptr;
}

extern "C" int32_t PPDFindFirst(PPDFile *ppd, const char *keyword, int32_t) {
  return FindFrom(ppd, keyword, 0);
}

extern "C" int32_t PPDFindNext(PPDFile *ppd, const char *keyword, int32_t) {
  if (ppd == nullptr || !ppd->hasCurrent) return 0;
  return FindFrom(ppd, keyword, ppd->current + 1);
}

extern "C" const char *PPDGetOptionKey(PPDFile *ppd) {
  if (ppd == nullptr || !ppd->hasCurrent) return nullptr;
  const Entry &e = ppd->entries[ppd->current];
  return e.hasOption ? e.option.c_str() : nullptr;
}

extern "C" int32_t PPDpsread(PPDFile *ppd, char *buffer, int32_t size) {
  if (ppd == nullptr || !ppd->hasCurrent || buffer == nullptr || size <= 0) return -1;
  const std::string &value = ppd->entries[ppd->current].value;
  const size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
  value.copy(buffer, n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

extern "C" void PPDClose(PPDFile *ppd) {
  delete ppd;
}
