// Page facts of PDF and VDP jobs: the paper size (a paper of the printer, or
// a custom size), the page count and, for VDP jobs, the record counts, into
// the job's pre-parse file and its record.
#include <cstdio>
#include <cstring>

#include "dyx/dyx.h"
#include "platform/stand_ins.h"

namespace dyx {
namespace {

// Allowed difference for each side on its own, inclusive, after both sizes are ordered short side
// first: 792 x 612 matches a paper listed as 610 x 790, but not one listed as 608 x 792.
constexpr double kPaperTolerance = 3.0;
constexpr const char *kDefaultsPath = "/scsi0/dev0/preparse.default";

// Must give the same path as InitParseContext builds for the job. Taking the array by reference
// keeps sizeof at 64 rather than a pointer's size.
void PreparsePath(char (&path)[64], int32_t job) {
  std::snprintf(path, sizeof path, "/scsi0/spool/jobconf/job%d.preparse.conf", job);
}

// "*PageSize" and, without a paper of that size, "*CustomPageSize".
void WritePageSize(const char *dict, double width, double height, bool customOnlyWhenSized) {
  // A null name means that no paper fits or that the paper table could not be built; both go on to
  // the custom size.
  if (const char *paper = DYXMatchPageSizeToName(width, height, kPaperTolerance)) {
    dictWriteEx(dict, "*PageSize", paper);
    return;
  }
  // With the flag set, a size that is not positive writes neither key, so a "*PageSize" loaded
  // earlier stays.
  if (customOnlyWhenSized && !(width > 0 && height > 0)) return;
  char custom[96];
  std::snprintf(custom, sizeof custom, "%f %f", width, height);
  dictWriteEx(dict, "*PageSize", "Custom");
  dictWriteEx(dict, "*CustomPageSize", custom);
}

void SendParsedEvent(int32_t job, int32_t value) {
  eventNotify(6, job, 4, value);
  SendNoteMgrEvt(67002, 1, 4, job, nullptr, 0, 0, 0);
}

}  // namespace
}  // namespace dyx

using namespace dyx;

extern "C" DYX_EXPORT int32_t DYXParsePDFPrintOptions(const char *path, int32_t job,
                                                      int32_t queue) try {
  if (path == nullptr) return DYX_E_PARAM;
  const S_FileHandle file = S_FileOpen(path, S_FILE_READ);
  if (file == 0) return DYX_E_PARAM;
  void *context = nullptr;
  int32_t *widths = nullptr, *heights = nullptr, *rotations = nullptr;
  int32_t pages = 0;
  if (_PDFInitializeContext(0, 0, file, &context) == 0)
    pages = PDFGetPDFMediaInfoFILE(context, file, &widths, &heights, &rotations);
  if (pages >= 1 && job >= 0 && job < DYX_MAX_JOBS) {
    char dict[32], preparse[64];
    std::snprintf(dict, sizeof dict, "pdfpre%d", job);
    PreparsePath(preparse, job);
    dictDelete(dict);
    if (S_FileExists(kDefaultsPath) == 0) dictLoad(dict, kDefaultsPath);
    WritePageSize(dict, widths[0], heights[0], false);
    DYXSetNumPages(job, pages);
    dictWriteInt(dict, "*OrigPageCount", pages);
    dictSaveUnsynced(dict, preparse);
    dictDelete(dict);
    SendParsedEvent(job, queue);
  }
  PDFFreePDFPagesInfo(context, widths, heights, rotations);
  PDFDestroyContext(context, 0);
  S_FileClose(file);
  return 0;
} catch (...) {
  return 0;
}

extern "C" DYX_EXPORT int32_t DYXParseVDPPageInfo(int32_t job, int32_t second, int32_t third) try {
  VdpSummary summary{};
  if (vdp_GetFileSummaryEstimate(third, job, second, &summary) == 0) return DYX_E_OBJECT_NOT_FOUND;
  char dict[32], preparse[64];
  std::snprintf(dict, sizeof dict, "VDPDYX%d", job);
  PreparsePath(preparse, job);
  dictDelete(dict);
  dictLoad(dict, preparse);
  if (summary.nothingToWrite == 0) {
    WritePageSize(dict, summary.width, summary.height, true);
    DYXSetNumPages(job, summary.pages);
    dictWriteInt(dict, "*OrigPageCount", summary.pages);
    DYXSetNumRecords(job, summary.records);
    dictWriteInt(dict, "*OrigNumRecords", summary.records);
    DYXSetRecordPageCountMin(job, summary.recordPagesMin);
    dictWriteInt(dict, "*OrigRecordPageCountMin", summary.recordPagesMin);
    DYXSetRecordPageCountMax(job, summary.recordPagesMax);
    dictWriteInt(dict, "*OrigRecordPageCountMax", summary.recordPagesMax);
  }
  dictSaveUnsynced(dict, preparse);
  dictDelete(dict);
  return 0;
} catch (...) {
  return DYX_E_OBJECT_NOT_FOUND;
}
