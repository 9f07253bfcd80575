// Load: 200 raw connections of 1 MiB each at once give 200 jobs, every byte
// in its place and none lost. (Throughput is measured in bench/, not here.)
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dyxd_fixture.h"

namespace {

namespace fs = std::filesystem;

using dyxtest::Client;
using dyxtest::ReadFile;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

constexpr int kConnections = 200;
constexpr size_t kJobBytes = 1 << 20;

// A job's bytes: its own header, then a pattern that differs from job to job
// and from one place to the next, so any byte out of place shows.
std::string JobBytes(int n) {
  std::string bytes = "%!PS-Adobe-3.0\n%%Title: load " + std::to_string(n) + "\n";
  uint32_t x = 2463534242u + static_cast<uint32_t>(n) * 2654435761u;
  while (bytes.size() < kJobBytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes += static_cast<char>(x & 0xff);
  }
  return bytes;
}

TEST_F(ServerTest, TwoHundredConcurrentMegabyteJobsArriveWhole) {
  StartDyxd({"--read-timeout", "200"});
  std::vector<std::string> jobs(kConnections);
  for (int i = 0; i < kConnections; ++i) jobs[i] = JobBytes(i);
  std::vector<std::thread> senders;
  std::vector<int> closed(kConnections, 0);
  for (int i = 0; i < kConnections; ++i) {
    senders.emplace_back([&, i] {
      Client c(rawPort_);
      if (!c.Ok() || !c.Send(jobs[i])) return;
      c.EndSending();
      closed[i] = c.Closed(200000) ? 1 : 0;
    });
  }
  for (std::thread &t : senders) t.join();
  for (int i = 0; i < kConnections; ++i) EXPECT_EQ(closed[i], 1) << "connection " << i;
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == static_cast<size_t>(kConnections); }, 240))
      << Printed().size() << " printed\n"
      << Log().substr(0, 4000);
  std::map<std::string, int> wanted;
  for (int i = 0; i < kConnections; ++i) wanted[jobs[i]] = i;
  std::vector<bool> seen(kConnections, false);
  for (const fs::path &f : Printed()) {
    const auto it = wanted.find(ReadFile(f));
    ASSERT_NE(it, wanted.end()) << f << " holds bytes of no job sent";
    EXPECT_FALSE(seen[it->second]) << "job " << it->second << " printed twice";
    seen[it->second] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kConnections);
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
