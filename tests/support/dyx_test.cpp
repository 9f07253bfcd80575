/*
 * Gives each test a temporary root directory with its boot dictionary, and collects what the
 * runtime reports. SetUp() makes the root, points DYX_ROOT at it, then adds the folders and the
 * system dictionary; TearDown() removes it. Log() creates the one EventLog, whose static callbacks
 * append to lists that tests read as copies, under one mutex.
 */
#include "dyx_test.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace dyxtest {

std::string HostPath(const std::string &root, const std::string &controllerPath) {
  return root + controllerPath;
}

// Tab and line feed separate fields and records in the file, so they must not appear raw inside a
// key or value. The backslash is doubled so that a literal backslash followed by "t" stays
// distinct from an escaped tab.
static std::string Escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

void WriteDictFile(const std::string &hostPath, const Entries &entries) {
  fs::create_directories(fs::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  for (const auto &[k, v] : entries) out << Escape(k) << '\t' << Escape(v) << '\n';
}

std::string ReadHostFile(const std::string &hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteHostFile(const std::string &hostPath, const std::string &bytes) {
  fs::create_directories(fs::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void RootTest::SetUp() {
  std::string tmpl = (fs::temp_directory_path() / "dyxtest.XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so tmpl holds the real folder name afterwards.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  root_ = tmpl;
  ASSERT_EQ(setenv("DYX_ROOT", root_.c_str(), 1), 0);
  // The controller disk as the server lays it out: spool and temporary folders exist.
  fs::create_directories(Host("/scsi0/spool"));
  fs::create_directories(Host("/scsi0/tmp"));
  // SystemEntries() is virtual, so a derived fixture changes this dictionary without repeating the
  // set-up.
  BootDict("KW9_SYSTEM", SystemEntries());
}

void RootTest::TearDown() {
  std::error_code ec;
  // The root stays for inspection only if the test failed and DYX_KEEP_ROOT is set, whatever its
  // value.
  if (!HasFailure() || !getenv("DYX_KEEP_ROOT")) fs::remove_all(root_, ec);
}

std::string RootTest::RecordFile() const { return Host("/scsi0/spool/dyxrec.dat"); }

Entries RootTest::SystemEntries() const {
  return {{"DYXREC", "/scsi0/spool/dyxrec.dat"},
          {"DYXQSTAT", "NO"},
          {"DYXPASSWD", "NO"}};
}

void RootTest::BootDict(const std::string &name, const Entries &entries) const {
  WriteDictFile(Host("/scsi0/dev0/dicts/" + name + ".dict"), entries);
}

EventLog::EventLog() {
  S_AddEventListener(&EventLog::OnEvent, this);
  S_AddNoteListener(&EventLog::OnNote, this);
}

EventLog &Log() {
  static EventLog *log = new EventLog();  // never destroyed: listeners outlive the test body
  return *log;
}

// ctx is the pointer given at registration, which leads the static callback back to its log.
void EventLog::OnEvent(void *ctx, int32_t cls, int32_t id, int32_t action, int32_t value) {
  auto *self = static_cast<EventLog *>(ctx);
  std::lock_guard<std::mutex> lock(self->mu_);
  self->events_.push_back({cls, id, action, value});
}

void EventLog::OnNote(void *ctx, int32_t event, int32_t a, int32_t b, int32_t c, const void *,
                      int32_t, int32_t, int32_t) {
  auto *self = static_cast<EventLog *>(ctx);
  std::lock_guard<std::mutex> lock(self->mu_);
  self->notes_.push_back({event, a, b, c});
}

// Returns a copy, so a test can walk it while further events arrive. Events() and Notes() lock
// separately, so two calls may show different moments.
std::vector<Event> EventLog::Events() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}
std::vector<Note> EventLog::Notes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return notes_;
}
void EventLog::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  events_.clear();
  notes_.clear();
}

}  // namespace dyxtest
