// The runtime's reading of PostScript document structuring comments: what the
// first line says the job is, and a DSC comment line taken apart into keyword
// and value.
#include <cstring>
#include <string_view>

#include "platform/runtime_internal.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// The line as the splitter sees it: at most DSC_LINE_MAX bytes, up to a NUL.
std::string_view Bounded(const char *line, int32_t length) {
  size_t n = length > DSC_LINE_MAX ? DSC_LINE_MAX : static_cast<size_t>(length);
  const void *nul = std::memchr(line, '\0', n);
  if (nul != nullptr) n = static_cast<size_t>(static_cast<const char *>(nul) - line);
  return {line, n};
}

void Store(char (&field)[DSC_LINE_MAX + 1], std::string_view text) {
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
}

// The kind of job after "%!PS-Adobe-n.n ": resources, fonts, EPS and the rest.
int32_t ConformingClass(std::string_view rest) {
  size_t blank = rest.find_first_of(" \t");
  if (blank == std::string_view::npos) return DSC_CLASS_DOCUMENT;
  std::string_view word = rest.substr(blank);
  while (!word.empty() && IsBlank(word.front())) word.remove_prefix(1);
  if (word.rfind("Resource-Font", 0) == 0) return DSC_CLASS_FONT_RESOURCE;
  if (word.rfind("Resource-", 0) == 0) return DSC_CLASS_RESOURCE;
  if (word.rfind("EPSF-", 0) == 0) return DSC_CLASS_EPSF;
  if (word.rfind("Query", 0) == 0) return DSC_CLASS_QUERY;
  if (word.rfind("ExitServer", 0) == 0) return DSC_CLASS_EXIT_SERVER;
  return DSC_CLASS_DOCUMENT;
}

}  // namespace

extern "C" int32_t DSCCheckJob(const char *line, int32_t length, int32_t *jobClass) {
  if (line == nullptr || jobClass == nullptr || length < 0) return -1;
  std::string_view text = Bounded(line, length);
  int32_t cls = DSC_CLASS_NONE;
  if (text.rfind("%!PS-AdobeFont-", 0) == 0)
    cls = DSC_CLASS_ADOBE_FONT;
  else if (text.rfind("%!FontType1", 0) == 0)
    cls = DSC_CLASS_TYPE1_FONT;
  else if (text.rfind("%!PS-Adobe-", 0) == 0)
    cls = ConformingClass(text.substr(11));
  else if (text.rfind("%!", 0) == 0)
    cls = DSC_CLASS_PLAIN;
  *jobClass = cls;
  return 0;
}

extern "C" char *DSCBufSplit(DSCSplitState *state, const char *line, int32_t length,
                             int32_t flags) {
  if (state == nullptr) return nullptr;
  state->hasValue = 0;
  state->keyword[0] = state->value[0] = '\0';
  std::string_view text =
      line != nullptr && length > 0 ? Bounded(line, length) : std::string_view();
  if (text.size() < 2 || text[0] != '%' || text[1] != '%') {
    // A continuation belongs to the comment right before it, never across other lines.
    state->hasLastKeyword = 0;
    return nullptr;
  }

  size_t end = 2;
  if (text.size() > 2 && text[2] == '+') {
    end = 3;
  } else {
    while (end < text.size() && !IsBlank(text[end]) && !IsLineEnd(text[end]) && text[end] != ':')
      ++end;
    if (end < text.size() && text[end] == ':') ++end;
  }
  std::string_view keyword = text.substr(0, end), rest = text.substr(end);
  const bool colon = keyword.back() == ':';

  if (flags & DSC_SPLIT_LINE_END) {
    size_t cut = rest.find_first_of("\r\n");
    if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  }
  if (flags & DSC_SPLIT_LEAD)
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  if (flags & DSC_SPLIT_TRAIL)
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);

  std::string_view probe = rest;  // a keyword without a colon has a value only if text follows
  while (!probe.empty() && (IsBlank(probe.front()) || IsLineEnd(probe.front())))
    probe.remove_prefix(1);
  Store(state->keyword, keyword);
  if (colon || !probe.empty()) {
    Store(state->value, rest);
    state->hasValue = 1;
  }
  if ((flags & DSC_SPLIT_REMEMBER) && keyword != "%%+") {
    Store(state->lastKeyword, keyword);
    state->hasLastKeyword = 1;
  }
  return state->keyword;
}

extern "C" char *DSCGetLastKey(DSCSplitState *state) {
  if (state == nullptr || !state->hasLastKeyword) return nullptr;
  return state->lastKeyword;
}

extern "C" char *DSCGetTextLine(DSCSplitState *state) {
  if (state == nullptr || !state->hasValue) return nullptr;
  return state->value;
}
