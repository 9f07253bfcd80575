// Sub-files spooled the way a receiver spools them, for the restart tests.
#pragma once

#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyxtest {

// A small PostScript sub-file written under the job's temporary name and submitted.
inline void SpoolSubFile(int32_t job, int32_t index) {
  char path[DYX_PATH_MAX];
  DYXGetTempPath(job, index, path);
  const S_FileHandle f = S_FileOpen(path, S_FILE_CREATE);
  S_FileWrite(f, "%!PS-Adobe-3.0\n", 15);
  S_FileClose(f);
  DYXSubmitSubFile(path, job, index);
}

}  // namespace dyxtest
