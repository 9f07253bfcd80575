// Memory that starts as zero bytes straight from the kernel: a page is only
// made when it is first written, so a large table of which a process uses a
// few entries costs a few pages (each fresh page is a fault, and clearing a
// table with memset would make them all at once).
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "platform/runtime_internal.h"

namespace dyx::rt {

ZeroedPages::ZeroedPages(size_t bytes) : bytes_(bytes) {
  if (bytes_ == 0) return;
  void *pages = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages != MAP_FAILED) {
    data_ = pages;
    mapped_ = true;
    return;
  }
  data_ = std::calloc(1, bytes_);  // no mapping to be had: cleared memory all the same
  if (data_ == nullptr) throw std::bad_alloc();
}

ZeroedPages::~ZeroedPages() {
  if (mapped_)
    ::munmap(data_, bytes_);
  else
    std::free(data_);
}

}  // namespace dyx::rt
