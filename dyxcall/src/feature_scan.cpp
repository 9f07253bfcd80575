// PPD feature parsing: the feature comments that the printing application
// put into the job's PostScript become entries of the job's pre-parse
// dictionary, then its configuration, after their keyword actions ran.
#include <strings.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dyx/dyx.h"
#include "dyxcall/src/feature_actions.h"
#include "platform/stand_ins.h"

namespace dyx {
namespace {

constexpr int32_t kChunk = 131072;
constexpr int32_t kChunkLimit = 128;   // 16 MiB unless a master is in use
constexpr int32_t kTailOverlap = 256;  // a feature line is examined over 256 characters
constexpr int32_t kLookBehind = 128;   // a custom size's numbers may precede its comment
constexpr size_t kNameMax = 32;

constexpr const char *kDefaultsPath = "/scsi0/dev0/preparse.default";

bool Blank(unsigned char c) {
  return c <= 32;
}
bool LineBreak(unsigned char c) {
  return c == '\r' || c == '\n' || c == '\f';
}

bool Present(const char *dict, const char *key) {
  int32_t size = 0;
  return dictReadEx(dict, key, nullptr, &size) == 0;
}

// "NO_PAGE_REGION" of "KW9_SYSTEM", read once per process.
bool NoPageRegion() {
  static const bool on =
      strcasecmp(dyx::rt::DictText("KW9_SYSTEM", "NO_PAGE_REGION").c_str(), "YES") == 0;
  return on;
}

// A feature line right after its marker: the key and its option, each
// terminated in place.
struct FeatureLine {
  char *key = nullptr;
  char *value = nullptr;
  size_t used = 0;  // characters up to and including the value's terminator
};

// text[0, available) follows the marker; text[available] may be written (the
// buffer has room for one terminator past its data).
FeatureLine ParseFeatureLine(char *text, size_t available) {
  FeatureLine line;
  const size_t limit = std::min<size_t>(available, kTailOverlap);
  size_t i = 0;
  auto skipBlanks = [&]() -> bool {  // false: a CR, or the end of the data
    while (i < limit) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\r') return false;
      if (c == '\n' || c == '\f' || !Blank(c)) break;
      ++i;
    }
    return i < available && !LineBreak(static_cast<unsigned char>(text[i]));
  };
  if (!skipBlanks()) return line;
  line.key = text + i;
  while (i < limit && !Blank(static_cast<unsigned char>(text[i]))) ++i;
  if (line.key == text + i) {  // 256 characters of blanks: no key
    line.key = nullptr;
    return line;
  }
  const unsigned char ending = i < available ? static_cast<unsigned char>(text[i]) : '\n';
  text[i++] = '\0';
  if (LineBreak(ending) || !skipBlanks()) {
    line.used = 0;
    return line;  // the key alone
  }
  line.value = text + i;
  while (i < limit && !LineBreak(static_cast<unsigned char>(text[i]))) ++i;
  text[i] = '\0';
  line.used = i + 1;
  return line;
}

class FeatureScan {
 public:
  FeatureScan(S_FileHandle file, int32_t job, const char *dictionary, void **slot)
      : file_(file), job_(job), dict_(dictionary), slot_(slot), set_(BuildFeatureSearchSet()) {}

  int32_t Run() {
    device_ = dyx::rt::DictText("KW9_SYSTEM", "DEFAULTDEVICE");
    NoPageRegion();
    S_FileSeek(file_, 0, 0);
    // One byte past a chunk takes the terminator of a line that ends the data.
    buffer_ = static_cast<char *>(S_Malloc(kChunk + 1));
    if (buffer_ == nullptr) return -1;
    std::memset(buffer_, 0, kChunk + 1);
    Chunks();
    Finish();
    return count_;
  }

 private:
  void Chunks() {
    while (chunks_ < kChunkLimit || fullScan_) {
      const int32_t start = S_FileTell(file_);
      const int32_t n = S_FileRead(file_, buffer_, kChunk);
      if (n <= 0 || start < 0) return;
      chunkStart_ = start;
      filled_ = static_cast<size_t>(n);
      full_ = n == kChunk;
      ScanChunk();
    }
  }

