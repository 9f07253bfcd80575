// A server killed (SIGKILL) at random moments of a mixed load (normal queues
// and the archive queue), started again on the same spool each time. After every start: no record comes back with
// another job's files, no job comes back in a queue without the data it had
// when it was queued, no job is stranded outside every list, and no spool or
// side file is left that belongs to no job in use.
//
// DYX_KILLS sets the number of kills (the soak run of `bash dev.sh soak`).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "list_invariants.h"
#include "queue_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kSideFile = "/scsi0/spool/jobconf/job%d.conf";
constexpr int32_t kArchive = 7;  // the archive queue of the fixture

// 40 kills, or as many as fit in 60 seconds (sanitizer builds on a small
// machine); DYX_KILLS asks for an exact number, however long it takes.
int Kills() {
  const char *n = std::getenv("DYX_KILLS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 40;
}
bool TimeBound() { return std::getenv("DYX_KILLS") == nullptr; }

// A job's data says whose it is: every sub-file and its side file begin with
// the job's generation (unique over the whole run), which is also its name.
std::string Generation(uint64_t g) { return "g" + std::to_string(g); }

void WriteFile(const char *path, const std::string &bytes) {
  const S_FileHandle f = S_FileOpen(path, S_FILE_CREATE);
  if (f == 0) return;
  S_FileWrite(f, bytes.data(), static_cast<int32_t>(bytes.size()));
  S_FileClose(f);
}

class Load {
 public:
  explicit Load(uint32_t seed) : random_(seed), generation_(uint64_t{seed} << 24) {}

  [[noreturn]] void Run() {
    for (;;) Step();
  }

 private:
  void Step() {
    switch (random_() % 10) {
      case 0: case 1: case 2: Spool(); break;
      case 3: Move(); break;
      case 4: case 5: Rip(); break;
      case 6: Finish(); break;
      case 7: Destroy(AnyQueued()); break;
      case 8: Reuse(); break;
      default: Spool(); break;
    }
  }

  int32_t NormalQueue() { return 1 + static_cast<int32_t>(random_() % 2); }
  // A queue whose jobs are taken, moved and destroyed: a normal one, or the
  // archive queue (whose jobs the start keeps even without their data).
  int32_t WorkQueue() { return random_() % 3 == 0 ? kArchive : NormalQueue(); }

  // Create, name, write and submit 1 to 3 sub-files and a side file, then
  // (mostly) queue; some jobs are left arriving.
  int32_t Spool() {
    const int32_t q = NormalQueue();
    const int32_t job = DYXCreateJob(q, 3);
    if (job < 0) {
      Destroy(AnyQueued());
      return -1;
    }
    next_ = job + 1;
    const std::string g = Generation(++generation_);
    DYXSetJobDescriptor(job, g.c_str());
    const int files = 1 + static_cast<int>(random_() % 3);
    for (int i = 0; i < files; ++i) {
      char path[DYX_PATH_MAX];
      DYXGetTempPath(job, i, path);
      WriteFile(path, g + " " + std::to_string(i) + " " + std::to_string(files) + "\n" +
                          std::string(random_() % 3000, 'x'));
      DYXSubmitSubFile(path, job, i);
    }
    char side[DYX_PATH_MAX];
    std::snprintf(side, sizeof side, kSideFile, job);
    WriteFile(side, g + "\n");
    if (random_() % 8 != 0) DYXAppendJob(job, q, 0);
    return job;
  }

  int32_t AnyQueued() {
    const int32_t q = WorkQueue();
    int32_t job = DYXGetHead(q);
    for (uint32_t n = random_() % 8; n > 0 && job != -1 && DYXGetNextJob(job) != -1; --n)
      job = DYXGetNextJob(job);
    return job;
  }

  void Move() {
    const int32_t job = AnyQueued();
    if (job == -1) return;
    if (random_() % 2) DYXInsertJob(job, NormalQueue(), static_cast<int32_t>(random_() % 4));
    else DYXAppendJob(job, random_() % 4 == 0 ? 4 : WorkQueue(), 0);
  }

  void Rip() {
    const int32_t job = DYXGetHead(WorkQueue());
    if (job != -1 && DYXRemoveJob(job) == 0) taken_.push_back(job);
  }

  // A taken job is printed (to the printed queue), destroyed or requeued.
  void Finish() {
    if (taken_.empty()) return;
    const size_t at = random_() % taken_.size();
    const int32_t job = taken_[at];
    taken_.erase(taken_.begin() + static_cast<long>(at));
    switch (random_() % 3) {
      case 0: DYXAppendJob(job, 4, 0); break;
      case 1: DYXDestroyJob(job); break;
      default: DYXAppendJob(job, WorkQueue(), 0); break;
    }
  }

  void Destroy(int32_t job) {
    if (job != -1) DYXDestroyJob(job);
  }

  // A destruction followed at once by a creation that takes the same number:
  // the job where the search for a free number goes on (numbers go out in
  // rotation from where the last creation stopped, from 0 in a new process).
  void Reuse() {
    DYXJobRecord r;
    if (DYXReadJobRecord(next_, &r) == 0 && r.JobState != DYX_STATE_UNUSED) DYXDestroyJob(next_);
    Spool();
  }

  std::mt19937 random_;
  uint64_t generation_;
  int32_t next_ = 0;  // where the next creation looks first
  std::vector<int32_t> taken_;
};

// The four properties, as faults one a line.
std::string CheckSpool(const std::string &root) {
  std::ostringstream faults;
  faults << dyxtest::ListFaults();
  auto host = [&](const std::string &path) { return dyxtest::HostPath(root, path); };
  std::map<int32_t, std::string> inUse;  // job -> generation
  DYXJobRecord r;
  for (int32_t job = 0; job < 10000 && DYXReadJobRecord(job, &r) == 0; ++job) {
    if (r.JobState == DYX_STATE_UNUSED) continue;
    if (r.JobState != DYX_STATE_QUEUED)
      faults << "job " << job << " is in state " << r.JobState << " after the start\n";
    inUse[job] = std::string(r.JobDescriptor, strnlen(r.JobDescriptor, sizeof r.JobDescriptor));
  }
  std::error_code ec;
  for (const auto &group : fs::directory_iterator(host("/scsi0/spool/lpq"), ec)) {
    for (const auto &entry : fs::directory_iterator(group.path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 9 && name.substr(5) == ".DEL") {
        faults << "destruction mark " << name << " left after the start\n";
        continue;
      }
      const int32_t job = std::atoi(name.substr(0, name.size() == 5 ? 5 : 4).c_str());
      if (!inUse.count(job)) {
        faults << "file " << name << " of job " << job << ", which is not in use\n";
        continue;
      }
      if (name.size() == 5) continue;  // the history file
      const std::string bytes = dyxtest::ReadHostFile(entry.path().string());
      std::istringstream head(bytes);
      std::string g;
      head >> g;
      if (g != inUse[job])
        faults << "job " << job << " (" << inUse[job] << ") has the file " << name << " of " << g
               << "\n";
    }
  }
  for (const auto &[job, g] : inUse) {
    char side[64];
    std::snprintf(side, sizeof side, kSideFile, job);
    const std::string bytes = dyxtest::ReadHostFile(host(side));
    if (!bytes.empty() && bytes != g + "\n")
      faults << "job " << job << " (" << g << ") has the side file of " << bytes;
    // Queued with every sub-file it had when it was queued.
    DYXReadJobRecord(job, &r);
    for (int32_t i = 0; i < r.FileCount; ++i) {
      char name[DYX_PATH_MAX];
      DYXGetSubFileName(job, i, name);
      const std::string bytes0 = dyxtest::ReadHostFile(host(name));
      std::istringstream words(bytes0);
      std::string gen;
      int index = -1, files = -1;
      words >> gen >> index >> files;
      if (gen != g || index != i || files != r.FileCount)
        faults << "job " << job << " (" << g << ", " << r.FileCount << " sub-files): sub-file " << i
               << " is missing or not its own\n";
    }
  }
  for (const auto &entry : fs::directory_iterator(host("/scsi0/spool/jobconf"), ec)) {
    const std::string name = entry.path().filename().string();
    int job = -1;
    if (std::sscanf(name.c_str(), "job%d.conf", &job) == 1 && !inUse.count(job))
      faults << "side file " << name << " of a job not in use\n";
  }
  return faults.str();
}

class CoreKill : public dyxtest::QueuesTest {};

TEST_F(CoreKill, RandomKillsOfAMixedLoadLoseAndMixNothing) {
  std::mt19937 random(std::random_device{}());
  const uint32_t seed = random();
  SCOPED_TRACE("seed " + std::to_string(seed));
  random.seed(seed);
  int kills = Kills();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int n = 0; n <= kills; ++n) {
    // Out of time: this start is the last one, checked and not killed.
    if (TimeBound() && n < kills && n >= 10 && std::chrono::steady_clock::now() > deadline)
      kills = n;
    const uint32_t childSeed = random();
    const int tickMicros = 100 + static_cast<int>(random() % 2000);
    dyxtest::Child child = dyxtest::StartChild([&](int report) {
      S_SetTickMicros(tickMicros);  // a flush every 10 to 210 ms
      const int32_t rc = DYXInitialize();
      dyxtest::SendReport(report, rc != 0 ? "start-up failed: " + std::to_string(rc)
                                          : CheckSpool(root_));
      if (n == kills) return;
      Load(childSeed).Run();
    });
    ASSERT_GT(child.pid, 0);
    const std::optional<std::string> faults = dyxtest::ReadReport(child, 60000);
    if (!faults || !faults->empty()) {
      dyxtest::EndChild(child);
      FAIL() << "after kill " << n << " of " << kills << ": "
             << (faults ? *faults : std::string("no report from the start"));
    }
    if (n == kills) {
      dyxtest::EndChild(child);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 250));
    dyxtest::EndChild(child);
  }
}

}  // namespace
