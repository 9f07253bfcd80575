// Feeds arbitrary data to the PostScript scanner through both entry points:
// as the job's spooled file (built-in readers and handler) and as a stream
// from a caller's readers. Whatever the bytes, no read past a buffer, no
// field of the job that a header cannot set changes, every text handed to a
// handler ends within the scanner's buffer, and the file parse succeeds.
#include <vector>

#include "preparse_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  preparsefuzz::SetUpRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20) || !preparsefuzz::WriteInput(data, size)) return 0;
  // Half the inputs see the billing comments, the other half the device ones.
  dictWrite("KW9_SYSTEM", "FEATURE900", size % 2 == 0 ? "1" : "0");
  preparsefuzz::ParseAndCheck(0);
  // The caller's copy lies in a buffer of exactly its size.
  std::vector<uint8_t> copy(data, data + size);
  preparsefuzz::ExactSource source{copy.data(), copy.size(), 0};
  size_t seen = 0;
  if (DYXParsePDLStream(&seen, &preparsefuzz::TouchItem, &preparsefuzz::ExactSource::Read,
                        &preparsefuzz::ExactSource::Tail, &source, 0) != 0)
    abort();
  return 0;
}