  // Scans the chunk from where the last feature handled ended (a re-read
  // brings that part again), until it asks for the next chunk.
  void ScanChunk() {
    size_t pos = resume_ > chunkStart_ ? static_cast<size_t>(resume_ - chunkStart_) : 0;
    if (pos > filled_) pos = filled_;
    for (;;) {
      const size_t remaining = filled_ - pos;
      const MarkerHit hit =
          FindMarker(set_, reinterpret_cast<unsigned char *>(buffer_) + pos, remaining);
      const int32_t length = hit.marker >= 0 ? set_.lengths[hit.marker] : set_.longest;
      if (full_ && remaining - hit.distance <= static_cast<size_t>(length + kTailOverlap)) {
        S_FileSeek(file_, -(length + kTailOverlap), 1);
        ++chunks_;
        return;
      }
      if (hit.marker < 0) {
        ++chunks_;
        return;
      }
      const size_t marker = pos + hit.distance;
      const size_t afterMarker = marker + static_cast<size_t>(length);
      if (hit.marker == kMarkerBeginFeature && NeedsTextBefore(hit.distance, marker)) {
        // The custom size's numbers may lie before its comment: read again
        // from a little before this chunk.
        resume_ = chunkStart_ + static_cast<int32_t>(marker);
        S_FileSeek(file_,
                   std::max<int32_t>(
                       0, chunkStart_ + static_cast<int32_t>(filled_) - (kChunk + kLookBehind)),
                   0);
        ++chunks_;
        return;
      }
      FeatureLine line = ParseFeatureLine(buffer_ + afterMarker, filled_ - afterMarker);
      size_t next = afterMarker + line.used;
      if (hit.marker == kMarkerBeginFeature && IsCustomSize(line)) {
        next = std::max(next, CustomPageSize(marker, line));
      } else if (line.key != nullptr && line.value != nullptr) {
        Record(line.key, line.value, hit.marker);
      }
      pos = std::min(next, filled_);
      resume_ = chunkStart_ + static_cast<int32_t>(pos);
    }
  }

  // The custom size handling wants 128 bytes of text before the marker. A
  // chunk that begins at the start of the file has all there is: it is
  // handled there, instead of reading that chunk again and again.
  bool NeedsTextBefore(size_t fromScan, size_t marker) const {
    return fromScan + marker < static_cast<size_t>(kLookBehind) && chunkStart_ > 0;
  }

  static bool IsCustomSize(const FeatureLine &line) {
    if (line.key == nullptr) return false;
    if (std::strcmp(line.key, "*CustomPageSize") == 0) return true;
    return (std::strcmp(line.key, "PageSize") == 0 || std::strcmp(line.key, "*PageSize") == 0) &&
           line.value != nullptr && std::strncmp(line.value, "Custom", 6) == 0;
  }

  // Where the numbers of the custom size begin, or nullptr.
  char *NumbersStart(size_t marker, const FeatureLine &line) {
    char *const end = buffer_ + filled_;
    if (std::strcmp(line.key, "PageSize") == 0) {
      static constexpr char kOpen[] = "/PageSize [";
      char *found = static_cast<char *>(memmem(buffer_, filled_, kOpen, sizeof kOpen - 1));
      return found != nullptr ? found + sizeof kOpen - 1 : nullptr;
    }
    // Back over the comment's "%" run, then over at most six line breaks.
    size_t p = marker;
    while (p > 0 && buffer_[p - 1] == '%') --p;
    int breaks = 0;
    for (;;) {
      if (p == 0) return nullptr;
      const unsigned char c = static_cast<unsigned char>(buffer_[--p]);
      if (c == '%' || c == '{') break;
      if (LineBreak(c) && ++breaks == 6) return buffer_ + p + 1;
    }
    for (char *q = line.key; q < end; ++q)
      if (*q >= '0' && *q <= '9') return q;
    return nullptr;
  }

  // "W H" of the custom size in place at `p`: the end of its text, or nullptr.
  char *ReadNumbers(char *p) {
    char *const end = buffer_ + filled_;
    auto digit = [&](char *q) { return q < end && *q >= '0' && *q <= '9'; };
    if (!digit(p)) return nullptr;
    while (digit(p)) ++p;
    if (p < end && *p == '.') {
      *p++ = ' ';
      while (digit(p)) *p++ = ' ';
    }
    while (p < end && Blank(static_cast<unsigned char>(*p))) *p++ = ' ';
    if (!digit(p)) return nullptr;
    while (digit(p)) ++p;
    if (p >= end) return nullptr;
    *p = '\0';
    return p;
  }

