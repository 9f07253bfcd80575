// Feeds arbitrary files to the PDF structure reader through the real entry
// points: the PDF file parse, and a PostScript header whose
// "%%VORBeginPDFInfo:" names the file as the job's own sub-file. Whatever the bytes,
// the reader ends (a /Prev chain that loops or a table that lies finds
// nothing), reads nothing past its buffers and changes no other field.
#include "preparse_fuzz_support.h"

namespace {
// Sub-file 1 of job 7: the one file that its header may name.
constexpr const char *kPdf = "/scsi0/spool/lpq/00000/0007001NQ.SPL";
constexpr const char *kHeader = "/scsi0/spool/header.ps";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  preparsefuzz::SetUpRoot();
  S_DirectoryCreate("/scsi0/spool/lpq");
  S_DirectoryCreate("/scsi0/spool/lpq/00000");
  const char header[] =
      "%!PS-Adobe-3.0\n%%VORBeginPDFInfo: /scsi0/spool/lpq/00000/0007001NQ.SPL\n%%EndComments\n";
  if (!preparsefuzz::WriteInput(reinterpret_cast<const uint8_t *>(header), sizeof header - 1,
                                kHeader))
    abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20) || !preparsefuzz::WriteInput(data, size, kPdf)) return 0;
  preparsefuzz::ParseAndCheck(3, kPdf);
  preparsefuzz::ParseAndCheck(0, kHeader);
  return 0;
}
