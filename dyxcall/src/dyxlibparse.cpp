// The pre-parser's front door: the two entry points that pick a scanner for
// the data's language and keep the job's pre-parse dictionary, and the setter
// of job configuration keys in the job-management service.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <thread>

#include "core/component_procs.h"
#include "dyxcall/src/pdf_reader.h"
#include "dyxcall/src/preparse.h"

namespace dyx {
namespace {

bool ValidJob(int32_t job) {
  return job >= 0 && job < DYX_MAX_JOBS;
}

// Both numbers lead to ScanPjl; the entry points send other languages to the PostScript scanner,
// apart from PDF in DYXParsePDLFile.
bool IsPjl(int32_t language) {
  return language == 1 || language == 2;
}

// Loads the job's pre-parse dictionary, runs the scan, saves the dictionary
// when the scan wrote into it, and lets the in-memory copy go.
template <typename Scan>
int32_t WithPreparseDictionary(int32_t job, Scan scan) {
  ParseContext context;
  InitParseContext(context, job);
  dictLoad(context.dictionary, context.path);  // a job without a file starts empty
  const int32_t rc = scan(context);
  if (context.modified == 1) dictSaveUnsynced(context.dictionary, context.path);
  dictDelete(context.dictionary);
  return rc;
}

int32_t ParsePostScriptFile(S_FileHandle file, int32_t job) {
  return WithPreparseDictionary(job, [&](ParseContext &context) -> int32_t {
    auto *source = static_cast<LineSource *>(S_Malloc(sizeof(LineSource)));
    char *buffer = static_cast<char *>(S_Malloc(kLineSourceCapacity));
    // Stays the result when either allocation fails, since the scan is then skipped.
    int32_t rc = DYX_E_NO_MEM;
    if (source != nullptr && buffer != nullptr) {
      *source = LineSource{file, buffer, kLineSourceCapacity, 0, 0, 0};
      // The line reader and the tail function receive the same LineSource, so they share its
      // buffer and positions.
      rc = ScanPostScript(&context, &BuiltInHeaderHandler, &ReadSourceLine, &PositionSourceTail,
                          source);
    }
    S_Free(buffer);
    S_Free(source);
    return rc;
  });
}

int32_t ParsePjlFile(S_FileHandle file, int32_t job) {
  return WithPreparseDictionary(job, [&](ParseContext &context) {
    // The handle's number itself travels in the source pointer, not an address, so ReadFileBlock
    // has to cast it back and must not dereference it.
    return ScanPjl(&context, &BuiltInHeaderHandler, &ReadFileBlock,
                   reinterpret_cast<void *>(static_cast<intptr_t>(file)));
  });
}

// Works without the pre-parse dictionary: what the reader finds is set on the job directly. Once
// the file could be wrapped the result is 0, even when it yields no author, title or page count.
int32_t ParsePdfFile(S_FileHandle file, int32_t job) {
  PdfReader *reader = PdfWrap(file);
  if (reader == nullptr) return DYX_E_PARAM;
  char author[128], title[128];
  PdfReadInfo(reader, author, sizeof author, title, sizeof title);
  // An empty text leaves the job's present descriptor alone instead of blanking it; the page count
  // is likewise skipped when it is -1.
  if (author[0] != '\0') DYXSetUserDescriptor(job, author);
  if (title[0] != '\0') DYXSetJobDescriptor(job, title);
  const int32_t pages = PdfPageCount(reader);
  if (pages != -1) DYXSetNumPages(job, pages);
  PdfRelease(reader);
  return 0;
}

// ---- job-management service ---------------------------------------------------

using LookupJobIdFn = int32_t (*)(int32_t job, int32_t kvarnId, void **slot);
using SetSubattributeFn = int32_t (*)(void *id, const char *key, const char *value, int32_t,
                                      int32_t, int32_t);
using SetSubattribute2Fn = int32_t (*)(void *id, const char *key, const char *value, int32_t,
                                       int32_t, int32_t, int32_t);

ComponentProc<LookupJobIdFn> gLookupJobId("jmi_lookup_job_id_by_dyx_and_kvarn_id");
ComponentProc<SetSubattributeFn> gSetSubattribute("jmi_set_job_subattribute");
ComponentProc<SetSubattribute2Fn> gSetSubattribute2("jmi_set_job_subattribute2");

// With the default pause, 500 tries of 20 seconds block the calling thread for up to 10,000
// seconds, about 2 hours 47 minutes, before the look-up gives up.
constexpr int kLookupTries = 500;
constexpr int32_t kDefaultLookupPauseMs = 20000;

// The pause between two look-ups of a job the service does not know yet:
// "KW9_SYSTEM" key "JMILOOKUPPAUSE" in milliseconds, 20 seconds without it.
std::chrono::milliseconds LookupPause() {
  int32_t ms = kDefaultLookupPauseMs;
  // A negative pause counts as missing, but 0 is accepted and makes the tries follow each other
  // without waiting.
  if (dictReadInt("KW9_SYSTEM", "JMILOOKUPPAUSE", &ms) != 0 || ms < 0) ms = kDefaultLookupPauseMs;
  return std::chrono::milliseconds(ms);
}

}  // namespace

}  // namespace dyx

