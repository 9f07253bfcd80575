// PPD feature parsing on real print data: Ghostscript's ps2write output with
// the feature blocks of a real PPD's options inserted the way a print
// system's filters insert them (libcups emits them from the PPD's code).
#include <cups/ppd.h>
#include <gtest/gtest.h>

// libcups marks its PPD calls deprecated (in favour of the IPP destination
// calls, which know nothing of a PPD file on its own); they are still what
// emits a PPD's option code, which is what this test needs.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "paper_fixture.h"

namespace dyxtest {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HaveGhostscript() { return std::system("command -v gs >/dev/null 2>&1") == 0; }

class FeatureRealData : public PaperTest {
 protected:
  std::map<std::string, std::string> Found() const {
    return Preparse().value_or(std::map<std::string, std::string>{});
  }
};

TEST_F(FeatureRealData, Ps2writeOutputWithARealPpdsFeatureBlocks) {
  // A PPD whose options carry PostScript code (AnySetup).
  const std::string ppdPath = "/usr/share/ppd/cupsfilters/pxlmono.ppd";
  if (!fs::exists(ppdPath)) GTEST_SKIP() << "no cups-filters PPD at " << ppdPath;
  if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";

  const std::string ps = (fs::path(root_) / "ps2write.ps").string();
  const std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ps2write -sOutputFile='" + ps +
                          "' -c '/Helvetica findfont 24 scalefont setfont 72 700 moveto "
                          "(real data) show showpage' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string bytes = Slurp(ps);
  ASSERT_NE(bytes.find("%!PS"), std::string::npos);

  // The PPD's options, marked to a choice that is not the default where it
  // has one, emitted as a filter emits them into the document's setup.
  ppd_file_t *ppd = ppdOpenFile(ppdPath.c_str());
  ASSERT_NE(ppd, nullptr);
  ppdMarkDefaults(ppd);
  std::map<std::string, std::string> marked;
  ppd_option_t *pageSize = ppdFindOption(ppd, "PageSize");
  ASSERT_NE(pageSize, nullptr);
  const char *a4 = nullptr;
  for (int i = 0; i < pageSize->num_choices; ++i)
    if (std::string(pageSize->choices[i].choice) == "A4") a4 = pageSize->choices[i].choice;
  ASSERT_NE(a4, nullptr) << "the PPD has an A4 page size";
  ppdMarkOption(ppd, "PageSize", "A4");
  char *features = ppdEmitString(ppd, PPD_ORDER_ANY, 0.0f);
  ASSERT_NE(features, nullptr);
  const std::string blocks = features;
  std::free(features);
  for (ppd_option_t *o = ppdFirstOption(ppd); o != nullptr; o = ppdNextOption(ppd))
    if (ppd_choice_t *c = ppdFindMarkedChoice(ppd, o->keyword))
      marked[std::string("*") + o->keyword] = c->choice;
  ppdClose(ppd);
  ASSERT_NE(blocks.find("%%BeginFeature: *PageSize A4"), std::string::npos) << blocks;

  // Into the setup section, or after the header comments where there is none.
  size_t at = bytes.find("%%EndSetup");
  if (at == std::string::npos) {
    at = bytes.find("%%EndComments");
    ASSERT_NE(at, std::string::npos);
    at = bytes.find('\n', at) + 1;
  }
  bytes.insert(at, blocks);
  WriteHostFile(Host("/scsi0/spool/job.ps"), bytes);
  const S_FileHandle f = S_FileOpen("/scsi0/spool/job.ps", S_FILE_READ);
  ASSERT_NE(f, 0);
  EXPECT_EQ(DYXParseBeginFeature(f, kJob), 0);
  S_FileClose(f);

  const auto found = Found();
  EXPECT_EQ(found.count("*PageSize") ? found.at("*PageSize") : "", "A4");
  // Every feature recorded is one of the emitted options with the choice
  // that was marked for it.
  size_t recorded = 0;
  for (const auto &[key, value] : found) {
    if (!marked.count(key)) continue;
    ++recorded;
    EXPECT_EQ(value, marked.at(key)) << key;
  }
  EXPECT_GE(recorded, 1u);
}

}  // namespace
}  // namespace dyxtest
