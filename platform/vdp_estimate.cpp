// The VDP estimate library: a job whose sub-file 0 is a PDF is one record of
// all its pages; any other job has no summary.
#include <cstring>

#include "dyx/dyx.h"
#include "platform/stand_ins.h"

namespace {

bool BeginsAsPdf(S_FileHandle file) {
  char head[5];
  return S_FileSeek(file, 0, 0) == 0 && S_FileRead(file, head, 5) == 5 &&
         std::memcmp(head, "%PDF-", 5) == 0;
}

}  // namespace

extern "C" int32_t vdp_GetFileSummaryEstimate(int32_t, int32_t job, int32_t, void *summary) {
  if (summary == nullptr) return 0;
  char path[DYX_PATH_MAX];
  if (DYXGetSubFileName(job, 0, path) == nullptr || path[0] == '\0') return 0;
  const S_FileHandle file = S_FileOpen(path, S_FILE_READ);
  if (file == 0) return 0;
  int32_t pages = 0;
  int32_t *widths = nullptr, *heights = nullptr, *rotations = nullptr;
  void *context = nullptr;
  if (BeginsAsPdf(file) && _PDFInitializeContext(0, 0, file, &context) == 0)
    pages = PDFGetPDFMediaInfoFILE(context, file, &widths, &heights, &rotations);
  VdpSummary s{};
  if (pages > 0) {
    s.records = 1;
    s.pages = pages;
    s.width = static_cast<float>(widths[0]);
    s.height = static_cast<float>(heights[0]);
    s.recordPagesMin = pages;
    s.recordPagesMax = pages;
    std::memcpy(summary, &s, sizeof s);
  }
  PDFFreePDFPagesInfo(context, widths, heights, rotations);
  PDFDestroyContext(context, 0);
  S_FileClose(file);
  return pages > 0 ? 1 : 0;
}
