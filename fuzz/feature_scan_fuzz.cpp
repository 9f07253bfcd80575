// Feeds arbitrary data to the PPD feature scan as the job's PostScript
// (DYXParseBeginFeature), with server defaults and a job configuration file
// present. Whatever the bytes: the call returns 0, no job field that no
// keyword action sets changes, and the files it saves load back.
#include "preparse_fuzz_support.h"

namespace {

constexpr const char *kConf = "/scsi0/spool/jobconf/job7.conf";
constexpr const char *kDefaults = "/scsi0/dev0/preparse.default";

void WriteText(const char *path, const char *text) {
  if (!preparsefuzz::WriteInput(reinterpret_cast<const uint8_t *>(text), std::strlen(text), path))
    abort();
}

void LoadsBack(const char *path) {
  if (S_FileExists(path) != 0) return;
  if (dictLoad("fuzz.check", path) != 0) abort();
  dictDelete("fuzz.check");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  preparsefuzz::SetUpRoot();
  dictWrite("KW9_SYSTEM", "USE_TRANSVERSE", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20) || !preparsefuzz::WriteInput(data, size)) return 0;
  DYXJobRecord fresh = preparsefuzz::FreshRecord();
  if (DYXWriteJobRecord(preparsefuzz::kJob, &fresh) != 0) abort();
  S_FileDelete(preparsefuzz::kPreparse);
  WriteText(kConf, "*Collate\tTrue\n");
  WriteText(kDefaults, "*Duplex\tNone\n*ZVScale\tZVScaleDEF\n");
  const S_FileHandle f = S_FileOpen(preparsefuzz::kInput, S_FILE_READ);
  if (f == 0) abort();
  if (DYXParseBeginFeature(f, preparsefuzz::kJob) != 0) abort();
  S_FileClose(f);
  DYXJobRecord after;
  if (DYXReadJobRecord(preparsefuzz::kJob, &after) != 0) abort();
  const DYXJobRecord a = preparsefuzz::Untouchable(fresh), b = preparsefuzz::Untouchable(after);
  if (std::memcmp(&a, &b, sizeof a) != 0) abort();
  if (memchr(after.secureName, 0, sizeof after.secureName) == nullptr) abort();
  if (memchr(after.persPassword, 0, sizeof after.persPassword) == nullptr) abort();
  LoadsBack(preparsefuzz::kPreparse);
  LoadsBack(kConf);
  return 0;
}
