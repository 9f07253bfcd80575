// Which boot of the machine this is: the kernel's boot id, which changes at
// every start of the system. A kernel interface read once, not a file of the
// controller disk, so it is not resolved inside the root.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <mutex>

#include "platform/runtime_internal.h"

namespace dyx::rt {
namespace {

BootIdentity ReadBootId() {
  BootIdentity id{};
  const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return id;
  char text[64] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  int nibbles = 0;
  for (ssize_t i = 0; i < n && nibbles < 32; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isxdigit(c)) continue;
    const int v = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
    id.bytes[nibbles / 2] = static_cast<unsigned char>(id.bytes[nibbles / 2] << 4 | v);
    ++nibbles;
  }
  id.known = nibbles == 32;
  return id;
}

std::mutex gMutex;
bool gRead = false;
BootIdentity gId{};

}  // namespace

BootIdentity BootId() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gRead) {
    gId = ReadBootId();
    gRead = true;
  }
  return gId;
}

void UseBootIdForTests(const BootIdentity &id) {
  std::lock_guard<std::mutex> lock(gMutex);
  gId = id;
  gRead = true;
}

}  // namespace dyx::rt
