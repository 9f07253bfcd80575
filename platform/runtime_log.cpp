// The runtime's logger: one line per call, appended to a log file on the
// controller disk, behind the fields its caller set for it.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/runtime_internal.h"

namespace {

constexpr const char *kLogPath = "/scsi0/tmp/dyx.log";
constexpr size_t kLineMax = 1024;

struct Fields {
  std::string file, module;
  int32_t line = 0, level = 0;
};

// Per task: two tasks that log at once never mix their fields.
thread_local Fields tFields;

std::string BaseName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

extern "C" int32_t LogSetFields(const char *file, int32_t line, const char *module, int32_t level) {
  tFields.file = file != nullptr ? BaseName(file) : "";
  tFields.module = module != nullptr ? module : "";
  tFields.line = line;
  tFields.level = level;
  return 1;  // every level is written
}

extern "C" void vor_Log(const char *format, ...) {
  if (format == nullptr) return;
  char text[kLineMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char line[kLineMax + 256];
  int n = std::snprintf(line, sizeof line, "%s %s:%d [%d] %s", tFields.module.c_str(),
                        tFields.file.c_str(), static_cast<int>(tFields.line),
                        static_cast<int>(tFields.level), text);
  if (n <= 0) return;
  size_t length = std::strlen(line);
  if (length == 0 || line[length - 1] != '\n') {
    if (length + 1 >= sizeof line) length = sizeof line - 2;
    line[length++] = '\n';
    line[length] = '\0';
  }
  const S_FileHandle f = S_FileOpen(kLogPath, S_FILE_APPEND);
  if (f == 0) return;
  S_FileWrite(f, line, static_cast<int32_t>(length));
  S_FileClose(f);
}
