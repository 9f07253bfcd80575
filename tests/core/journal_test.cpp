// The record store's journal under a power cut at every step of its flushes,
// and under a stop of the process.
// A fault-injecting file layer (the runtime's test hook) counts every write
// and every forced write to the disk of the record file and of the journal,
// and at the chosen step ends the process as a cut would leave the disk: the
// writes not yet forced to the disk all lost, or all kept, or the write of
// that step torn in half (with the other unforced writes kept or lost). The
// next start (after the cut, in another boot of the machine) must find every
// flush whole or not at all, never a torn record, and every flush that was on
// the disk when the cut came. A stop of the process alone loses nothing that
// was written: a start in the same boot keeps the record file as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/record_journal.h"
#include "core/record_store.h"
#include "platform/runtime_internal.h"
#include "record_helpers.h"

namespace fs = std::filesystem;

namespace {

using dyx::rt::FileStep;
using dyxtest::ReadHostFile;
using dyxtest::RecordInFile;

// What a cut leaves of the writes that were not yet forced to the disk.
enum class Loss { LoseUnsynced, KeepAll, TearKeepRest, TearLoseRest };
const char *Name(Loss l) {
  switch (l) {
    case Loss::LoseUnsynced:
      return "lose-unsynced";
    case Loss::KeepAll:
      return "keep-all";
    case Loss::TearKeepRest:
      return "tear-keep-rest";
    case Loss::TearLoseRest:
      return "tear-lose-rest";
  }
  return "";
}
bool KeepsUnsynced(Loss l) {
  return l == Loss::KeepAll || l == Loss::TearKeepRest;
}
bool Tears(Loss l) {
  return l == Loss::TearKeepRest || l == Loss::TearLoseRest;
}

// The fault-injecting layer. Steps on the record file and its journal are
// counted and logged ('r' / 'R': a write / a sync of the record file, 'j' /
// 'J' of the journal); at step `cutAt` the process ends as `loss` says.
class PowerCut {
 public:
  // `fail`: the file ('j' or 'r') whose writes fail, as on a full disk.
  PowerCut(std::string recordFile, int cutAt, Loss loss, char fail = 0)
      : record_(fs::weakly_canonical(recordFile).string()),
        journal_(fs::weakly_canonical(dyx::RecordJournal::PathFor(recordFile)).string()),
        cutAt_(cutAt),
        loss_(loss),
        fail_(fail) {
    dyx::rt::SetFileStepHook(&PowerCut::Hook, this);
  }
  ~PowerCut() { dyx::rt::SetFileStepHook(nullptr, nullptr); }
  const std::string &Log() const { return log_; }
  // Ends the process now, as a cut would.
  [[noreturn]] void Cut(const FileStep *step = nullptr) {
    const bool tear = step != nullptr && step->kind == FileStep::Write && Tears(loss_);
    if (!KeepsUnsynced(loss_)) {
      for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) {
        if (pwrite(u->fd, u->old.data(), u->old.size(), u->at) < 0) _exit(3);
        if (ftruncate(u->fd, u->oldSize) != 0) _exit(3);
      }
    }
    if (tear) {
      const std::string bytes = Bytes(*step);
      if (pwrite(step->fd, bytes.data(), bytes.size() / 2, step->offset) < 0) _exit(3);
    }
    _exit(42);
  }

 private:
  struct Undo {
    int fd;
    off_t at;
    std::string old;
    off_t oldSize;
  };

  static std::string Bytes(const FileStep &s) {
    std::string bytes;
    for (int i = 0; i < s.count; ++i)
      bytes.append(static_cast<const char *>(s.pieces[i].data), s.pieces[i].length);
    return bytes;
  }

  // 'r' record file, 'j' journal, 0 neither.
  char FileOf(int fd) const {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
    if (n <= 0) return 0;
    const std::string path(link, static_cast<size_t>(n));
    return path == record_ ? 'r' : path == journal_ ? 'j' : 0;
  }

