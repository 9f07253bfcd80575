// Where a job's data lies on the spool disk: group directories, the
// 13-character spool names of sub-files and sub-directories, and the name a
// reader of a job is given.
#include "spool/spool_names.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/frame.h"
#include "core/record_store.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyx {
namespace {

// A spool name is 13 characters; with out-of-range numbers "%04d"/"%03d"
// widen to at most 10 digits each, so 32 bytes hold any name this builds.
constexpr size_t kNameBytes = 32;

// A number in 0 .. 10^width - 1 as exactly `width` digits, zeros in front
// (what "%0<width>d" prints for it, without the formatter's cost: names are
// built for every job at each start-up). False, untouched, for any other.
bool FixedDigits(char *out, int32_t value, int width) {
  int32_t limit = 1;
  for (int i = 0; i < width; ++i) limit *= 10;
  if (value < 0 || value >= limit) return false;
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  return true;
}

const char *Extension(int32_t code) {
  switch (code) {
    case DYX_EXT_ANY: return ".*";
    case DYX_EXT_ANY3: return ".???";
    case DYX_EXT_SPL: return ".SPL";
    case DYX_EXT_TMP: return ".TMP";
    default: return "";  // no caller passes another code
  }
}

// The name of one sub-file or sub-directory from a record in hand.
bool NameFromFields(int32_t queue, int32_t local, int32_t sourceId, int32_t index, int32_t kind,
                    int32_t extension, std::string &out) {
  if (index > 999) return false;
  char name[kNameBytes];
  Local_DYXConstructFileName(name, queue, local, index, SourceLetter(sourceId), kind, extension);
  out = GroupDirectory(local);
  out += name;
  return true;
}

bool NameFromRecord(const JobRecord &record, int32_t index, int32_t kind, int32_t extension,
                    std::string &out) {
  return NameFromFields(record.QueueNumber, record.LocalJobNumber, record.SourceID, index, kind,
                        extension, out);
}

// The same, from the job's own record as the store holds it.
bool NameOfJob(int32_t job, int32_t index, int32_t kind, int32_t extension, std::string &out) {
  if (index > 999) return false;
  JobRecord record;
  if (RecordStore::Instance().Read(job, record) != 0) return false;
  return NameFromRecord(record, index, kind, extension, out);
}

// The real job of `job`, unless the chain cannot be read or it is not in use.
bool RealJobInUse(int32_t job, JobRecord &real) {
  return FindRealJob(job, real) != kNoJob && real.JobState != DYX_STATE_UNUSED;
}

std::string ResolveSubDirectoryName(int32_t job, int32_t index) {
  JobRecord real;
  std::string name;
  if (!RealJobInUse(job, real)) return name;
  if (!NameFromRecord(real, index, DYX_KIND_SUBDIR, DYX_EXT_SPL, name)) return std::string();
  if (S_FileExists(name.c_str()) != 0) name.clear();
  return name;
}

// Copies a path into a caller's buffer of DYX_PATH_MAX bytes.
char *Answer(char *buffer, const std::string &path) {
  S_Strlcpy(buffer, path.c_str(), DYX_PATH_MAX);
  return buffer;
}

// The frame of the exports that fill a caller's buffer: the buffer is cleared
// before the lock so that a caller always finds a path or the empty string.
template <typename Op>
char *FramedName(char *buffer, Op &&op) {
  if (buffer == nullptr) return nullptr;
  buffer[0] = '\0';
  return Framed<char *>(nullptr, buffer, [&]() -> char * { return Answer(buffer, op()); });
}

}  // namespace

namespace {

// The group directory of `job` into `path`; its length.
size_t GroupDirectoryInto(char (&path)[kSpoolPathBytes], int32_t job) {
  const size_t root = std::strlen(kSpoolRoot);
  std::memcpy(path, kSpoolRoot, root);
  if (FixedDigits(path + root, job / 100, 5)) {
    path[root + 5] = '/';
    path[root + 6] = '\0';
    return root + 6;
  }
  const int n = std::snprintf(path, sizeof path, "%s%05d/", kSpoolRoot, job / 100);
  return std::min(static_cast<size_t>(n), sizeof path - 1);
}

}  // namespace

