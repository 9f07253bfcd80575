// Feeds arbitrary documents to the record import. Whatever the bytes, the
// import must neither crash nor write outside the record, and a document
// imported into a zeroed record must survive an export and a second import
// into a zeroed record byte for byte. (Into a record that already holds data
// the round trip is not exact by design: a JobSize64 of at most 8 digits sets
// the low word only, as older documents expect.)
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace {

std::string g_root;
constexpr const char *kInput = "/input.xml";
constexpr const char *kExport = "/export.xml";

void RemoveRoot() {
  unlink((g_root + kInput).c_str());
  unlink((g_root + kExport).c_str());
  rmdir(g_root.c_str());
}

bool WriteInput(const uint8_t *data, size_t size) {
  S_FileHandle f = S_FileOpen(kInput, S_FILE_CREATE);
  if (f == 0) return false;
  bool ok =
      size == 0 || S_FileWrite(f, data, static_cast<int32_t>(size)) == static_cast<int32_t>(size);
  return S_FileClose(f) == 0 && ok;
}

// A record that holds a different non-zero byte at every position, so that a
// stray write shows wherever it lands.
void Pattern(DYXJobRecord &record) {
  auto *bytes = reinterpret_cast<unsigned char *>(&record);
  for (size_t i = 0; i < sizeof record; ++i)
    bytes[i] = static_cast<unsigned char>(i * 37 % 251 + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char tmpl[] = "/tmp/dyxfuzz.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) abort();
  g_root = tmpl;
  // The runtime reads DYX_ROOT at its first use, which is the first input.
  setenv("DYX_ROOT", g_root.c_str(), 1);
  atexit(RemoveRoot);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20) || !WriteInput(data, size)) return 0;
  // Guard words around the record catch a write past either end.
  struct {
    uint64_t before;
    DYXJobRecord record;
    uint64_t after;
  } guarded;
  guarded.before = guarded.after = 0x5A5A5A5A5A5A5A5Aull;
  Pattern(guarded.record);
  if (DYXRecordFromFile(kInput, &guarded.record) != 0) abort();
  if (guarded.before != 0x5A5A5A5A5A5A5A5Aull || guarded.after != 0x5A5A5A5A5A5A5A5Aull) abort();

  std::memset(&guarded.record, 0, sizeof guarded.record);
  if (DYXRecordFromFile(kInput, &guarded.record) != 0) abort();
  if (guarded.before != 0x5A5A5A5A5A5A5A5Aull || guarded.after != 0x5A5A5A5A5A5A5A5Aull) abort();
  if (DYXRecordToFile(kExport, &guarded.record) != 0) abort();
  DYXJobRecord again;
  std::memset(&again, 0, sizeof again);
  if (DYXRecordFromFile(kExport, &again) != 0) abort();
  if (std::memcmp(&again, &guarded.record, sizeof again) != 0) abort();
  return 0;
}