  static bool Hook(void *ctx, const FileStep &step) {
    auto &self = *static_cast<PowerCut *>(ctx);
    const char file = self.FileOf(step.fd);
    if (file == 0) return true;
    if (file == self.fail_ && step.kind == FileStep::Write) return false;
    if (self.steps_++ == self.cutAt_) self.Cut(&step);
    if (step.kind == FileStep::Write) {
      self.log_ += file;
      struct stat st;
      if (fstat(step.fd, &st) != 0) _exit(3);
      std::string old(Bytes(step).size(), '\0');
      const ssize_t got = pread(step.fd, old.data(), old.size(), step.offset);
      old.resize(got > 0 ? static_cast<size_t>(got) : 0);
      self.undo_.push_back({step.fd, step.offset, old, st.st_size});
    } else {
      self.log_ += static_cast<char>(file - 'a' + 'A');
      // Forced to the disk: nothing written to this file before can be lost.
      std::vector<Undo> kept;
      for (Undo &u : self.undo_)
        if (self.FileOf(u.fd) != file) kept.push_back(std::move(u));
      self.undo_ = std::move(kept);
    }
    return true;
  }

  std::string record_, journal_;
  int cutAt_;
  Loss loss_;
  char fail_;
  int steps_ = 0;
  std::string log_;
  std::vector<Undo> undo_;
};

// Version v of job j's record: every version differs in many bytes.
DYXJobRecord Version(int32_t job, int32_t v) {
  DYXJobRecord r = dyxtest::MakeRecord(job, DYX_STATE_PREPROC, 9);  // left alone by the start-up
  r.JobScript = v;
  std::snprintf(r.JobDescriptor, sizeof r.JobDescriptor, "job %d version %d", job, v);
  std::memset(r.Cust1, 'a' + v, sizeof r.Cust1 - 1);
  r.LocalJobNumber = job;
  return r;
}

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> jobs;
  for (int32_t j = from; j <= to; ++j) jobs.push_back(j);
  return jobs;
}

// The jobs of each flush of the scenario, in the order they reach the disk.
// Batch 1: a run, single jobs and a far run, flushed because all 20 entries
// are dirty when job 40 comes; batch 2: jobs 40..59, flushed the same way
// when job 0 comes again; batch 3: jobs 0..19 by a flush of the store, which
// also forces the record file to the disk and starts a new generation of the
// journal; batch 4: jobs 40..59 again, the same size as batch 1, so that
// batch 2 lies right after it in the journal with the old generation's salt
// (were it taken, jobs 40..59 would go back to version 2).
struct Batch {
  std::vector<int32_t> jobs;
  int32_t version;
};
const std::vector<Batch> &Scenario() {
  static const std::vector<Batch> batches = [] {
    std::vector<int32_t> first = Range(0, 9);
    for (int32_t j : {20, 22, 24, 26, 28}) first.push_back(j);
    for (int32_t j : Range(3000, 3004)) first.push_back(j);
    return std::vector<Batch>{
        {first, 2}, {Range(40, 59), 2}, {Range(0, 19), 3}, {Range(40, 59), 4}};
  }();
  return batches;
}

std::vector<int32_t> AllJobs() {
  std::vector<int32_t> jobs = Range(0, 59);
  for (int32_t j : Range(3000, 3004)) jobs.push_back(j);
  return jobs;
}

