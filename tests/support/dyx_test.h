// Shared fixture: every test case runs in a process of its own (CTest runs one
// case per process), with its own temporary DYX_ROOT and boot dictionaries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyxtest {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The host file behind a controller path, under the given root.
std::string HostPath(const std::string &root, const std::string &controllerPath);

// Writes a dictionary file in the runtime's boot form (key TAB value LF, escaped).
void WriteDictFile(const std::string &hostPath, const Entries &entries);

// Reads a whole host file; empty when missing.
std::string ReadHostFile(const std::string &hostPath);
void WriteHostFile(const std::string &hostPath, const std::string &bytes);

class RootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The system dictionary written at SetUp; a derived fixture may override it.
  virtual Entries SystemEntries() const;

  // Boot dictionary: must be written before the runtime's first use.
  void BootDict(const std::string &name, const Entries &entries) const;
  std::string Host(const std::string &controllerPath) const { return HostPath(root_, controllerPath); }
  // The host file of the record file named by the default system dictionary.
  std::string RecordFile() const;

  std::string root_;
};

// Records every job event and note delivered by the runtime.
struct Event {
  int32_t eventClass, id, action, value;
  bool operator==(const Event &) const = default;
};
struct Note {
  int32_t event, a, b, c;
  bool operator==(const Note &) const = default;
};
// Listeners cannot be removed, so the log lives as long as the process: use Log().
class EventLog {
 public:
  EventLog();  // registers itself as an event and a note listener
  std::vector<Event> Events() const;
  std::vector<Note> Notes() const;
  void Clear();

 private:
  static void OnEvent(void *ctx, int32_t cls, int32_t id, int32_t action, int32_t value);
  static void OnNote(void *ctx, int32_t event, int32_t a, int32_t b, int32_t c, const void *data,
                     int32_t length, int32_t f, int32_t g);
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<Note> notes_;
};

// The process's event log, registered on first use.
EventLog &Log();

}  // namespace dyxtest
