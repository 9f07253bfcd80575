// The PostScript scanner: reads the first 8 KB of a job line by line (and the
// last 8 KB when the page count is deferred to the trailer), and reports the
// document structuring comments it knows as header items.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dyxcall/src/character_sets.h"
#include "dyxcall/src/pdf_reader.h"
#include "dyxcall/src/preparse.h"
#include "platform/runtime_internal.h"
#include "spool/spool_names.h"

namespace dyx {
namespace {

constexpr int32_t kLineCapacity = 1024;
constexpr int64_t kRegionBytes = 8192;
constexpr int32_t kBillingFeature = 900;

bool StartsWith(const char *text, std::string_view prefix) {
  return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

struct Scan {
  void *context;
  DYXHeaderHandler handler;
  bool builtIn;
  Pc2MacFn pc2mac;
  bool titleSeen = false, zvTitleSeen = false, ownerSeen = false, zvOwnerSeen = false;
  bool authTagSeen = false;
  bool pendingTrailer = false;
  // An embedded document (an EPS figure, a file included whole) brings its
  // own comments: they are not the job's.
  int32_t embedded = 0;  // depth of %%BeginDocument
  enum class Data { None, Bytes, Lines, ToEnd } data = Data::None;
  int64_t dataLeft = 0;      // bytes or lines of a %%BeginData or %%BeginBinary block
  const char *dataEnd = "";  // the comment that ends a block without a count
  // In the tail, the page counts wait for its end: an %%EndDocument without
  // its %%BeginDocument shows that they belonged to an embedded document.
  bool inTail = false;
  std::vector<std::string> tailPages;
  char title[1024] = {};
  char owner[1024] = {};
  DSCSplitState dsc{};

  void Report(int32_t item, const char *value) { handler(context, item, value); }
  void ReportTime(int32_t time) {
    handler(context, DYX_ITEM_PRINT_TIME,
            reinterpret_cast<const char *>(static_cast<intptr_t>(time)));
  }
  void Line(const char *line, int32_t length, int64_t count);
  bool InData(const char *line, int32_t length, int64_t count);
  bool Embedded(const char *keyword, const char *value, const char *line, int32_t length);
  void ReportPages(const char *pages);
  void TitleComment(const char *value);
  void OwnerComment(const char *value);
  void DecodeCustomText(char *value) const;
  void PdfInformation(const char *path);
  void OtherComment(const char *keyword, const char *value);
  void ReportConverted(int32_t item, char *text);
};

// A comment without a value still counts as seen, so a later "%%Title:" is ignored. An empty value
// is reported at once as the placeholder and leaves the stored title untouched.
void Scan::TitleComment(const char *value) {
  titleSeen = true;
  if (value == nullptr) return;
  if (value[0] == '\0') {
    Report(DYX_ITEM_TITLE, PlaceholderWord().c_str());
    return;
  }
  S_Strlcpy(title, value, sizeof title);
}

void Scan::OwnerComment(const char *value) {
  ownerSeen = true;
  if (value == nullptr) return;
  if (value[0] == '\0')
    Report(DYX_ITEM_USER, PlaceholderWord().c_str());
  else
    S_Strlcpy(owner, value, sizeof owner);
  // The submitter is reported immediately and without the conversion the owner gets later. An
  // authentication tag suppresses it only for owner comments that follow the tag.
  if (!authTagSeen)
    Report(DYX_ITEM_SUBMITTER, value[0] != '\0' ? value : PlaceholderWord().c_str());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Rewrites the text in place, and the order matters: parentheses go first, then leading blanks, so
// that a hexadecimal string inside them is recognised. "( <4142>)" becomes " <4142>", then
// "<4142>", then "AB".
void Scan::DecodeCustomText(char *value) const {
  S_ConvertTo8BitInPlace(value);
  size_t length = std::strlen(value);
  if (length >= 2 && value[0] == '(' && value[length - 1] == ')') {
    std::memmove(value, value + 1, length - 2);
    value[length - 2] = '\0';
  }
  size_t blanks = std::strspn(value, " \t");
  // The ranges overlap, hence memmove, and the extra byte carries the terminator along.
  if (blanks > 0) std::memmove(value, value + blanks, std::strlen(value + blanks) + 1);
  if (value[0] == '<' && value[1] != '\0') {
    // A hexadecimal string: pairs of digits become bytes, written from the start.
    size_t out = 0;
    for (const char *p = value + 1; *p != '\0' && *p != '>';) {
      const int high = HexDigit(p[0]);
      // An unpaired last digit is dropped: "<414>" gives "A". Any other character that is not a
      // digit ends the decoding and keeps what was decoded so far.
      if (high < 0 || p[1] == '\0' || p[1] == '>') break;
      const int low = HexDigit(p[1]);
      if (low < 0) break;
      // Two characters are read for each byte written, and reading starts one further on, so the
      // output never overtakes the input.
      value[out++] = static_cast<char>(high * 16 + low);
      p += 2;
    }
    value[out] = '\0';
  }
  if (pc2mac != nullptr) pc2mac(value);
}

// "%%VORBeginPDFInfo:" names a file inside the print data: only one of the
// job's own sub-files may be opened for it (its group directory, its job
// number), never another job's data or any other file. With a caller's own
// handler no job is known, and no file is opened.
void Scan::PdfInformation(const char *path) {
  if (!builtIn) return;
  // Lexically normalised: "." and ".." resolved, never above "/".
  std::string relative;
  if (path[0] != '/' || !rt::RelativeToRoot(path, relative)) return;
  const std::string normal = "/" + relative;
  int32_t job = -1, index = -1;
  if (!SubFileOfSpoolPath(normal.c_str(), job, index) ||
      job != static_cast<ParseContext *>(context)->job)
    return;  // as a file that cannot be opened
  PdfReader *reader = PdfOpen(normal.c_str());
  if (reader == nullptr) return;
  char author[128], text[128];
  PdfReadInfo(reader, author, sizeof author, text, sizeof text);
  if (author[0] != '\0') Report(DYX_ITEM_USER, author);
  if (text[0] != '\0') Report(DYX_ITEM_TITLE, text);
  const int32_t pages = PdfPageCount(reader);
  if (pages != -1) ReportPages(std::to_string(pages).c_str());
  PdfClose(reader);
}

void Scan::OtherComment(const char *keyword, const char *value) {
  // The feature selects one of two exclusive sets: with it on, only the billing keywords are
  // looked up and the device marks below are never reached.
  if (cfgQueryFeature(kBillingFeature) != 0) {
    static const struct {
      const char *keyword;
      int32_t item;
    } kBilling[] = {
        {"%%VORBILLINGCODE_STR_CODE:", DYX_ITEM_BILLING_STR_CODE},
        {"%%VORBILLINGCODEID1:", DYX_ITEM_BILLING_ID1},
        {"%%VORBILLINGCODESTR1:", DYX_ITEM_BILLING_STR1},
        {"%%VORBILLINGCODEID2:", DYX_ITEM_BILLING_ID2},
        {"%%VORBILLINGCODESTR2:", DYX_ITEM_BILLING_STR2},
        {"%%VORBILLINGCODEID3:", DYX_ITEM_BILLING_ID3},
        {"%%VORBILLINGCODESTR3:", DYX_ITEM_BILLING_STR3},
        {"%%VORCLIENTJOBID:", DYX_ITEM_CLIENT_JOB_ID},
    };
    if (value == nullptr) return;
    for (const auto &b : kBilling)
      if (std::strcmp(keyword, b.keyword) == 0) Report(b.item, value);
    return;
  }
  // Device marks come under the bare keyword "%%", with the whole mark as the value.
  if (value == nullptr || std::strcmp(keyword, "%%") != 0) return;
  if (std::strcmp(value, "@@DEV=FAX") == 0)
    Report(DYX_ITEM_OUTPUT_MODE, "1");
  else if (std::strcmp(value, "@@DEV=SECUREPRINT") == 0)
    Report(DYX_ITEM_OUTPUT_MODE, "5");
}

void Scan::ReportPages(const char *pages) {
  if (inTail)
    tailPages.emplace_back(pages);
  else
    Report(DYX_ITEM_PAGE_COUNT, pages);
}

int64_t LineEnds(const char *line, int32_t length) {
  int64_t n = 0;
  for (int32_t i = 0; i < length; ++i)
    if (line[i] == '\n' || (line[i] == '\r' && (i + 1 == length || line[i + 1] != '\n'))) ++n;
  return n;
}

// The count of a %%BeginData or %%BeginBinary block: a whole decimal number
// at the start of the value; false without one.
bool BlockCount(const char *value, int64_t &count) {
  if (value == nullptr) return false;
  const size_t digits = std::strspn(value, "0123456789");
  if (digits == 0 || digits > 12 ||
      (value[digits] != '\0' && value[digits] != ' ' && value[digits] != '\t'))
    return false;
  count = 0;
  for (size_t i = 0; i < digits; ++i) count = count * 10 + (value[i] - '0');
  return true;
}

// A line inside a %%BeginData or %%BeginBinary block: it is data, whatever
// it looks like. True while the block lasts (the line included).
bool Scan::InData(const char *line, int32_t length, int64_t count) {
  switch (data) {
    case Data::None:
      return false;
    case Data::Bytes:
      dataLeft -= count;
      break;
    case Data::Lines:
      dataLeft -= std::max<int64_t>(1, LineEnds(line, length));
      break;
    case Data::ToEnd: {
      const char *keyword = DSCBufSplit(&dsc, line, length, DSC_SPLIT_ALL);
      if (keyword != nullptr && std::strcmp(keyword, dataEnd) == 0) data = Data::None;
      return true;
    }
  }
  if (dataLeft <= 0) data = Data::None;
  return true;
}

// The brackets of embedded documents and data blocks. True when the line
// belongs to an embedded document or opens a data block.
bool Scan::Embedded(const char *keyword, const char *value, const char *line, int32_t length) {
  auto is = [keyword](const char *k) { return std::strcmp(keyword, k) == 0; };
  if (is("%%BeginDocument:") || is("%%BeginDocument")) {
    ++embedded;
    return true;
  }
  if (is("%%EndDocument")) {
    if (embedded > 0) {
      --embedded;
    } else if (inTail) {
      tailPages.clear();  // the tail began inside an embedded document
    }
    return true;
  }
  const bool binary = is("%%BeginBinary:");
  if (binary || is("%%BeginData:")) {
    int64_t n = 0;
    if (!BlockCount(value, n)) {
      data = Data::ToEnd;
      dataEnd = binary ? "%%EndBinary" : "%%EndData";
    } else {
      data = !binary && value != nullptr && std::strstr(value, "Lines") != nullptr ? Data::Lines
                                                                                   : Data::Bytes;
      dataLeft = n;
      // The block begins after the first line end; the empty lines that the
      // read hands out with this line are its first lines or bytes already.
      const int64_t ends = LineEnds(line, length);
      if (ends > 1) {
        if (data == Data::Lines) {
          dataLeft -= ends - 1;
        } else {
          int32_t first = 0;
          while (first < length && line[first] != '\r' && line[first] != '\n') ++first;
          first += first + 1 < length && line[first] == '\r' && line[first + 1] == '\n' ? 2 : 1;
          dataLeft -= length - first;
        }
      }
      if (dataLeft <= 0) data = Data::None;
    }
    return true;
  }
  return embedded > 0;
}

void Scan::Line(const char *line, int32_t length, int64_t count) {
  if (InData(line, length, count)) return;
  // "(%%[Page: n]%%)": the status line in parentheses is read without them.
  if (length >= 9 && std::memcmp(line, "(%%[Page:", 9) == 0) ++line, --length;
  const char *keyword = DSCBufSplit(&dsc, line, length, DSC_SPLIT_ALL);
  if (keyword == nullptr) return;
  if (Embedded(keyword, DSCGetTextLine(&dsc), line, length)) return;
  if (StartsWith(keyword, "%%+")) {
    keyword = DSCGetLastKey(&dsc);
    if (keyword == nullptr) return;
  }
  if (StartsWith(keyword, "%%%%")) keyword += 2;
  char *value = DSCGetTextLine(&dsc);

  if (value != nullptr) {
    if ((StartsWith(keyword, "%%ExpectJA") && value[0] == '1') ||
        (StartsWith(keyword, "%%BeginNonPPDFeature") && StartsWith(value, "JobAccounting")))
      Report(DYX_ITEM_JOB_ACCOUNTING, "1");
  }

  auto is = [keyword](const char *k) { return std::strcmp(keyword, k) == 0; };
  if (is("%%Title:")) {
    if (!titleSeen) TitleComment(value);
  } else if (is("%%ZVTitle:")) {
    if (zvTitleSeen) return;
    zvTitleSeen = true;
    if (value != nullptr && builtIn)
      WritePreparseKey(*static_cast<ParseContext *>(context), "ZVTITLE", "FOUND");
    TitleComment(value);
  } else if (is("%%For:")) {
    if (!ownerSeen) OwnerComment(value);
  } else if (is("%%ZVFor:")) {
    if (zvOwnerSeen) return;
    zvOwnerSeen = true;
    OwnerComment(value);
  } else if (is("%%[Page:")) {
    if (value == nullptr) return;
    char page[36];
    size_t n = std::strcspn(value, "]");
    if (n > sizeof page - 1) n = sizeof page - 1;
    std::memcpy(page, value, n);
    page[n] = '\0';
    pendingTrailer = false;
    ReportPages(page);
  } else if (is("%%Pages:")) {
    if (value == nullptr || std::strcmp(value, "(atend)") == 0) {
      pendingTrailer = true;
    } else {
      pendingTrailer = false;
      ReportPages(value);
    }
  } else if (is("%%VORCustom1:") || is("%%VORCustom2:") || is("%%WupJobid:") ||
             is("%%VORCustom3:")) {
    if (value == nullptr) return;
    DecodeCustomText(value);
    Report(is("%%VORCustom1:")   ? DYX_ITEM_CUSTOM1
           : is("%%VORCustom3:") ? DYX_ITEM_CUSTOM3
                                 : DYX_ITEM_CUSTOM2,
           value);
  } else if (is("%%VORBeginPDFInfo:")) {
    if (value != nullptr) PdfInformation(value);
  } else if (is("%%VORPrintTime:")) {
    ReportTime(value != nullptr ? S_StringToLong(value) : 0);
  } else if (is("%%PersPassword:")) {
    if (value != nullptr) Report(DYX_ITEM_PERS_PASSWORD, value);
  } else if (is("%%DeptPassword:")) {
    if (value != nullptr) Report(DYX_ITEM_DEPT_PASSWORD, value);
  } else if (is("%%ZVSecuredPassword:")) {
    if (value != nullptr) Report(DYX_ITEM_OUTPUT_MODE, "5");
  } else if (is("%%VORUATag:")) {
    authTagSeen = true;
    if (value != nullptr) Report(DYX_ITEM_AUTH_TAG, value);
  } else {
    OtherComment(keyword, value);
  }
}

// Title and owner reach the job in the server's character set.
void Scan::ReportConverted(int32_t item, char *text) {
  if (text[0] == '\0') {
    Report(item, PlaceholderWord().c_str());
    return;
  }
  ConvertHebrewInPlace(text);
  int32_t doubleByte = 0;
  // The Latin conversion is skipped only when the setting can be read and is not zero; a failed
  // read counts as single-byte.
  if (dictReadInt("KW9_SYSTEM", "DOUBLEBYTE", &doubleByte) != 0 || doubleByte == 0)
    ConvertLatinToMacInPlace(text);
  const size_t length = std::strlen(text);
  if (length >= 2 && text[0] == '(' && text[length - 1] == ')') {
    std::memmove(text, text + 1, length - 2);
    text[length - 2] = '\0';
  }
  Report(item, text);
}

}  // namespace

int32_t ScanPostScript(void *context, DYXHeaderHandler handler, DYXReadFunction read,
                       DYXTailFunction tail, void *source) {
  auto scan = std::make_unique<Scan>();
  scan->context = context;
  scan->handler = handler;
  scan->builtIn = IsBuiltInHandler(handler);
  const std::string &placeholder = PlaceholderWord();
  scan->pc2mac = LookUpPc2Mac();

  char line[kLineCapacity];
  int32_t count = read(source, line, kLineCapacity, 1);
  if (count < 0) return DYX_E_OBJECT_NOT_FOUND;
  if (count > 0) {
    int32_t length = count < kLineCapacity ? count : kLineCapacity;
    int32_t cls = 0;
    DSCCheckJob(line, length, &cls);
    const char *kind = nullptr;
    switch (cls & 0xFF00) {
      case DSC_CLASS_RESOURCE:
      case DSC_CLASS_FONT_RESOURCE:
        kind = "PostScriptResource";
        break;
      case DSC_CLASS_TYPE1_FONT:
        kind = "Type 1 Font";
        break;
      case DSC_CLASS_ADOBE_FONT:
        kind = "Adobe Font";
        break;
      default:
        break;
    }
    if (kind != nullptr) {
      scan->Report(DYX_ITEM_TITLE, kind);
      scan->Report(DYX_ITEM_USER, placeholder.c_str());
      return 0;
    }

    // 64 bits: a caller's read function may return counts that would
    // overflow a 32-bit sum.
    int64_t regionBytes = count;
    bool tailScanned = false;
    for (;;) {
      scan->Line(line, length, count);
      if (regionBytes > kRegionBytes) {
        if (!scan->pendingTrailer || tail == nullptr || tailScanned) break;
        tail(source);
        tailScanned = true;
        scan->pendingTrailer = false;
        regionBytes = 0;
        // The tail begins anywhere: outside any block, as far as it shows.
        scan->inTail = true;
        scan->embedded = 0;
        scan->data = Scan::Data::None;
      }
      count = read(source, line, kLineCapacity, 1);
      if (count <= 0) break;
      regionBytes += count;
      length = count < kLineCapacity ? count : kLineCapacity;
    }
  }
  for (const std::string &pages : scan->tailPages) scan->Report(DYX_ITEM_PAGE_COUNT, pages.c_str());
  scan->ReportConverted(DYX_ITEM_TITLE, scan->title);
  scan->ReportConverted(DYX_ITEM_USER, scan->owner);
  return 0;
}

}  // namespace dyx
