// The built-in header item handler: what the scanners find in a job's header
// becomes the job's fields and keys of its pre-parse dictionary.
#include <cstring>
#include <string>

#include "attributes/field_accessors.h"
#include "core/component_procs.h"
#include "dyxcall/src/preparse.h"

namespace dyx {
namespace {

using CreatorNameFn = int32_t (*)(const char *tag, char *name);
ComponentProc<CreatorNameFn> gCreatorName("userauth_getCreatorName");

bool IsPlaceholder(const char *text) {
  return PlaceholderWord() == text;
}

// The placeholder word never replaces a real text: it goes in only where the
// field is empty or holds the placeholder already.
template <size_t N, typename Get, typename Set>
void SetName(int32_t job, const char *value, Get get, Set set) {
  if (IsPlaceholder(value)) {
    char current[N] = {};
    get(job, current);
    current[N - 1] = '\0';
    if (current[0] != '\0' && !IsPlaceholder(current)) return;
  }
  set(job, value);
}

// A key is present when its value can be read whole.
bool HasPreparseKey(const ParseContext &context, const char *key) {
  int32_t size = 0;
  if (dictReadEx(context.dictionary, key, nullptr, &size) == -1 || size <= 0) return false;
  char *buffer = static_cast<char *>(S_Malloc(static_cast<size_t>(size)));
  if (buffer == nullptr) return false;
  std::memset(buffer, 0, static_cast<size_t>(size));
  const bool present = dictReadEx(context.dictionary, key, buffer, &size) == 0;
  S_Free(buffer);
  return present;
}

int32_t NumberOr(const char *text, int32_t otherwise) {
  int32_t n = 0;
  return S_StringToInt(text, &n) == 0 ? n : otherwise;
}

// A page count is a number, or begins with one followed by a blank: DSC 3.0
// writes "%%Pages: 2 0", the count and then the page order.
int32_t PageCountOf(const char *text) {
  int32_t n = 0;
  if (S_StringToInt(text, &n) == 0) return n;
  const size_t digits = std::strspn(text, "0123456789");
  if (digits == 0 || (text[digits] != ' ' && text[digits] != '\t')) return -1;
  const std::string number(text, digits);
  return S_StringToInt(number.c_str(), &n) == 0 ? n : -1;
}

}  // namespace

const std::string &PlaceholderWord() {
  static const std::string word = [] {
    char text[DICT_READ_MAX] = {};
    return dictRead("LCDLANGDICT", "UNKNOWN", text) == 0 ? std::string(text)
                                                         : std::string("Unknown");
  }();
  return word;
}

int32_t BuiltInHeaderHandler(void *ctx, int32_t item, const char *value) {
  if (ctx == nullptr) return 0;
  auto &context = *static_cast<ParseContext *>(ctx);
  const int32_t job = context.job;
  if (item == DYX_ITEM_PRINT_TIME) {
    const int32_t time = DYX_ITEM_TIME_VALUE(value);
    if (time < S_Time(nullptr)) return 0;  // a time in the past schedules nothing
    DYXSetJobPrintTime(job, time);
    DYXActivateJobCron(job, time);
    return 0;
  }
  if (value == nullptr) return 0;

  switch (item) {
    case DYX_ITEM_USER:
      SetName<32>(job, value, DYXGetUserDescriptor, DYXSetUserDescriptor);
      break;
    case DYX_ITEM_TITLE:
      SetName<132>(job, value, DYXGetJobDescriptor, DYXSetJobDescriptor);
      break;
    case DYX_ITEM_CUSTOM1:
      WritePreparseKey(context, "*Notes1", value);
      DYXSetCust(job, 1, value);
      break;
    case DYX_ITEM_CUSTOM2:
      WritePreparseKey(context, "*Notes2", value);
      DYXSetCust(job, 2, value);
      break;
    case DYX_ITEM_CUSTOM3:
      WritePreparseKey(context, "*Instruct", value);
      DYXSetCust(job, 3, value);
      break;
    case DYX_ITEM_OUTPUT_MODE:
      DYXSetModeField(job, NumberOr(value, 0));
      break;
    case DYX_ITEM_PAGE_COUNT:
      WritePreparseKey(context, "*OrigPageCount", value);
      DYXSetNumPages(job, PageCountOf(value));
      break;
    case DYX_ITEM_PERS_PASSWORD:
      SetPersonalPassword(job, value);
      break;
    case DYX_ITEM_DEPT_PASSWORD:
      WritePreparseKey(context, "*DeptPassword", value);
      DYXSetDeptPassword(job, value);
      break;
    case DYX_ITEM_AUTH_TAG: {
      WritePreparseKey(context, "*VORUATag", value);
      char name[132] = {};
      if (CreatorNameFn creator = gCreatorName.Get();
          creator != nullptr && creator(value, name) == 0) {
        name[sizeof name - 1] = '\0';
        DYXSetSubmittedBy(job, name);
      }
      break;
    }
    case DYX_ITEM_SUBMITTER: {
      if (IsPlaceholder(value)) {
        char current[132] = {};
        DYXGetSubmittedBy(job, current);
        current[sizeof current - 1] = '\0';
        if (current[0] != '\0' && !IsPlaceholder(current)) break;
      }
      // The authentication tag's creator outranks the header's owner text.
      if (HasPreparseKey(context, "*VORUATag")) break;
      DYXSetSubmittedBy(job, value);
      break;
    }
    default:
      break;  // items the job has no field for
  }
  return 0;
}

}  // namespace dyx