std::string GroupDirectory(int32_t job) {
  char path[kSpoolPathBytes];
  const size_t n = GroupDirectoryInto(path, job);
  return std::string(path, n);
}

size_t SubFileNameOf(char (&out)[kSpoolPathBytes], int32_t queue, int32_t local, int32_t sourceId,
                     int32_t index) {
  out[0] = '\0';
  if (index > 999) return 0;
  if (ValidJobNumber(local) && index >= 0) {
    // The start-up asks this of every job in use: the numbers in range have
    // the fixed form, written straight ("/scsi0/spool/lpq/GGGGG/JJJJIIISQ.SPL").
    constexpr size_t kRoot = std::char_traits<char>::length(kSpoolRoot);
    char *at = out;
    std::memcpy(at, kSpoolRoot, kRoot);
    at += kRoot;
    FixedDigits(at, local / 100, 5);
    at[5] = '/';
    at += 6;
    FixedDigits(at, local, 4);
    FixedDigits(at + 4, index, 3);
    at[7] = SourceLetter(sourceId);
    at[8] = DYX_KIND_SUBFILE;
    std::memcpy(at + 9, ".SPL", 5);
    return static_cast<size_t>(at + 13 - out);
  }
  const size_t dir = GroupDirectoryInto(out, local);
  char name[kNameBytes];
  Local_DYXConstructFileName(name, queue, local, index, SourceLetter(sourceId), DYX_KIND_SUBFILE,
                             DYX_EXT_SPL);
  S_Strlcpy(out + dir, name, sizeof out - dir);
  return std::strlen(out);
}

std::string GroupFile(int32_t job, const char *fileName) {
  std::string path = GroupDirectory(job);
  if (fileName != nullptr) path += fileName;
  return path;
}

std::string HistoryFile(int32_t job) {
  char name[16];
  std::snprintf(name, sizeof name, "%05d", job);
  return GroupFile(job, name);
}

char SourceLetter(int32_t sourceId) {
  switch (sourceId) {
    case 1: return 'C';
    case 2: return 'D';
    case 3: return 'N';
    case 4: return 'A';
    case 5: return 'L';
    default: return 'U';
  }
}

bool FinalSubFileName(int32_t job, int32_t index, std::string &out) {
  return NameOfJob(job, index, DYX_KIND_SUBFILE, DYX_EXT_SPL, out);
}

bool SubDirectoryName(int32_t job, int32_t index, std::string &out) {
  return NameOfJob(job, index, DYX_KIND_SUBDIR, DYX_EXT_SPL, out);
}

bool TemporaryName(int32_t job, int32_t index, std::string &out) {
  return NameOfJob(job, index, DYX_KIND_SUBFILE, DYX_EXT_TMP, out);
}

bool SubFileOfSpoolPath(const char *path, int32_t &job, int32_t &index) {
  // "/scsi0/spool/lpq/" + "GGGGG" + "/" + the 13-character spool name.
  constexpr size_t kRoot = 17, kGroup = 5, kLength = kRoot + kGroup + 1 + 13;
  if (path == nullptr || strnlen(path, kLength + 1) != kLength ||
      std::strncmp(path, kSpoolRoot, kRoot) != 0 || path[kRoot + kGroup] != '/')
    return false;
  const char *name = path + kRoot + kGroup;  // the separator before the spool name
  auto digits = [](const char *at, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (at[i] < '0' || at[i] > '9') return false;
    return true;
  };
  if (!digits(path + kRoot, kGroup) || !digits(name + 1, 7)) return false;
  if (std::strchr("CDNALU", name[8]) == nullptr || name[9] != DYX_KIND_SUBFILE) return false;
  if (std::strcmp(name + 10, ".SPL") != 0 && std::strcmp(name + 10, ".TMP") != 0) return false;
  int32_t queue, source, kind, extension;
  Local_DYXDeconstructFileName(name, &queue, &job, &index, &source, &kind, &extension);
  // The group directory must be the one the job's number gives.
  return ValidJobNumber(job) && index >= 0 && index <= 999 &&
         GroupDirectory(job).compare(0, kRoot + kGroup + 1, path, kRoot + kGroup + 1) == 0;
}

