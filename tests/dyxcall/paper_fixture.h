// A root whose default device has a PPD at the place the paper size table
// looks for it, and the tools that make real print data at test time.
#pragma once

#include <cstdlib>
#include <string>

#include "preparse_fixture.h"

namespace dyxtest {

inline bool HaveTool(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}
#define REQUIRE_TOOL(tool) \
  if (!::dyxtest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed"

class PaperTest : public PreparseTest {
 protected:
  static constexpr const char *kPpdPath = "/scsi0/dev0/ppd/engine.ppd";

  Entries SystemEntries() const override {
    Entries e = PreparseTest::SystemEntries();
    e.push_back({"DEFAULTDEVICE", "printer"});
    return e;
  }
  void SetUp() override {
    PreparseTest::SetUp();
    dictWrite("KW9_videoDict", "printer", "/scsi0/dev0/ppd");
    dictWrite("printer", "DEFAULTENGINE", "engine");
  }
  void UsePpd(const std::string &text) const { WriteHostFile(Host(kPpdPath), text); }
  // A PPD that libcups accepts, with the given "*PaperDimension" lines.
  static std::string Ppd(const std::string &dimensions) {
    return "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"TEST.PPD\"\n"
           "*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n*ModelName: \"Test\"\n"
           "*NickName: \"Test\"\n*ShortNickName: \"Test\"\n*PSVersion: \"(3010.000) 0\"\n" +
           dimensions;
  }
  // Runs a shell command in the root's spool folder; false when it failed.
  bool Run(const std::string &command) const {
    const std::string full =
        "cd '" + Host("/scsi0/spool") + "' && (" + command + ") >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
  }
  // What a command prints, run in the spool folder.
  std::string Output(const std::string &command) const {
    const std::string full = "cd '" + Host("/scsi0/spool") + "' && (" + command + ") 2>/dev/null";
    std::string out;
    if (FILE *p = popen(full.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
};

}  // namespace dyxtest
