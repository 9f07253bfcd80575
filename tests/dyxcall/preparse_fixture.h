// A root with one job record for the pre-parser to fill, files on the
// controller disk to parse and the job's pre-parse dictionary to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf_builder.h"
#include "record_helpers.h"

namespace dyxtest {

class PreparseTest : public RootTest {
 protected:
  static constexpr int32_t kJob = 7;

  Entries SystemEntries() const override {
    Entries e = RootTest::SystemEntries();
    e.push_back({"FEATURE34", "1"});
    for (const auto &x : extra_) e.push_back(x);
    return e;
  }

  void SetUp() override {
    RootTest::SetUp();
    S_SetTickMicros(1000000);  // keep the flush task out of the way
    DYXJobRecord r = MakeRecord(kJob, DYX_STATE_INCOMING, 1);
    std::strcpy(r.UserDescriptor, "Unknown");
    std::strcpy(r.JobDescriptor, "Unknown");
    std::strcpy(r.secureName, "Unknown");
    r.numPages = -1;
    r.cronId = -1;
    ASSERT_EQ(DYXWriteJobRecord(kJob, &r), 0);
  }

  static DYXJobRecord Job() {
    DYXJobRecord r;
    EXPECT_EQ(DYXReadJobRecord(kJob, &r), 0);
    return r;
  }

  // Writes `bytes` to a controller path and parses it as the job's data.
  int32_t ParseBytes(const std::string &bytes, int32_t language,
                     const std::string &path = "/scsi0/spool/data.prn") const {
    WriteHostFile(Host(path), bytes);
    return ParseFile(path, language);
  }
  int32_t ParseFile(const std::string &path, int32_t language) const {
    const S_FileHandle f = S_FileOpen(path.c_str(), S_FILE_READ);
    EXPECT_NE(f, 0) << path;
    const int32_t rc = DYXParsePDLFile(f, kJob, language);
    S_FileClose(f);
    return rc;
  }

  std::string PreparsePath() const {
    return Host("/scsi0/spool/jobconf/job" + std::to_string(kJob) + ".preparse.conf");
  }
  // The job's pre-parse dictionary as its file holds it; nothing when there is no file.
  std::optional<std::map<std::string, std::string>> Preparse() const {
    const std::string controller =
        "/scsi0/spool/jobconf/job" + std::to_string(kJob) + ".preparse.conf";
    if (S_FileExists(controller.c_str()) != 0) return std::nullopt;
    EXPECT_EQ(dictLoad("test.preparse", controller.c_str()), 0);
    std::map<std::string, std::string> out;
    char key[256];
    for (int32_t i = 0;; ++i) {
      int32_t size = 0;
      if (dictReadIndexEx("test.preparse", i, key, sizeof key, nullptr, &size) == -1) break;
      std::string value(static_cast<size_t>(size), '\0');
      EXPECT_EQ(dictReadIndexEx("test.preparse", i, key, sizeof key, value.data(), &size), 0);
      value.resize(std::strlen(value.c_str()));
      out[key] = value;
    }
    dictDelete("test.preparse");
    return out;
  }
  std::string PreparseValue(const std::string &key) const {
    auto dict = Preparse();
    if (!dict || dict->count(key) == 0) return "(absent)";
    return dict->at(key);
  }

  Entries extra_;
};

}  // namespace dyxtest
