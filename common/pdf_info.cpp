// qpdf's reading of a PDF's document information.
#define POINTERHOLDER_TRANSITION 4  // the shared_ptr interface only
#include "common/pdf_info.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>

namespace dyxviews {
namespace {

std::string Utf8Member(QPDFObjectHandle &info, const char *key) {
  if (!info.hasKey(key)) return "";
  QPDFObjectHandle value = info.getKey(key);
  if (!value.isString()) return "";
  return value.getUTF8Value();
}

}  // namespace

PdfInfo ReadPdfInfo(const std::string &bytes) {
  PdfInfo found;
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("job data", bytes.data(), bytes.size());
    if (pdf.isEncrypted()) return found;
    QPDFObjectHandle trailer = pdf.getTrailer();
    if (!trailer.hasKey("/Info")) return found;
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) return found;
    found.title = Utf8Member(info, "/Title");
    found.author = Utf8Member(info, "/Author");
  } catch (const std::exception &) {
    return PdfInfo{};  // damaged beyond qpdf's repair, or out of memory
  }
  return found;
}

}  // namespace dyxviews
