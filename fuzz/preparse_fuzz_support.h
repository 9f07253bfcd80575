// What the pre-parser's fuzz targets share: a controller root with a system
// dictionary and one job, the input written to a spool file, and checks
// that a parse changed no field a header cannot set.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace preparsefuzz {

constexpr int32_t kJob = 7;
constexpr const char *kInput = "/scsi0/spool/input.prn";
constexpr const char *kPreparse = "/scsi0/spool/jobconf/job7.preparse.conf";

inline std::string &Root() {
  static std::string root;
  return root;
}

inline void RemoveRoot() {
  std::string command = "rm -rf '" + Root() + "'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", Root().c_str());
}

// The job record as every input finds it.
inline DYXJobRecord FreshRecord() {
  DYXJobRecord r;
  std::memset(&r, 0, sizeof r);
  r.LocalJobNumber = kJob;
  r.JobState = DYX_STATE_INCOMING;
  r.QueueNumber = 1;
  r.NextJob = r.PreviousJob = r.RealJobNumber = r.cronId = r.numPages = -1;
  std::strcpy(r.UserDescriptor, "Unknown");
  std::strcpy(r.JobDescriptor, "Unknown");
  std::strcpy(r.secureName, "Unknown");
  std::strcpy(r.LPDMachineName, "host");
  std::strcpy(r.outputDevName, "device");
  r.JobSize = 1234;
  return r;
}

// The record with every field that a header may set blanked out.
inline DYXJobRecord Untouchable(DYXJobRecord r) {
  std::memset(r.UserDescriptor, 0, sizeof r.UserDescriptor);
  std::memset(r.JobDescriptor, 0, sizeof r.JobDescriptor);
  std::memset(r.secureName, 0, sizeof r.secureName);
  std::memset(r.Cust1, 0, sizeof r.Cust1);
  std::memset(r.Cust2, 0, sizeof r.Cust2);
  std::memset(r.JobTicket, 0, sizeof r.JobTicket);
  std::memset(r.persPassword, 0, sizeof r.persPassword);
  std::memset(r.deptPassword, 0, sizeof r.deptPassword);
  std::memset(r.SubmittedBy, 0, sizeof r.SubmittedBy);
  r.outputMode = r.numPages = r.JobScript = 0;
  return r;
}

// A root for this process; the runtime reads DYX_ROOT at its first use.
inline void SetUpRoot() {
  char tmpl[] = "/tmp/dyxpreparsefuzz.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) abort();
  Root() = tmpl;
  setenv("DYX_ROOT", tmpl, 1);
  const std::string dicts = Root() + "/scsi0/dev0/dicts";
  std::string command =
      "mkdir -p '" + dicts + "' '" + Root() + "/scsi0/spool/jobconf' '" + Root() + "/scsi0/tmp'";
  if (std::system(command.c_str()) != 0) abort();
  FILE *f = std::fopen((dicts + "/KW9_SYSTEM.dict").c_str(), "w");
  if (f == nullptr) abort();
  std::fputs("DYXREC\t/scsi0/spool/dyxrec.dat\nDYXQSTAT\tNO\nDYXPASSWD\tNO\nFEATURE900\t1\n", f);
  std::fclose(f);
  atexit(RemoveRoot);
  if (DYXInitialize() != 0) abort();
}

inline bool WriteInput(const uint8_t *data, size_t size, const char *path = kInput) {
  const S_FileHandle f = S_FileOpen(path, S_FILE_CREATE);
  if (f == 0) return false;
  const bool ok =
      size == 0 || S_FileWrite(f, data, static_cast<int32_t>(size)) == static_cast<int32_t>(size);
  return S_FileClose(f) == 0 && ok;
}

// Parses the input file as the job's data in `language` and checks that the
// job's other fields stayed as they were.
inline void ParseAndCheck(int32_t language, const char *path = kInput) {
  DYXJobRecord fresh = FreshRecord();
  if (DYXWriteJobRecord(kJob, &fresh) != 0) abort();
  S_FileDelete(kPreparse);
  const S_FileHandle f = S_FileOpen(path, S_FILE_READ);
  if (f == 0) abort();
  const int32_t rc = DYXParsePDLFile(f, kJob, language);
  S_FileClose(f);
  if (rc != 0) abort();  // an open file always parses: PostScript -11 needs a failed first read
  DYXJobRecord after;
  if (DYXReadJobRecord(kJob, &after) != 0) abort();
  const DYXJobRecord a = Untouchable(fresh), b = Untouchable(after);
  if (std::memcmp(&a, &b, sizeof a) != 0) abort();
  // Texts set from the header end inside their fields.
  if (memchr(after.JobDescriptor, 0, sizeof after.JobDescriptor) == nullptr) abort();
  if (memchr(after.UserDescriptor, 0, sizeof after.UserDescriptor) == nullptr) abort();
  if (memchr(after.SubmittedBy, 0, sizeof after.SubmittedBy) == nullptr) abort();
}

// A handler that looks at every byte of every text it is given.
inline int32_t TouchItem(void *ctx, int32_t item, const char *value) {
  auto *count = static_cast<size_t *>(ctx);
  if (item < 0 || item > 24) abort();
  if (item != DYX_ITEM_PRINT_TIME) {
    if (value == nullptr) abort();
    const size_t n = std::strlen(value);
    if (n >= 1024) abort();
    *count += n;
  }
  return 0;
}

// A source over the input bytes held in a buffer of exactly their size.
struct ExactSource {
  const uint8_t *data;
  size_t size, at;
  static int32_t Read(void *s, char *buffer, int32_t capacity, int32_t mode) {
    auto &e = *static_cast<ExactSource *>(s);
    if (e.at >= e.size) return 0;
    size_t n = e.size - e.at;
    if (mode == 1) {
      const void *lf = std::memchr(e.data + e.at, '\n', n);
      if (lf != nullptr)
        n = static_cast<size_t>(static_cast<const uint8_t *>(lf) - (e.data + e.at)) + 1;
    } else if (n > static_cast<size_t>(capacity)) {
      n = static_cast<size_t>(capacity);
    }
    std::memcpy(buffer, e.data + e.at,
                n < static_cast<size_t>(capacity) ? n : static_cast<size_t>(capacity));
    e.at += n;
    return static_cast<int32_t>(n);
  }
  static int32_t Tail(void *s) {
    auto &e = *static_cast<ExactSource *>(s);
    e.at = e.size > 8192 ? e.size - 8192 : e.size;
    return 0;
  }
};

}  // namespace preparsefuzz
