// Export of a job record as an XML document. The file form carries every byte
// of the text fields as hexadecimal, so it needs no escaping and imports back
// byte for byte; the form printed on standard output shows the texts as they
// read, for a person, and is not meant to be read back.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "attributes/xml_record_fields.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyx::xmlrecord {
namespace {

// Where the lines go: a runtime file, or the process's standard output.
class Sink {
 public:
  explicit Sink(S_FileHandle file) : file_(file) {}
  static Sink Stdout() { return Sink(0); }

  bool Plain() const { return file_ == 0; }

  __attribute__((format(printf, 2, 3))) void Line(const char *format, ...) {
    char line[1024];  // the longest line, JobError's 512 digits, fits with room
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
      failed_ = true;
      return;
    }
    if (failed_) return;
    if (Plain()) {
      failed_ = std::fwrite(line, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n);
    } else {
      failed_ = S_FileWrite(file_, line, n) != n;
    }
  }

  // Closes the file (standard output stays open); true when every line got out.
  bool Finish() {
    if (Plain()) return std::fflush(stdout) == 0 && !failed_;
    return S_FileClose(file_) == 0 && !failed_;
  }

 private:
  S_FileHandle file_;
  bool failed_ = false;
};

const unsigned char *Bytes(const DYXJobRecord &record, const Element &e) {
  return reinterpret_cast<const unsigned char *>(&record) + e.offset;
}

uint32_t Word(const unsigned char *at) {
  uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Every byte of the field, high nibble first, uppercase.
void HexText(const unsigned char *bytes, size_t width, char *out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < width; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[2 * width] = '\0';
}

void WriteElement(Sink &sink, const DYXJobRecord &record, const Element &e) {
  const unsigned char *bytes = Bytes(record, e);
  switch (e.kind) {
    case Kind::Number:
      sink.Line("    <%s>%x</%s>\n", e.name, Word(bytes), e.name);
      return;
    case Kind::Number64: {
      uint64_t v;
      std::memcpy(&v, bytes, sizeof v);
      sink.Line("    <%s>%llx</%s>\n", e.name, static_cast<unsigned long long>(v), e.name);
      return;
    }
    case Kind::ResourceList:
      sink.Line("    <%s>\n", e.name);
      for (int i = 0; i < kResourceListItems; ++i)
        sink.Line("        <%s>%x</%s>\n", kResourceListItem, Word(bytes + 4 * i),
                  kResourceListItem);
      sink.Line("    </%s>\n", e.name);
      return;
    case Kind::Text:
    case Kind::Secret:
    case Kind::Ticket:
      break;
  }
  if (!sink.Plain()) {
    char hex[2 * kWidestText + 1];
    HexText(bytes, e.width, hex);
    sink.Line("    <%s>%s</%s>\n", e.name, hex, e.name);
  } else if (e.kind == Kind::Secret) {
    sink.Line("    <%s></%s>\n", e.name, e.name);
  } else if (e.kind == Kind::Ticket) {
    sink.Line("    <%s>%x %x</%s>\n", e.name, Word(bytes), Word(bytes + 4), e.name);
  } else {
    // A text that fills its field without a terminator ends at the field.
    const char *text = reinterpret_cast<const char *>(bytes);
    sink.Line("    <%s>%.*s</%s>\n", e.name, static_cast<int>(strnlen(text, e.width)), text,
              e.name);
  }
}

int32_t Write(Sink sink, const DYXJobRecord &record) {
  sink.Line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  sink.Line("<%s>\n", kRootElement);
  sink.Line("  <%s>\n", kRecordElement);
  for (const Element &e : kElements) WriteElement(sink, record, e);
  sink.Line("  </%s>\n", kRecordElement);
  sink.Line("</%s>\n", kRootElement);
  // A document cut short by a full disk would import as a partial record
  // without complaint, so a failed write is reported, not only a failed create.
  return sink.Finish() ? 0 : -1;
}

}  // namespace
}  // namespace dyx::xmlrecord

extern "C" DYX_EXPORT int32_t DYXRecordToFile(const char *path, const DYXJobRecord *record) {
  using namespace dyx::xmlrecord;
  if (path == nullptr || record == nullptr) return -1;
  if (std::strcmp(path, "STDOUT") == 0) return Write(Sink::Stdout(), *record);
  S_FileHandle file = S_FileOpen(path, S_FILE_CREATE);
  if (file == 0) return -1;
  return Write(Sink(file), *record);
}
