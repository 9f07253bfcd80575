// Words no one can guess: from the kernel's random source, which is a system
// call and not a file of the disk.
#include <sys/random.h>

#include <atomic>
#include <chrono>

#include "platform/runtime_internal.h"

namespace dyx::rt {

uint64_t RandomWord() {
  uint64_t word = 0;
  if (getrandom(&word, sizeof word, 0) == static_cast<ssize_t>(sizeof word)) return word;
  // No entropy to be had (a very early boot): the clock and a counter,
  // mixed, still differ from one call to the next.
  static std::atomic<uint64_t> counter{0};
  word = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  word ^= word >> 31;
  word *= 0xBF58476D1CE4E5B9ull;
  return word ^ (word >> 29);
}

}  // namespace dyx::rt