std::string ResolveSubFileName(int32_t job, int32_t index) {
  return ResolveSubFileName(job, index,
                            [](const std::string &path) { return S_FileExists(path.c_str()) == 0; });
}

std::string ResolveSubFileName(int32_t job, int32_t index,
                               const std::function<bool(const std::string &)> &exists) {
  JobRecord real;
  std::string name;
  if (!RealJobInUse(job, real)) return name;
  if (!NameFromRecord(real, index, DYX_KIND_SUBFILE, DYX_EXT_SPL, name)) return std::string();
  if (exists(name)) return name;
  // A reader of a job that is still arriving follows the file while it grows.
  if (DataStillArriving(real.JobState)) {
    NameFromRecord(real, index, DYX_KIND_SUBFILE, DYX_EXT_TMP, name);
  }
  return name;
}

}  // namespace dyx

using namespace dyx;

namespace {

const char kQueueDir[] = "";

// Appends formatted text, cut where the buffer ends; `at` stays on the terminator.
template <typename... Args>
void Append(char *&at, char *end, const char *format, Args... args) {
  const int n = std::snprintf(at, static_cast<size_t>(end - at), format, args...);
  if (n > 0) at += std::min<ptrdiff_t>(n, end - at - 1);
}

// Appends text, cut where the buffer ends (what Append with "%s" gives,
// without the formatter); `at` stays on the terminator.
void AppendText(char *&at, char *end, const char *text) {
  if (end - at < 1) return;
  const size_t room = static_cast<size_t>(end - at - 1);
  const size_t n = std::min(std::strlen(text), room);
  std::memcpy(at, text, n);
  at += n;
  *at = '\0';
}

// One number piece of a spool name: the number in its width, or the wildcard.
void AppendNumber(char *&at, char *end, int32_t value, const char *format, const char *wildcard) {
  const auto width = static_cast<int>(std::strlen(wildcard));
  if (value >= 0 && end - at > width && FixedDigits(at, value, width)) {
    at += width;
    *at = '\0';
  } else if (value >= 0) {
    Append(at, end, format, value);
  } else {
    AppendText(at, end, wildcard);
  }
}

void AppendLetter(char *&at, char *end, int32_t letter) {
  if (end - at < 2) return;
  *at++ = letter >= 0 ? static_cast<char>(letter) : '?';
  *at = '\0';
}

// A name piece of Local_DYXDeconstructFileName: "?" is -2, "*" -1.
bool WildcardPiece(char c, int32_t &value) {
  if (c == '?') return value = -2, true;
  if (c == '*') return value = -1, true;
  return false;
}

int32_t NumberPiece(const char *name, size_t from, size_t width, size_t length) {
  int32_t value = 0;
  if (from < length && WildcardPiece(name[from], value)) return value;
  char digits[8] = {};
  for (size_t i = 0; i < width && from + i < length; ++i) digits[i] = name[from + i];
  return S_StringToLong(digits);
}

int32_t LetterPiece(const char *name, size_t at, size_t length) {
  const char c = at < length ? name[at] : '\0';
  int32_t value = 0;
  if (WildcardPiece(c, value)) return value;
  return static_cast<signed char>(c);
}

}  // namespace