class CoreJournal : public dyxtest::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Every job at version 1, on the disk, the journal voided.
    const std::string seeded = dyxtest::InChild([] {
      if (DYXInitialize() != 0) return std::string("start-up failed");
      for (int32_t job : AllJobs()) {
        DYXJobRecord r = Version(job, 1);
        if (DYXWriteJobRecord(job, &r) != 0) return std::string("write failed");
      }
      Local_DYXCloseRecFile();
      return std::string("ok");
    });
    ASSERT_EQ(seeded, "ok");
    seededRecords_ = ReadHostFile(RecordFile());
    seededJournal_ = ReadHostFile(dyx::RecordJournal::PathFor(RecordFile()));
  }

  // Back to the files as the seeding left them, so that every run of the
  // scenario makes the same steps.
  void Reseed() {
    dyxtest::WriteHostFile(RecordFile(), seededRecords_);
    dyxtest::WriteHostFile(dyx::RecordJournal::PathFor(RecordFile()), seededJournal_);
  }

  // Runs the scenario in a child with the cut at `cutAt` (-1: none); the
  // child's step log, or what became of it.
  std::string RunScenario(int cutAt, Loss loss) {
    Reseed();
    const std::string file = RecordFile();
    dyxtest::Child child = dyxtest::StartChild([&](int report) {
      S_SetTickMicros(1000000);  // the flush task stays out of the way
      if (DYXInitialize() != 0) _exit(4);
      PowerCut cut(file, cutAt, loss);
      auto write = [](int32_t job, int32_t v) {
        DYXJobRecord r = Version(job, v);
        if (DYXWriteJobRecord(job, &r) != 0) _exit(5);
      };
      const auto &b = Scenario();
      for (int32_t job : b[0].jobs) write(job, 2);
      for (int32_t job : b[1].jobs) write(job, 2);  // job 40 finds all 20 dirty
      for (int32_t job : b[2].jobs) write(job, 3);  // and so does job 0
      dyx::RecordStore::Instance().Flush();
      for (int32_t job : b[3].jobs) write(job, 4);
      dyx::RecordStore::Instance().Flush();
      Local_DYXCloseRecFile();
      dyxtest::SendReport(report, cut.Log());
    });
    std::optional<std::string> log = dyxtest::ReadReport(child, 60000);
    const int status = dyxtest::EndChild(child, false);
    if (log) return *log;
    return WIFEXITED(status) && WEXITSTATUS(status) == 42 ? "cut" : "failed";
  }

  // Starts the library in a child and reports each job's version; after a
  // power cut, the machine has booted since.
  std::string VersionsAfterStart(bool afterPowerCut = true) {
    return dyxtest::InChild([afterPowerCut] {
      if (afterPowerCut) {
        dyx::rt::BootIdentity other = dyx::rt::BootId();
        other.bytes[0] ^= 0xFF;
        other.known = true;
        dyx::rt::UseBootIdForTests(other);
      }
      if (DYXInitialize() != 0) return std::string("start-up failed");
      std::ostringstream out;
      for (int32_t job : AllJobs()) {
        DYXJobRecord r;
        out << (DYXReadJobRecord(job, &r) == 0 ? r.JobScript : -1) << ' ';
      }
      return out.str();
    });
  }

  static std::string Expected(int durableBatches) {
    std::vector<int32_t> version(3005, 1);
    for (int b = 0; b < durableBatches; ++b)
      for (int32_t job : Scenario()[b].jobs) version[job] = Scenario()[b].version;
    std::ostringstream out;
    for (int32_t job : AllJobs()) out << version[job] << ' ';
    return out.str();
  }

  // Every record in the file is byte for byte the version the start gave.
  void ExpectWholeRecords(const std::string &versions,
                          const std::function<DYXJobRecord(int32_t, int32_t)> &make = Version) {
    const std::string bytes = ReadHostFile(RecordFile());
    std::istringstream in(versions);
    for (int32_t job : AllJobs()) {
      int32_t v = 0;
      in >> v;
      DYXJobRecord inFile;
      ASSERT_TRUE(RecordInFile(bytes, job, inFile)) << job;
      const DYXJobRecord want = make(job, v);
      EXPECT_TRUE(dyx::SameBytes(inFile, want)) << "job " << job << " is torn or mixed";
    }
  }

  std::string seededRecords_, seededJournal_;
};

TEST_F(CoreJournal, ScenarioWithoutACutReachesTheDiskWhole) {
  const std::string log = RunScenario(-1, Loss::KeepAll);
  // Four batches: each to the journal and its sync before any record is
  // written in place; the record file forced at each flush of the store;
  // the journal voided at the close.
  EXPECT_EQ(std::count(log.begin(), log.end(), 'J'), 5) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), 'R'), 2) << log;
  for (size_t at = log.find('r'); at != std::string::npos; at = log.find('r', at + 1))
    EXPECT_NE(log.rfind('J', at), std::string::npos)
        << "a record written in place before the journal";
  const std::string versions = VersionsAfterStart();
  EXPECT_EQ(versions, Expected(4));
  ExpectWholeRecords(versions);
}

// One case per loss, each its own process (there are many starts).
class CoreJournalCut : public CoreJournal, public ::testing::WithParamInterface<Loss> {};

