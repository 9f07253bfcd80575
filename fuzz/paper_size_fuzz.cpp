// Feeds arbitrary data to the PPD calls as a PPD file: whatever the bytes,
// opening either fails or gives entries whose option keys and values are
// terminated texts, values never longer than the caller's buffer.
#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/stand_ins.h"
#include "preparse_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  preparsefuzz::SetUpRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20) || !preparsefuzz::WriteInput(data, size)) return 0;
  PPDFile *ppd = PPDOpen(preparsefuzz::kInput);
  if (ppd == nullptr) return 0;
  for (const char *keyword : {"*PaperDimension", "*PageSize", "*ImageableArea"}) {
    int entries = 0;
    for (int32_t found = PPDFindFirst(ppd, keyword, 0); found > 0;
         found = PPDFindNext(ppd, keyword, 0)) {
      if (++entries > static_cast<int>(size)) abort();  // every entry is a line of its own
      if (const char *key = PPDGetOptionKey(ppd)) {
        if (std::strlen(key) > size || key[0] == '\0') abort();
      }
      char value[33];
      std::memset(value, 'x', sizeof value);
      const int32_t n = PPDpsread(ppd, value, 32);
      if (n < 0 || n > 31 || value[n] != '\0' || value[32] != 'x') abort();
    }
  }
  PPDClose(ppd);
  return 0;
}
