// Feeds arbitrary bytes to dyxd's IPP request handler as the body of a POST
// to the printer, in two pieces as a connection would deliver them. Whatever
// the bytes: an HTTP answer comes, an IPP answer (the body) reads back with
// libcups, and the store holds no job that is still arriving and no spool
// file under a temporary name (a refused request leaves nothing).
#include <cups/ipp.h>
#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/queue_walk.h"
#include "dyx/dyx.h"
#include "server/control/control_commands.h"
#include "server/ipp/ipp_service.h"

#ifndef DYXQ_PATH
#error "DYXQ_PATH must name dyxq, which lays out the fuzzer's root"
#endif

namespace {

std::string root;
dyxd::Settings *settings;
dyxd::ipp::Service *service;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

bool ReadsBack(const std::string &bytes) {
  struct Source {
    const std::string &b;
    size_t at;
  } source{bytes, 0};
  ipp_t *m = ippNew();
  const ipp_state_t s = ippReadIO(
      &source,
      [](void *context, ipp_uchar_t *buffer, size_t n) -> ssize_t {
        auto *src = static_cast<Source *>(context);
        const size_t k = std::min(n, src->b.size() - src->at);
        std::memcpy(buffer, src->b.data() + src->at, k);
        src->at += k;
        return static_cast<ssize_t>(k);
      },
      1, nullptr, m);
  ippDelete(m);
  return s == IPP_STATE_DATA;
}

// No temporary spool file anywhere under the spool folder.
bool NoTemporaryFiles() {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root + "/scsi0/spool/lpq", ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string().find(".TMP") != std::string::npos) {
      std::fprintf(stderr, "a temporary spool file is left: %s\n", it->path().c_str());
      return false;
    }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char tmpl[] = "/tmp/dyxippfuzz.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) abort();
  root = tmpl;
  atexit(RemoveRoot);
  const std::string init = std::string(DYXQ_PATH) + " --root '" + root + "' init >/dev/null";
  if (std::system(init.c_str()) != 0) abort();
  setenv("DYX_ROOT", root.c_str(), 1);
  if (DYXInitialize() != 0) abort();
  settings = new dyxd::Settings;
  settings->reserveKb = 0;
  auto *space = new dyxd::SpaceRule(0);
  auto *monitor = new dyxd::MonitorLink;
  auto *backend = new dyxd::PrinterBackend(root + "/out", "");
  // The pipeline is never started: jobs the fuzzer makes stay queued.
  auto *pipeline = new dyxd::PrintPipeline(0, *monitor, *backend);
  auto *token = new dyxd::WebToken;
  auto *actions = new dyxd::PipelineHost(*pipeline, *space);
  service = new dyxd::ipp::Service(*settings, *space, *pipeline, *actions, *token, root);
  std::string error;
  if (!service->Open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  dyxd::HttpRequest request;
  request.method = "POST";
  request.path = "/ipp/print";
  request.contentType = "application/ipp";
  request.host = "127.0.0.1:631";
  std::unique_ptr<dyxd::BodyReceiver> receiver = service->Route(request);
  if (!receiver || !receiver->Take(nullptr, 0)) abort();
  const char *bytes = reinterpret_cast<const char *>(data);
  const size_t half = size / 2;
  if (half > 0) receiver->Take(bytes, half);
  if (size > half) receiver->Take(bytes + half, size - half);
  const dyxd::HttpResponse answer = receiver->Finish();
  receiver.reset();
  if (answer.status != 200 || !ReadsBack(answer.body)) abort();
  // Nothing is left arriving but the created jobs that wait for documents;
  // without them no spool file has its temporary name.
  size_t arriving = 0;
  for (const dyxviews::StoreEntry &e : dyxviews::CollectStore(std::nullopt))
    arriving += e.state == DYX_STATE_INCOMING ? 1 : 0;
  if (arriving != service->created().Count()) abort();
  if (arriving == 0 && !NoTemporaryFiles()) abort();
  // Every job the input made goes, so the store never fills.
  service->created().DropAll();
  for (const dyxviews::StoreEntry &e : dyxviews::CollectStore(std::nullopt)) DYXDestroyJob(e.job);
  return 0;
}