using namespace dyx;

extern "C" DYX_EXPORT int32_t DYXParsePDLStream(void *context, DYXHeaderHandler handler,
                                                DYXReadFunction read, DYXTailFunction tail,
                                                void *source, int32_t language) try {
  // The tail function is not checked here; it is handed only to the PostScript scanner, as ScanPjl
  // takes none.
  if (handler == nullptr || read == nullptr) return DYX_E_PARAM;
  if (IsPjl(language)) return ScanPjl(context, handler, read, source);
  return ScanPostScript(context, handler, read, tail, source);
} catch (const std::bad_alloc &) {
  // Exceptions become return codes here because they must not leave a function with C linkage and
  // reach callers that cannot handle them.
  return DYX_E_NO_MEM;
} catch (...) {
  return DYX_E_MISC;
}

extern "C" DYX_EXPORT int32_t DYXParsePDLFile(S_FileHandle file, int32_t job,
                                              int32_t language) try {
  if (!ValidJob(job)) return DYX_E_PARAM;
  // Must come before the language test below, which would otherwise send PDF data to the
  // PostScript scanner.
  if (language == DYX_PDL_PDF) return ParsePdfFile(file, job);
  // A handle that is no open file would leave every item at its default.
  if (S_FileSeek(file, 0, 0) != 0) return DYX_E_PARAM;
  // The seek above also put the file at its start, so the scanners read from byte 0 wherever the
  // caller had left the position.
  return IsPjl(language) ? ParsePjlFile(file, job) : ParsePostScriptFile(file, job);
} catch (const std::bad_alloc &) {
  return DYX_E_NO_MEM;
} catch (...) {
  return DYX_E_MISC;
}

// The slot is the caller's cache for the job's id: a call that finds it null looks the id up and
// leaves it there, and later calls with the same slot skip the wait. A slot must therefore stay
// with one job, since a filled one is used without comparing it with the job number.
extern "C" DYX_EXPORT int32_t dyxlibparse_set_jobconf(int32_t job, const char *key,
                                                      const char *value, void **slot) try {
  if (slot == nullptr || key == nullptr || value == nullptr) return DYX_E_PARAM;
  SetSubattribute2Fn set2 = gSetSubattribute2.Get();
  SetSubattributeFn set = gSetSubattribute.Get();
  LookupJobIdFn lookup = gLookupJobId.Get();
  // Either setter is enough, but the look-up function is required even when the slot is already
  // filled.
  if ((set == nullptr && set2 == nullptr) || lookup == nullptr) return DYX_E_PARAM;

  if (*slot == nullptr) {
    const auto pause = LookupPause();
    for (int tries = 0; tries < kLookupTries; ++tries) {
      // The return code is ignored; only a filled slot counts as success.
      lookup(job, -1, slot);
      if (*slot != nullptr) break;
      std::this_thread::sleep_for(pause);
    }
    if (*slot == nullptr) {
      if (LogSetFields(__FILE__, __LINE__, "dyxcall", 32) != 0)
        vor_Log("jmi-id not found after several retry : dyxlibparse_set_jobconf\n");
      return DYX_E_PARAM;
    }
  }
  // The newer-style setter with the extra argument wins when both are present.
  const int32_t rc =
      set2 != nullptr ? set2(*slot, key, value, 0, 1, 1, 0) : set(*slot, key, value, 0, 1, 1);
  return rc != 0 ? DYX_E_PARAM : 0;
} catch (...) {
  return DYX_E_PARAM;
}
