// A small line-oriented reader of a PDF file's structure: the classic
// cross-reference tables and trailers, one key per line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dyx/runtime.h"

namespace dyx {

struct PdfReader;

// A reader on the file opened for reading, or nullptr.
PdfReader *PdfOpen(const char *path);
// A reader on an open handle (left open by PdfRelease), or nullptr.
PdfReader *PdfWrap(S_FileHandle file);
// Closes the reader's file and frees the reader; nullptr is fine.
void PdfClose(PdfReader *reader);
// Frees the reader and leaves its file open; nullptr is fine.
void PdfRelease(PdfReader *reader);

// The /Author and /Title strings of the document information dictionary;
// each buffer holds the empty text when there is none (or the file is
// encrypted).
void PdfReadInfo(PdfReader *reader, char *author, size_t authorCapacity, char *title,
                 size_t titleCapacity);
// /Root, /Pages, /Count; -1 when it cannot be found.
int32_t PdfPageCount(PdfReader *reader);
// True when the newest trailer names an encryption dictionary.
bool PdfIsEncrypted(PdfReader *reader);
// File offset of an object found through the cross-reference sections
// (following /Prev), or -1.
int32_t PdfObjectOffset(PdfReader *reader, int32_t object, int16_t generation);

}  // namespace dyx
