// The PDF library: page count and page sizes from the real page tree, read
// with qpdf (cross-reference streams, object streams, repaired tables and
// boxes inherited from the tree's inner nodes included). An encrypted file is
// opened with the empty user password, as every viewer opens it (owner
// passwords only restrict printing or copying); a file that needs a user
// password, or one qpdf refuses, has no pages for the pre-parser.
#define POINTERHOLDER_TRANSITION 4  // the shared_ptr interface only
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/stand_ins.h"

namespace {

constexpr int32_t kPdfLimit = std::numeric_limits<int32_t>::max();

struct PdfContext {
  S_FileHandle file;
};

int32_t WholePoints(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9) return 0;
  return static_cast<int32_t>(std::lround(v));
}

struct PageSize {
  int32_t width, height, rotation;
};

// Every page's box, or nothing when qpdf cannot read the file.
std::vector<PageSize> ReadPages(S_FileHandle file) {
  std::string bytes;
  if (!dyx::rt::ReadHandleBytes(file, bytes, kPdfLimit)) return {};
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  // With no password given, qpdf tries the empty one; a file that needs
  // another one throws.
  pdf.processMemoryFile("job data", bytes.data(), bytes.size());
  if (pdf.isEncrypted() && !pdf.userPasswordMatched()) return {};
  std::vector<PageSize> sizes;
  for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    QPDFObjectHandle box = page.getMediaBox();
    PageSize size{0, 0, 0};
    if (box.isRectangle()) {
      const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
      size.width = WholePoints(std::fabs(r.urx - r.llx));
      size.height = WholePoints(std::fabs(r.ury - r.lly));
    }
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger()) size.rotation = static_cast<int32_t>(rotate.getIntValue() % 360);
    sizes.push_back(size);
  }
  return sizes;
}

int32_t *CopyOut(const std::vector<PageSize> &pages, int32_t PageSize::*field) {
  auto *out = static_cast<int32_t *>(S_Malloc(pages.size() * sizeof(int32_t)));
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < pages.size(); ++i) out[i] = pages[i].*field;
  return out;
}

}  // namespace

extern "C" int32_t _PDFInitializeContext(int32_t, int32_t, S_FileHandle file, void **context) {
  if (context == nullptr) return -1;
  *context = nullptr;
  auto *c = static_cast<PdfContext *>(S_Malloc(sizeof(PdfContext)));
  if (c == nullptr) return -1;
  c->file = file;
  *context = c;
  return 0;
}

extern "C" int32_t PDFGetPDFMediaInfoFILE(void *context, S_FileHandle file, int32_t **widths,
                                          int32_t **heights, int32_t **rotations) {
  if (widths == nullptr || heights == nullptr || rotations == nullptr) return 0;
  *widths = *heights = *rotations = nullptr;
  if (context == nullptr) return 0;
  std::vector<PageSize> pages;
  try {
    pages = ReadPages(file);
  } catch (...) {
    return 0;  // damaged beyond qpdf's repair, or out of memory
  }
  if (pages.empty() || pages.size() > static_cast<size_t>(kPdfLimit)) return 0;
  *widths = CopyOut(pages, &PageSize::width);
  *heights = CopyOut(pages, &PageSize::height);
  *rotations = CopyOut(pages, &PageSize::rotation);
  if (*widths == nullptr || *heights == nullptr || *rotations == nullptr) {
    PDFFreePDFPagesInfo(context, *widths, *heights, *rotations);
    *widths = *heights = *rotations = nullptr;
    return 0;
  }
  return static_cast<int32_t>(pages.size());
}

extern "C" void PDFFreePDFPagesInfo(void *, int32_t *widths, int32_t *heights, int32_t *rotations) {
  S_Free(widths);
  S_Free(heights);
  S_Free(rotations);
}

extern "C" void PDFDestroyContext(void *context, int32_t) {
  S_Free(context);
}
