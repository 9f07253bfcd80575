#include "common/printer_media.h"

#include <cups/cups.h>
#include <cups/file.h>
#include <cups/ppd.h>
#include <cups/pwg.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dyx/runtime.h"

// libcups's PPD calls are deprecated but are the one reader of PPDs Debian ships.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace dyxmedia {
namespace {

constexpr int32_t kPpdLimit = 16 << 20;  // far beyond any real PPD
constexpr int32_t kReadChunk = 64 * 1024;

// Points (1/72 inch) in PWG units (1/100 mm), rounded.
int PwgUnits(float points) {
  if (!std::isfinite(points) || points <= 0 || points > 1e6f) return 0;
  return static_cast<int>(std::lround(points * 2540.0 / 72.0));
}

// The PWG name of a page size: by its PPD name when libcups knows it, else by
// its dimensions (a standard paper of that size, or a custom name of the
// size). Empty for a size with neither a known name nor dimensions.
std::string MediaName(const ppd_size_t &size) {
  if (const pwg_media_t *m = pwgMediaForPPD(size.name); m != nullptr && m->pwg != nullptr)
    return m->pwg;
  const int width = PwgUnits(size.width), length = PwgUnits(size.length);
  if (width <= 0 || length <= 0) return {};
  if (const pwg_media_t *m = pwgMediaForSize(width, length); m != nullptr && m->pwg != nullptr)
    return m->pwg;
  char name[128];  // "custom_" and two sizes with their units
  if (pwgFormatSizeName(name, sizeof name, "custom", nullptr, width, length, nullptr) == 0)
    return {};
  return name;
}

// libcups opens a PPD from a descriptor only, so bytes read through the
// runtime are handed to it in an anonymous memory file.
ppd_file_t *OpenPpd(const std::string &bytes) {
  const int fd = memfd_create("printer-ppd", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return nullptr;
    }
    done += static_cast<size_t>(n);
  }
  cups_file_t *file = ::lseek(fd, 0, SEEK_SET) == 0 ? cupsFileOpenFd(fd, "r") : nullptr;
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  ppd_file_t *ppd = ppdOpen2(file);
  cupsFileClose(file);  // closes the descriptor too
  return ppd;
}

// Every byte of a controller file, at most kPpdLimit; false when it cannot be
// opened or read, or is longer.
bool ReadWhole(const std::string &path, std::string &bytes, std::string &problem) {
  const S_FileHandle f = S_FileOpen(path.c_str(), S_FILE_READ);
  if (f == 0) {
    problem = "cannot open " + path;
    return false;
  }
  bytes.clear();
  std::string chunk(kReadChunk, '\0');
  int32_t n = 0;
  while ((n = S_FileRead(f, chunk.data(), kReadChunk)) > 0 &&
         bytes.size() <= static_cast<size_t>(kPpdLimit))
    bytes.append(chunk.data(), static_cast<size_t>(n));
  S_FileClose(f);
  if (n < 0)
    problem = "cannot read " + path;
  else if (bytes.size() > static_cast<size_t>(kPpdLimit))
    problem = path + " is larger than any PPD";
  return problem.empty();
}

std::string DictValue(const char *dict, const char *key) {
  char value[DICT_READ_MAX] = "";
  return dictRead(dict, key, value) == 0 ? std::string(value) : std::string();
}

}  // namespace

std::optional<PrinterMedia> MediaOfPpd(const std::string &bytes) {
  if (bytes.empty()) return std::nullopt;
  ppd_file_t *ppd = OpenPpd(bytes);
  if (ppd == nullptr) return std::nullopt;
  PrinterMedia media;
  for (int i = 0; i < ppd->num_sizes; ++i) {
    const ppd_size_t &size = ppd->sizes[i];
    // The variable size stands for any paper a job names, not one of its own.
    if (std::strcmp(size.name, "Custom") == 0) continue;
    const std::string name = MediaName(size);
    if (!name.empty() &&
        std::find(media.supported.begin(), media.supported.end(), name) == media.supported.end())
      media.supported.push_back(name);
  }
  if (!media.supported.empty()) {
    ppdMarkDefaults(ppd);
    const ppd_choice_t *choice = ppdFindMarkedChoice(ppd, "PageSize");
    const ppd_size_t *size = choice != nullptr ? ppdPageSize(ppd, choice->choice) : nullptr;
    const std::string name = size != nullptr && std::strcmp(size->name, "Custom") != 0
                                 ? MediaName(*size)
                                 : std::string();
    const bool listed =
        std::find(media.supported.begin(), media.supported.end(), name) != media.supported.end();
    media.defaultMedia = listed ? name : media.supported.front();
  }
  ppdClose(ppd);
  if (media.supported.empty()) return std::nullopt;
  return media;
}

std::optional<PrinterMedia> ConfiguredMedia(std::string &problem) {
  problem.clear();
  const std::string device = DictValue("KW9_SYSTEM", "DEFAULTDEVICE");
  if (device.empty()) return std::nullopt;
  const std::string folder = DictValue("KW9_videoDict", device.c_str());
  const std::string engine = DictValue(device.c_str(), "DEFAULTENGINE");
  if (folder.empty() || engine.empty()) return std::nullopt;
  const std::string path = folder + "/" + engine + ".ppd";
  if (S_FileIdentify(path.c_str()) == 0) return std::nullopt;  // none there: none configured
  std::string bytes;
  if (!ReadWhole(path, bytes, problem)) return std::nullopt;
  std::optional<PrinterMedia> media = MediaOfPpd(bytes);
  if (!media) problem = path + " is no PPD that lists a paper";
  return media;
}

}  // namespace dyxmedia
