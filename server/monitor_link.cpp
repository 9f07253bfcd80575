// Starting the job monitor and sending it the pipeline's messages.
#include "server/monitor_link.h"

#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyxd {
namespace {

constexpr int32_t kResetCode = 0;

// The monitor reads its body as little-endian words, whatever the host.
void PutWord(unsigned char *bytes, int32_t index, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int32_t i = 0; i < 4; ++i) bytes[4 * index + i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

bool MonitorLink::Start() {
  task_ = S_TaskLaunch("dyxtask", S_resMain_dyxtask);
  if (task_ == 0) return false;
  // Until a reset its state is all zero, which reads as key 0 with job 0.
  return S_SendMessage(task_, nullptr, 0, DYX_MSG_QUERY, kResetCode) == 0;
}

bool MonitorLink::Send(Stage stage, int32_t key, int32_t job) const {
  return Send(static_cast<int32_t>(stage), key, job);
}

bool MonitorLink::Send(int32_t code, int32_t key, int32_t job) const {
  unsigned char body[8];
  PutWord(body, 0, key);
  PutWord(body, 1, job);
  return S_SendMessage(task_, body, sizeof body, DYX_MSG_UPDATE, code) == 0;
}

}  // namespace dyxd