TEST_P(CoreJournalCut, CutAtEveryStepOfEveryFlushLeavesWholeFlushes) {
  const Loss loss = GetParam();
  const std::string log = RunScenario(-1, Loss::KeepAll);
  ASSERT_GT(log.size(), 10u) << log;
  // Batch k is on the disk once its journal sync (the k-th 'J') is done.
  std::vector<int> syncs;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i] == 'J') syncs.push_back(static_cast<int>(i));
  ASSERT_GE(syncs.size(), Scenario().size());

  for (int cutAt = 0; cutAt < static_cast<int>(log.size()); ++cutAt) {
    const bool write = log[cutAt] == 'j' || log[cutAt] == 'r';
    if (Tears(loss) && !write) continue;  // a sync has nothing to tear: as without the tear
    SCOPED_TRACE(::testing::Message() << "cut at step " << cutAt << " ('" << log[cutAt] << "' of "
                                      << log << "), " << Name(loss));
    ASSERT_EQ(RunScenario(cutAt, loss), "cut");
    int durable = 0;
    while (durable < static_cast<int>(Scenario().size()) &&
           (cutAt > syncs[durable] || (cutAt == syncs[durable] && KeepsUnsynced(loss))))
      ++durable;
    const std::string versions = VersionsAfterStart();
    ASSERT_EQ(versions, Expected(durable));
    ExpectWholeRecords(versions);
    // The start applied the journal once: a second start finds the same.
    if (loss == Loss::LoseUnsynced) {
      ASSERT_EQ(VersionsAfterStart(), versions);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Losses, CoreJournalCut,
                         ::testing::Values(Loss::LoseUnsynced, Loss::KeepAll, Loss::TearKeepRest,
                                           Loss::TearLoseRest),
                         [](const auto &info) {
                           std::string name = Name(info.param);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// A journal that cannot be written: each flush forces the record file to the
// disk itself, so a flush is on the disk when it returns, as without one.
TEST_F(CoreJournal, FlushWithoutAJournalForcesTheRecordFile) {
  for (bool failJournal : {false, true}) {
    SCOPED_TRACE(failJournal ? "journal failing" : "journal working");
    Reseed();
    const std::string file = RecordFile();
    dyxtest::Child child = dyxtest::StartChild([&](int) {
      S_SetTickMicros(1000000);
      if (DYXInitialize() != 0) _exit(4);
      PowerCut cut(file, INT_MAX, Loss::LoseUnsynced, failJournal ? 'j' : 0);
      for (int32_t job : Range(0, 4)) {
        DYXJobRecord r = Version(job, 7);
        if (DYXWriteJobRecord(job, &r) != 0) _exit(5);
      }
      for (int32_t job : Range(5, 25)) {  // all 20 dirty when job 25 comes
        DYXJobRecord r = Version(job, 7);
        if (DYXWriteJobRecord(job, &r) != 0) _exit(5);
      }
      cut.Cut();  // right after the flush that job 25 brought about
    });
    dyxtest::EndChild(child, false);
    const std::string versions = VersionsAfterStart();
    std::istringstream in(versions);
    for (int32_t job : AllJobs()) {
      int32_t v = 0;
      in >> v;
      EXPECT_EQ(v, job < 20 ? 7 : 1) << "job " << job << " of " << versions;
    }
    ExpectWholeRecords(versions);
  }
}

// A stop of the process (a kill, not a power cut) while a flush is being
// written: the record file holds everything written in place, so a start in
// the same boot leaves it exactly as the stop did, that flush included as far
// as it got; a start after a power cut applies the journal.
TEST_F(CoreJournal, StopOfTheProcessLeavesTheRecordFileAsItIs) {
  const std::string log = RunScenario(-1, Loss::KeepAll);
  const size_t inPlace = log.find('r', log.find('J'));  // batch 1, in the middle of it
  ASSERT_NE(inPlace, std::string::npos) << log;
  for (int cutAt : {static_cast<int>(log.find('J')), static_cast<int>(inPlace) + 1}) {
    SCOPED_TRACE(::testing::Message() << "stopped at step " << cutAt << " of " << log);
    ASSERT_EQ(RunScenario(cutAt, Loss::KeepAll), "cut");
    const std::string before = ReadHostFile(RecordFile());
    const std::string versions = VersionsAfterStart(false);
    std::istringstream in(versions);
    for (int32_t job : AllJobs()) {
      int32_t v = 0;
      in >> v;
      DYXJobRecord inFile;
      ASSERT_TRUE(RecordInFile(before, job, inFile));
      EXPECT_EQ(v, inFile.JobScript) << "job " << job << ": the start changed the record file";
    }
    EXPECT_EQ(ReadHostFile(RecordFile()), before);
    EXPECT_EQ(VersionsAfterStart(), versions) << "nothing of the journal is left to apply";
  }
}

// Records that could not be written in place (the record file's writes
// fail) are in the journal, marked so: even a start in the same boot applies
// them.
TEST_F(CoreJournal, FlushThatCouldNotBeWrittenInPlaceIsAppliedByTheNextStart) {
  const std::string file = RecordFile();
  dyxtest::Child child = dyxtest::StartChild([&](int) {
    S_SetTickMicros(1000000);
    if (DYXInitialize() != 0) _exit(4);
    PowerCut cut(file, INT_MAX, Loss::KeepAll, 'r');
    for (int32_t job : Range(0, 20)) {
      DYXJobRecord r = Version(job, 6);
      if (DYXWriteJobRecord(job, &r) != 0) _exit(5);
    }
    cut.Cut();
  });
  dyxtest::EndChild(child, false);
  DYXJobRecord inFile;
  ASSERT_TRUE(RecordInFile(ReadHostFile(file), 0, inFile));
  ASSERT_EQ(inFile.JobScript, 1) << "the write in place failed";
  const std::string versions = VersionsAfterStart(false);
  std::istringstream in(versions);
  for (int32_t job : Range(0, 19)) {
    int32_t v = 0;
    in >> v;
    EXPECT_EQ(v, 6) << "job " << job;
  }
  ExpectWholeRecords(versions);
}

// Flushes enough to end a generation (the journal full): the journal grows
// to what one generation holds and no further, and the last versions come
// back after a power cut.
TEST_F(CoreJournal, JournalGrowsToOneGenerationAndNoFurther) {
  const std::string file = RecordFile();
  const std::string journal = dyx::RecordJournal::PathFor(file);
  // Texts of random letters: batches that compress little, as full texts
  // would. Writes go on until the journal has reached one generation's size,
  // then on into the next generation.
  auto noisy = [](int32_t job, int32_t v) {
    DYXJobRecord r = Version(job, v);
    uint32_t seed = static_cast<uint32_t>(job * 7919 + v);
    for (auto *text : {r.secureName, r.Cust2, r.JobTicket, r.JobError, r.archivePath,
                       r.AuthorizedUser, r.SubmittedBy})
      for (int i = 0; i < 120; ++i)
        text[i] = static_cast<char>('a' + (seed = seed * 1103515245u + 12345u) % 26);
    return r;
  };
  const std::string done = dyxtest::InChild([&] {
    S_SetTickMicros(1000000);
    if (DYXInitialize() != 0) return std::string("start-up failed");
    const std::vector<int32_t> jobs = AllJobs();
    int32_t stopAt = 400000;  // a bound: a journal that never fills fails below
    int32_t i = 0;
    for (; i < stopAt; ++i) {
      const int32_t job = jobs[static_cast<size_t>(i) % jobs.size()];
      DYXJobRecord r = noisy(job, 10 + i / static_cast<int32_t>(jobs.size()));
      if (DYXWriteJobRecord(job, &r) != 0) return std::string("write failed");
      if (stopAt == 400000 && i % 500 == 0 && fs::exists(journal) &&
          static_cast<int64_t>(fs::file_size(journal)) >= dyx::RecordJournal::kLimit)
        stopAt = i + 4000;
    }
    return std::to_string(i);  // ends without a close: what is on the disk counts
  });
  const int32_t writes = std::atoi(done.c_str());
  ASSERT_GT(writes, 0) << done;
  ASSERT_LT(writes, 400000) << "the journal never reached one generation's size";
  const int64_t batch = 48 + 20 * (8 + static_cast<int64_t>(sizeof(DYXJobRecord)));
  const auto size = static_cast<int64_t>(fs::file_size(journal));
  EXPECT_GE(size, dyx::RecordJournal::kLimit) << "the journal grew";
  EXPECT_LE(size, dyx::RecordJournal::kLimit + batch) << "zeros past one generation";
  // Every job's last version was flushed by a full cache but the last 20.
  const std::string versions = VersionsAfterStart();
  std::istringstream in(versions);
  const int32_t rounds = writes / static_cast<int32_t>(AllJobs().size());
  for (int32_t job : AllJobs()) {
    int32_t v = 0;
    in >> v;
    EXPECT_GE(v, 10 + rounds - 1) << "job " << job;
  }
  ExpectWholeRecords(versions, noisy);
}

// A batch is kept compressed when that makes it shorter, and as it is
// otherwise; one generation may hold both, and a start applies them alike.
// A batch whose compressed bytes or length are damaged ends the generation
// there, as a torn one does.
TEST_F(CoreJournal, PlainAndCompressedBatchesAreAppliedAlike) {
  const std::string controllerPath = "/scsi0/spool/dyxrec.dat";
  const std::string host = dyx::RecordJournal::PathFor(RecordFile());
  uint32_t seed = 99;
  auto randomRecord = [&seed](int32_t job) {
    DYXJobRecord r;
    auto *bytes = reinterpret_cast<unsigned char *>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
      bytes[i] = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
    r.LocalJobNumber = job;
    return r;
  };
  std::vector<std::pair<int32_t, DYXJobRecord>> written;
  std::vector<size_t> ends;  // where each batch ends in the journal
  {
    dyx::RecordJournal journal;
    ASSERT_TRUE(journal.Open(controllerPath));
    const bool randomBytes[] = {true, false, true, false};
    for (int b = 0; b < 4; ++b) {
      std::vector<DYXJobRecord> records;
      std::vector<dyx::RecordJournal::Entry> entries;
      for (int32_t i = 0; i < 20; ++i) {
        const int32_t job = b * 100 + i;
        records.push_back(randomBytes[b] ? randomRecord(job) : Version(job, b));
      }
      for (int32_t i = 0; i < 20; ++i) {
        entries.push_back({b * 100 + i, reinterpret_cast<const dyx::JobRecord *>(&records[i])});
        written.emplace_back(b * 100 + i, records[i]);
      }
      // Marked as not written in place, so that a start in this boot applies it.
      ASSERT_TRUE(journal.Commit(entries.data(), 20, true));
      ends.push_back(static_cast<size_t>(journal.Size()));
    }
  }
  const size_t plain = 48 + 20 * (8 + sizeof(DYXJobRecord));
  EXPECT_EQ(ends[0], plain) << "random bytes do not compress: kept as they are";
  EXPECT_LT(ends[1] - ends[0], plain / 10) << "records of mostly zeros compress";
  auto readAll = [&] {
    std::vector<std::pair<int32_t, DYXJobRecord>> applied;
    const int32_t batches =
        dyx::RecordJournal::Read(controllerPath, [&](int32_t job, const dyx::JobRecord &r) {
          DYXJobRecord copy;
          std::memcpy(&copy, &r, sizeof copy);
          applied.emplace_back(job, copy);
        });
    return std::make_pair(batches, applied);
  };
  const auto [batches, applied] = readAll();
  EXPECT_EQ(batches, 4);
  ASSERT_EQ(applied.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(applied[i].first, written[i].first) << i;
    EXPECT_TRUE(dyx::SameBytes(applied[i].second, written[i].second)) << i;
  }
  const std::string pristine = ReadHostFile(host);
  // A byte of the second batch's compressed entries, then its length word.
  for (const size_t damaged : {ends[0] + 48 + 8 + 40, ends[0] + 48}) {
    std::string bytes = pristine;
    bytes[damaged] = static_cast<char>(bytes[damaged] ^ 0x5A);
    dyxtest::WriteHostFile(host, bytes);
    const auto [n, some] = readAll();
    EXPECT_EQ(n, 1) << "at byte " << damaged;
    EXPECT_EQ(some.size(), 20u);
  }
}

// The journal belongs to its record file: beside a record file that is gone,
// it is dropped, not applied to the new, empty one.
TEST_F(CoreJournal, JournalOfARecordFileThatIsGoneIsDropped) {
  const std::string file = RecordFile();
  dyxtest::Child child = dyxtest::StartChild([&](int) {
    S_SetTickMicros(1000000);
    if (DYXInitialize() != 0) _exit(4);
    PowerCut cut(file, INT_MAX, Loss::KeepAll);
    for (int32_t job : Range(0, 20)) {
      DYXJobRecord r = Version(job, 5);
      if (DYXWriteJobRecord(job, &r) != 0) _exit(5);
    }
    cut.Cut();
  });
  dyxtest::EndChild(child, false);
  ASSERT_GT(fs::file_size(dyx::RecordJournal::PathFor(file)), 0u)
      << "the flush went to the journal";
  fs::remove(file);
  EXPECT_EQ(VersionsAfterStart().substr(0, 6), "-1 -1 ") << "no record came back";
  EXPECT_EQ(ReadHostFile(file).size(), 0u);
}

}  // namespace
