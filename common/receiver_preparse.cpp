#include "common/receiver_preparse.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/names.h"
#include "common/pdf_info.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyxviews {
namespace {

constexpr int32_t kHeadBytes = 64;
constexpr int32_t kReadBlock = 64 * 1024;
constexpr int64_t kMaxPdfBytes = std::numeric_limits<int32_t>::max();

struct Names {
  std::string user, title;
};

Names NamesNow(int32_t job) {
  DYXJobRecord r{};
  if (DYXReadJobRecord(job, &r) != 0) return {};
  return {FieldText(r.UserDescriptor, sizeof r.UserDescriptor),
          FieldText(r.JobDescriptor, sizeof r.JobDescriptor)};
}

// The whole file from its start, through the runtime's calls; false when it
// cannot be read or is larger than a PDF the library handles.
bool ReadWhole(const char *path, std::string &bytes) {
  const S_FileHandle f = S_FileOpen(path, S_FILE_READ);
  if (f == 0) return false;
  std::string block(kReadBlock, '\0');
  bool ok = true;
  for (;;) {
    const int32_t n = S_FileRead(f, block.data(), kReadBlock);
    if (n < 0 || static_cast<int64_t>(bytes.size()) + n > kMaxPdfBytes) ok = false;
    if (n <= 0 || !ok) break;
    bytes.append(block.data(), static_cast<size_t>(n));
  }
  S_FileClose(f);
  return ok;
}

// A text fit for a record field of `size` bytes: control characters become
// spaces, and it is cut before the terminator without splitting a UTF-8
// sequence.
std::string FieldFit(std::string text, size_t size) {
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  size_t n = std::min(text.size(), size - 1);
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// What the pre-parser's own PDF reader found stays; what it did not find,
// qpdf reads from the document information.
void PdfNamesWithQpdf(int32_t job, const char *path, const Names &before) {
  const Names after = NamesNow(job);
  const bool needTitle = after.title == before.title;
  const bool needAuthor = after.user == before.user;
  if (!needTitle && !needAuthor) return;
  std::string bytes;
  if (!ReadWhole(path, bytes)) return;
  const PdfInfo info = ReadPdfInfo(bytes);
  DYXJobRecord r{};
  if (needTitle && !info.title.empty())
    DYXSetJobDescriptor(job, FieldFit(info.title, sizeof r.JobDescriptor).c_str());
  if (needAuthor && !info.author.empty())
    DYXSetUserDescriptor(job, FieldFit(info.author, sizeof r.UserDescriptor).c_str());
}

}  // namespace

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
  const int32_t language = LanguageOf(std::string(head, n > 0 ? static_cast<size_t>(n) : 0));
  const Names before = NamesNow(job);
  const int32_t rc = DYXParsePDLFile(f, job, language);
  if (language == DYX_PDL_PDF) {
    PdfNamesWithQpdf(job, path, before);
    DYXJobRecord record;
    DYXParsePDFPrintOptions(path, job,
                            DYXReadJobRecord(job, &record) == 0 ? record.QueueNumber : -1);
  } else if (language == DYX_PDL_POSTSCRIPT) {
    DYXParseBeginFeature(f, job);
  }
  S_FileClose(f);
  return rc;
}

}  // namespace dyxviews