  // Records "*CustomPageSize"; the scan goes on after the second number.
  size_t CustomPageSize(size_t marker, const FeatureLine &line) {
    if (!Present(dict_, "*PageSize")) dictWriteEx(dict_, "*PageSize", "Custom");
    char *numbers = NumbersStart(marker, line);
    char *end = numbers != nullptr ? ReadNumbers(numbers) : nullptr;
    if (end == nullptr) return 0;
    char *rest = nullptr;
    errno = 0;
    const long width = std::strtol(numbers, &rest, 10);
    const long height = std::strtol(rest, nullptr, 10);
    if (errno == ERANGE || width > INT_MAX || height > INT_MAX) return 0;  // absurd sizes
    std::snprintf(numbers, static_cast<size_t>(end - numbers) + 1, "%ld %ld", width, height);
    Record("*CustomPageSize", numbers, kMarkerBeginFeature);
    return static_cast<size_t>(end - buffer_) + 1;
  }

  void Record(const char *key, const char *value, int32_t marker) {
    std::string name =
        key[0] == '*' || strcasecmp(key, "numcopies") == 0 ? key : std::string("*") + key;
    if (name.size() > kNameMax) name.resize(kNameMax);
    const char *n = name.c_str();
    auto begins = [&](const char *prefix) {
      return std::strncmp(n, prefix, std::strlen(prefix)) == 0;
    };
    if (begins("*ZVPCPPDSize")) {
      dyxlibparse_set_jobconf(job_, "*PageSize", value, slot_);
      return;
    }
    for (const char *direct : {"*RangeNum", "*RangeProp", "*Chapters", "*SubsetFinishing",
                               "*ZVMMInUse", "*ZVPCMID", "*ZVPCName", "*TotalCuts", "*ZVPCInUse"}) {
      if (begins(direct)) {
        dyxlibparse_set_jobconf(job_, n, value, slot_);
        return;
      }
    }
    char *replacement = ApplyFeatureActions(job_, slot_, device_.c_str(), dict_, n, value);
    const char *v = replacement != nullptr ? replacement : value;
    const bool keep = marker == kMarkerBeginNonPpd && Present(dict_, n);
    const bool noCopies = (name == "*Copies" || name == "NumCopies" || name == "*NumCopies") &&
                          std::strcmp(v, "0") == 0;
    if (!keep && !noCopies) {
      dictWriteEx(dict_, n, v);
      ++count_;
      if (name == "*Notes1") DYXSetCust(job_, 1, v);
      if (name == "*Notes2") DYXSetCust(job_, 2, v);
      if (name == "*Instruct") DYXSetCust(job_, 3, v);
      if (name == "*ZVUseMaster" && strcasecmp(v, "None") != 0 && std::strncmp(v, "formU", 5) != 0)
        fullScan_ = true;
    }
    S_Free(replacement);
  }

  void Finish() {
    char password[32] = {0};
    if (DYXGetDeptPassword(job_, password) == 0 && password[0] != '\0') {
      password[sizeof password - 1] = '\0';
      dictWriteEx(dict_, "*DeptPassword", password);
      ++count_;
    }
    S_Free(buffer_);
    buffer_ = nullptr;
    if (!Present(dict_, "*PageSize") && Present(dict_, "*PageRegion"))
      dictWriteEx(dict_, "*PageSize", dyx::rt::DictText(dict_, "*PageRegion").c_str());
    if (NoPageRegion() && Present(dict_, "*PageRegion")) dictDeleteKey(dict_, "*PageRegion");
  }

