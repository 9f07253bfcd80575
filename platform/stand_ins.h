// The server's PPD calls, PDF library, colour library and VDP estimate
// library as this library calls them. On the controller they belong to other
// components; here they are small stand-ins over libcups, qpdf and lcms2, and
// nothing of them is exported.
#pragma once

#include <cstdint>
#include <string>

#include "dyx/runtime.h"

namespace dyx::rt {

// A dictionary's value as a string; empty when the key is absent.
std::string DictText(const char *dict, const char *key);
// Every byte of a controller file, read through the runtime's file calls, at
// most `limit` of them; false when it cannot be opened or read, or is longer.
bool ReadControllerFile(const char *path, std::string &bytes, int32_t limit);
// Every byte of an open runtime file from its start (the position is left at
// the end); false on a read error or a file longer than `limit`.
bool ReadHandleBytes(S_FileHandle file, std::string &bytes, int32_t limit);

}  // namespace dyx::rt

extern "C" {

// ---- PPD calls -----------------------------------------------------------------

typedef struct PPDFile PPDFile;
// The PPD at a controller path, or NULL when it cannot be read or is no PPD.
PPDFile *PPDOpen(const char *path);
// The first / next entry of the main keyword ("*PaperDimension"), in file
// order; 1 while one is found (it becomes the current entry), else 0.
int32_t PPDFindFirst(PPDFile *ppd, const char *keyword, int32_t flags);
int32_t PPDFindNext(PPDFile *ppd, const char *keyword, int32_t flags);
// The current entry's option key ("Letter"), or NULL when it has none.
const char *PPDGetOptionKey(PPDFile *ppd);
// Copies at most size - 1 bytes of the current entry's value (the text
// between its quotes, or the rest of its line) and terminates them: the
// length copied, or -1 without a current entry.
int32_t PPDpsread(PPDFile *ppd, char *buffer, int32_t size);
void PPDClose(PPDFile *ppd);

// ---- PDF library ---------------------------------------------------------------

// A context over the open file; 0 when it could be made.
int32_t _PDFInitializeContext(int32_t flags, int32_t reserved, S_FileHandle file, void **context);
// The number of pages (0 when the file is no readable PDF), with each page's
// width, height and rotation in whole points in arrays the caller frees
// with PDFFreePDFPagesInfo.
int32_t PDFGetPDFMediaInfoFILE(void *context, S_FileHandle file, int32_t **widths,
                               int32_t **heights, int32_t **rotations);
void PDFFreePDFPagesInfo(void *context, int32_t *widths, int32_t *heights, int32_t *rotations);
void PDFDestroyContext(void *context, int32_t flags);

// ---- colour library ------------------------------------------------------------

// 0 when the property store (the dictionary "COLR") is there.
int32_t COLR_openSession(const char *device, const char *user, const char *access,
                         const char *language, const char *client, const char *options,
                         void **session);
// 0 when the property exists; *value is then a new text (S_Free).
int32_t COLR_getProperty(void *session, const char *name, char **value);
void COLR_closeSession(void **session);

// ---- VDP estimate library ------------------------------------------------------

// The summary record the estimate library fills (40 bytes).
typedef struct VdpSummary {
  char unused0[8];
  int32_t records;
  int32_t pages;
  char unused16[4];
  float width;  // points
  float height;
  char nothingToWrite;  // not 0: the job's pre-parse file stays as it is
  char unused29[3];
  int32_t recordPagesMin;
  int32_t recordPagesMax;
} VdpSummary;

// Fills the 40-byte summary of the job's data; 0 when there is none.
int32_t vdp_GetFileSummaryEstimate(int32_t options, int32_t job, int32_t flags, void *summary);

}  // extern "C"

static_assert(sizeof(VdpSummary) == 40);
