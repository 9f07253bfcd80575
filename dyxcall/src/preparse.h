// What the pre-parser's parts share: the parse context, the line source of
// the built-in readers, the scanners and the built-in header item handler.
#pragma once

#include <cstdint>
#include <string>

#include "dyx/dyx.h"

namespace dyx {

// The pre-parse state of one DYXParsePDLFile call, handed to the scanners
// and the built-in handler as an opaque pointer.
struct ParseContext {
  int32_t job;
  char dictionary[36];  // "sfpreparse%d": the job's pre-parse dictionary in memory
  int32_t modified;     // 1 once anything was written into the dictionary
  char path[260];       // "/scsi0/spool/jobconf/job%d.preparse.conf"
};

// Fills a context for the job: names, path, modified 0.
void InitParseContext(ParseContext &context, int32_t job);

// The buffered line reader's source over an open file.
struct LineSource {
  S_FileHandle file;
  char *buffer;
  int32_t capacity;
  int32_t fill;
  int32_t position;
  int32_t endOfFile;
};
inline constexpr int32_t kLineSourceCapacity = 16384;

// Read function over a LineSource: one line per call (its whole length, which
// may exceed capacity), 0 for an empty file's first call, -1 once drained.
int32_t ReadSourceLine(void *source, char *buffer, int32_t capacity, int32_t mode);
// Tail positioner over a LineSource: the next reads return the last 8192 bytes.
int32_t PositionSourceTail(void *source);
// Block reader: the source is the file handle itself.
int32_t ReadFileBlock(void *source, char *buffer, int32_t capacity, int32_t mode);

// The library's own header item handler: items become job fields and keys of
// the context's pre-parse dictionary. Always 0.
int32_t BuiltInHeaderHandler(void *context, int32_t item, const char *value);
inline bool IsBuiltInHandler(DYXHeaderHandler handler) {
  return handler == &BuiltInHeaderHandler;
}
// Sets a key of the context's pre-parse dictionary and marks it modified.
void WritePreparseKey(ParseContext &context, const char *key, const char *value);

// The scanners, with the arguments of DYXParsePDLStream.
int32_t ScanPostScript(void *context, DYXHeaderHandler handler, DYXReadFunction read,
                       DYXTailFunction tail, void *source);
int32_t ScanPjl(void *context, DYXHeaderHandler handler, DYXReadFunction read, void *source);

// The panel's word for "unknown": "LCDLANGDICT" key "UNKNOWN", else "Unknown".
// Read once; the same word the start-up gives new records.
const std::string &PlaceholderWord();

// pc2mac of the character-set component, or nullptr while it is not there.
using Pc2MacFn = void (*)(char *text);
Pc2MacFn LookUpPc2Mac();

}  // namespace dyx