  S_FileHandle file_;
  int32_t job_;
  const char *dict_;
  void **slot_;
  const FeatureSearchSet &set_;
  std::string device_;
  char *buffer_ = nullptr;
  int32_t chunks_ = 0;
  bool fullScan_ = false;
  int32_t count_ = 0;
  int32_t chunkStart_ = 0;
  int32_t resume_ = 0;  // file offset where the next scan begins
  size_t filled_ = 0;
  bool full_ = false;
};

// Every entry of the file at `path` over those of the dictionary.
void LoadOver(const char *dictionary, const char *path) {
  char temporary[64];
  if (dictCreateUnique(temporary) != 0) return;
  if (dictLoad(temporary, path) == 0) {
    char key[256];
    for (int32_t i = 0;; ++i) {
      int32_t size = 0;
      if (dictReadIndexEx(temporary, i, key, sizeof key, nullptr, &size) != 0) break;
      std::string value(static_cast<size_t>(size), '\0');
      if (dictReadIndexEx(temporary, i, key, sizeof key, value.data(), &size) != 0) break;
      dictWriteEx(dictionary, key, value.c_str());
    }
  }
  dictDelete(temporary);
}

// Keys whose value only says "the default" ("*ZVScale" ZVScaleDEF) go.
void StripDefaults(const char *dictionary) {
  char noted[64];
  if (dictCreateUnique(noted) != 0) return;
  char key[256];
  for (int32_t i = 0;; ++i) {
    int32_t size = 0;
    if (dictReadIndexEx(dictionary, i, key, sizeof key, nullptr, &size) != 0) break;
    std::string value(static_cast<size_t>(size), '\0');
    if (dictReadIndexEx(dictionary, i, key, sizeof key, value.data(), &size) != 0) break;
    value.resize(std::strlen(value.c_str()));
    if (key[0] != '\0' && value == std::string(key + 1) + "DEF") dictWrite(noted, key, "");
  }
  for (int32_t i = 0;; ++i) {
    int32_t size = 0;
    if (dictReadIndexEx(noted, i, key, sizeof key, nullptr, &size) != 0) break;
    dictDeleteKey(dictionary, key);
  }
  dictDelete(noted);
}

void CleanUpBooklet(const char *dictionary) {
  if (Present(dictionary, "*ZVImpLayout") || !Present(dictionary, "*ZVRIPBooklet") ||
      dyx::rt::DictText(dictionary, "*ZVRIPBooklet") == "False")
    return;
  for (const char *key : {"*ZVRIPBooklet", "*ZVBookletReduce", "*ZVCentering", "*ZVBookletCreep"})
    dictDeleteKey(dictionary, key);
}

// Every entry of the mapped configuration to the job-management service, in
// index order, until one cannot be read.
void PushConfiguration(int32_t job, const char *dictionary, void **slot) {
  char key[256];
  for (int32_t i = 0;; ++i) {
    int32_t size = 0;
    if (dictReadIndexEx(dictionary, i, key, sizeof key, nullptr, &size) != 0 || size <= 0) break;
    std::string value(static_cast<size_t>(size), '\0');
    if (dictReadIndexEx(dictionary, i, key, sizeof key, value.data(), &size) != 0) break;
    dyxlibparse_set_jobconf(job, key, value.c_str(), slot);
  }
}

}  // namespace

int32_t ParseBeginFeature(S_FileHandle file, int32_t job) {
  char working[32], mapped[32], loaded[32], preparse[64], conf[64];
  std::snprintf(working, sizeof working, "preparse%d", job);
  std::snprintf(mapped, sizeof mapped, "ppcnv%d", job);
  std::snprintf(loaded, sizeof loaded, "pp_jc%d", job);
  std::snprintf(preparse, sizeof preparse, "/scsi0/spool/jobconf/job%d.preparse.conf", job);
  std::snprintf(conf, sizeof conf, "/scsi0/spool/jobconf/job%d.conf", job);
  void *slot = nullptr;

  dictLoad(working, preparse);
  const int32_t count = FeatureScan(file, job, working, &slot).Run();
  if (S_FileExists(kDefaultsPath) == 0) {
    if (count != 0) dictSaveUnsynced(working, preparse);
    dictDelete(working);
    dictLoad(working, kDefaultsPath);
    LoadOver(working, preparse);
  }
  CleanUpBooklet(working);
  StripDefaults(working);
  tqz_map_jobconf_dict(working, mapped);
  dictSaveUnsynced(mapped, preparse);
  dictDelete(working);
  dictDelete(mapped);

  if (S_FileExists(conf) == 0) {
    dictLoad(loaded, conf);
    tqz_map_jobconf_dict(loaded, mapped);
    dictSave(mapped, conf);
    PushConfiguration(job, mapped, &slot);
    dictDelete(loaded);
    dictDelete(mapped);
  }
  if (slot != nullptr) S_Free(slot);

  DYXJobRecord record;
  const int32_t queue = DYXReadJobRecord(job, &record) == 0 ? record.QueueNumber : -1;
  eventNotify(6, job, 4, queue);
  SendNoteMgrEvt(67002, 1, 4, job, nullptr, 0, 0, 0);
  return 0;
}

}  // namespace dyx

extern "C" DYX_EXPORT int32_t DYXParseBeginFeature(S_FileHandle file, int32_t job) try {
  if (job < 0 || job >= DYX_MAX_JOBS) return DYX_E_PARAM;
  return dyx::ParseBeginFeature(file, job);
} catch (...) {
  return 0;
}
