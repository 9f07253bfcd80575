/* A program of another project, built against libdyx through its public
 * headers only (strict C99): it gives a job the road of a receiver on the
 * spool root named by DYX_ROOT, which `dyxq init` laid out. */
#include <stdio.h>
#include <string.h>

#include <dyx/dyx.h>

int main(void) {
  if (DYXIsLibrary() != 1) return 1;
  if (strcmp(DYXGetErrorName(-11), "ObjectNotFound") != 0) return 2;
  if (DYXInitialize() != 0) return 3;
  const int32_t job = DYXCreateJob(1, 3);
  if (job < 0) return 4;
  if (DYXAppendJob(job, 1, 0) != 0 || DYXGetHead(1) != job) return 5;
  if (DYXDestroyJob(job) != 0 || DYXGetHead(1) != -1) return 6;
  DYXShutdown();
  printf("consumer: job %d created, queued and destroyed\n", (int)job);
  return 0;
}
