/* Compiled as C99: the public headers must stay C-clean, and the shared
 * library must resolve what they declare. */
#include <string.h>

#include "dyx/dyx.h"
#include "dyx/runtime.h"

int main(void) {
  DYXJobRecord record;
  memset(&record, 0, sizeof record);
  record.outputMode = 4;
  if (sizeof(DYXJobRecord) != DYX_JOB_RECORD_SIZE) return 1;
  if (DYXIsLibrary() != 1) return 2;
  if (DYXGetJobTypeFromJobRecord(&record) != 6) return 3;
  if (strcmp(DYXGetErrorName(-3), "NoDatabase") != 0) return 4;
  if (S_SetRootLockWait(-1, NULL, NULL) != -1) return 5;
  if (DYXSubFileRead(NULL, NULL, 0) != -1) return 6;
  DYXSubFileClose(NULL);
  if (DYXDupInsertJob(0, 0, 0, NULL) != -1) return 7;
  return 0;
}
