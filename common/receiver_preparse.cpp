/*
 * Reads the first bytes of a job's sub-file 0, picks the language from them and hands the open
 * file to the matching parsers. The handle stays open until the last of them has returned.
 */
#include "common/receiver_preparse.h"

#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyxviews {
namespace {
constexpr int32_t kHeadBytes = 64;
}

int32_t LanguageOf(const std::string &head) {
  if (head.rfind("%PDF-", 0) == 0) return DYX_PDL_PDF;
  if (head.rfind("\x1b%-12345X", 0) == 0 || head.rfind("@PJL", 0) == 0) return DYX_PDL_PJL;
  return DYX_PDL_POSTSCRIPT;
}

int32_t PreParseSubFile0(int32_t job) {
  char path[DYX_PATH_MAX];
  if (DYXGetSubFileName(job, 0, path) == nullptr || path[0] == '\0') return DYX_E_PARAM;
  const S_FileHandle f = S_FileOpen(path, S_FILE_READ);
  if (f == 0) return DYX_E_PARAM;
  char head[kHeadBytes];
  const int32_t n = S_FileRead(f, head, sizeof head);
  // A failed or empty read gives an empty head, which LanguageOf takes for PostScript.
  const int32_t language = LanguageOf(std::string(head, n > 0 ? static_cast<size_t>(n) : 0));
  const int32_t rc = DYXParsePDLFile(f, job, language);
  if (language == DYX_PDL_PDF) {
    DYXJobRecord record;
    DYXParsePDFPrintOptions(path, job,
                            DYXReadJobRecord(job, &record) == 0 ? record.QueueNumber : -1);
  } else if (language == DYX_PDL_POSTSCRIPT) {
    DYXParseBeginFeature(f, job);
  }
  S_FileClose(f);
  // Only the language parse decides the result; the option and feature calls do not change it.
  return rc;
}

}  // namespace dyxviews