extern "C" DYX_EXPORT char *Local_DYXConstructFileName(char *out, int32_t, int32_t jobNumber,
                                                       int32_t subFileIndex, int32_t sourceLetter,
                                                       int32_t kindLetter, int32_t extensionCode) {
  if (out == nullptr) return nullptr;
  // Built in a local buffer and copied, so that what lands in `out` is never
  // longer than the name itself (13 characters for numbers in range).
  char name[kNameBytes];
  char *at = name, *end = name + sizeof name;
  *at = '\0';
  AppendNumber(at, end, jobNumber, "%04d", "????");
  AppendNumber(at, end, subFileIndex, "%03d", "???");
  AppendLetter(at, end, sourceLetter);
  AppendLetter(at, end, kindLetter);
  AppendText(at, end, Extension(extensionCode));
  std::memcpy(out, name, static_cast<size_t>(at - name) + 1);
  return out;
}

extern "C" DYX_EXPORT void Local_DYXDeconstructFileName(const char *name, int32_t *queueNumber,
                                                        int32_t *jobNumber,
                                                        int32_t *subFileIndex,
                                                        int32_t *sourceLetter,
                                                        int32_t *kindLetter,
                                                        int32_t *extensionCode) {
  if (name == nullptr || queueNumber == nullptr || jobNumber == nullptr ||
      subFileIndex == nullptr || sourceLetter == nullptr || kindLetter == nullptr ||
      extensionCode == nullptr) {
    return;
  }
  // Position 0 is the separator in front of the name; a short name reads as
  // if the terminator went on to position 11.
  const size_t length = strnlen(name, 12);
  *queueNumber = 0;  // a spool name carries no queue
  *jobNumber = NumberPiece(name, 1, 4, length);
  *subFileIndex = NumberPiece(name, 5, 3, length);
  *sourceLetter = LetterPiece(name, 8, length);
  *kindLetter = LetterPiece(name, 9, length);
  switch (11 < length ? name[11] : '\0') {
    case '?': *extensionCode = DYX_EXT_ANY3; break;
    case '*': *extensionCode = DYX_EXT_ANY; break;
    case 'S': *extensionCode = DYX_EXT_SPL; break;
    case 'T': *extensionCode = DYX_EXT_TMP; break;
    default: *extensionCode = DYX_EXT_ANY; break;
  }
}

extern "C" DYX_EXPORT const char *DYXGetQueueDir(void) { return kQueueDir; }
extern "C" DYX_EXPORT const char *Local_DYXGetQueueDir(void) { return kQueueDir; }

extern "C" DYX_EXPORT char *DYXGetSubFileName(int32_t job, int32_t subFileIndex, char *buffer) {
  return FramedName(buffer, [&] { return ResolveSubFileName(job, subFileIndex); });
}

extern "C" DYX_EXPORT char *DYXGetTempPath(int32_t job, int32_t subFileIndex, char *buffer) {
  return FramedName(buffer, [&] {
    std::string name;
    TemporaryName(job, subFileIndex, name);
    return name;
  });
}

extern "C" DYX_EXPORT char *DYXGetSubDirName(int32_t job, int32_t subFileIndex, char *buffer) {
  return FramedName(buffer, [&] { return ResolveSubDirectoryName(job, subFileIndex); });
}

extern "C" DYX_EXPORT S_FileHandle DYXOpenSubFile(int32_t job, int32_t subFileIndex) {
  // A negative index names every sub-file of the job ("???"); opening, let
  // alone creating, a file under a wildcard name is never what a reader wants.
  if (subFileIndex < 0) return 0;
  char name[DYX_PATH_MAX] = "";
  const bool named = Framed<bool>(false, false, [&] {
    Answer(name, ResolveSubFileName(job, subFileIndex));
    return name[0] != '\0';
  });
  if (!named) return 0;
  // The open runs outside the lock: it may wait on the disk.
  const S_FileHandle file = S_FileOpen(name, S_FILE_OPEN_RW);
  return file != 0 ? file : S_FileOpen(name, S_FILE_CREATE_RW);
}
