// The title and author of a PDF's document information, read with qpdf: it
// follows cross-reference streams, object streams and repaired tables, which
// most producers write and the pre-parser's own PDF reader does not follow.
#pragma once

#include <string>

namespace dyxviews {

struct PdfInfo {
  std::string title;   // UTF-8; empty when the file has none
  std::string author;
};

// The Info of the PDF held in `bytes`; empty fields for a file qpdf cannot
// read or an encrypted one.
PdfInfo ReadPdfInfo(const std::string &bytes);

}  // namespace dyxviews
