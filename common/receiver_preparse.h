// The pre-parse step of a received job, as a receiver has it done: the head of
// sub-file 0 names the job (PostScript, PJL or PDF by its first bytes), then
// the page facts (PDF) or the PPD features (PostScript) are read.
#pragma once

#include <cstdint>
#include <string>

namespace dyxviews {

// The language of print data by its first bytes: DYX_PDL_PDF, DYX_PDL_PJL or
// DYX_PDL_POSTSCRIPT (anything else is taken for PostScript, as a receiver does).
int32_t LanguageOf(const std::string &head);
// The result of DYXParsePDLFile, or -1 when sub-file 0 cannot be opened.
int32_t PreParseSubFile0(int32_t job);

}  // namespace dyxviews
