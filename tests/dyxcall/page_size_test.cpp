// Paper size matching over the default device's PPD: file order, tolerance,
// orientation, and a table that is built again until a PPD is there.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "paper_fixture.h"
#include "platform/stand_ins.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace dyxtest {
namespace {

// Checks the lookup of a paper name by width and height against PPD files put in the default
// device's place. Small made-up PPDs cover tolerance, orientation, retries, threads and malformed
// entries. The installed PPDs are then read in three ways, by the PPD functions under test, by a
// regular expression over the text and by libcups, and the results are compared. A null name
// becomes "(none)", so that every expectation can compare text.
std::string Match(double w, double h, double t = 3.0) {
  const char *name = DYXMatchPageSizeToName(w, h, t);
  return name != nullptr ? name : "(none)";
}

// LetterSmall repeats the size of Letter further down, so a lookup that took the last match would
// give the wrong name. Tabloid has a fractional width and no text after a slash.
constexpr const char *kPapers =
    "*PaperDimension Letter/US Letter: \"612 792\"\n"
    "*PaperDimension A4/A4: \"595 842\"\n"
    "*PaperDimension LetterSmall/Letter Small: \"612 792\"\n"
    "*PaperDimension Tabloid: \"792.5 1224\"\n";

class PageSizeTest : public PaperTest {};

TEST_F(PageSizeTest, MatchesWithinToleranceInEitherOrientationFirstEntryWins) {
  UsePpd(Ppd(kPapers));
  // The limit is inclusive and holds for each side: 614.9 is 2.9 from 612 and fits a tolerance of
  // 3, 615.1 is 3.1 away and does not. 842 x 595.5 turned is exactly 0.5 from A4 and still
  // matches.
  struct Case {
    double w, h, t;
    const char *want;
  } cases[] = {
      {612, 792, 3, "Letter"},     {792, 612, 3, "Letter"}, {614.9, 792, 3, "Letter"},
      {615.1, 792, 3, "(none)"},   {595, 842, 0, "A4"},     {842, 595.5, 0.5, "A4"},
      {792.5, 1224, 0, "Tabloid"}, {500, 500, 3, "(none)"}, {0, 0, 3, "(none)"},
  };
  for (const Case &c : cases) EXPECT_EQ(Match(c.w, c.h, c.t), c.want) << c.w << "x" << c.h;
}

TEST_F(PageSizeTest, WithoutPpdEveryCallTriesAgain) {
  EXPECT_EQ(Match(612, 792), "(none)");
  EXPECT_EQ(Match(612, 792), "(none)");
  // If the two misses above had been remembered as an empty table, Letter would not be found now.
  UsePpd(Ppd(kPapers));
  EXPECT_EQ(Match(612, 792), "Letter");
}

TEST_F(PageSizeTest, TasksThatAskTogetherShareOneTable) {
  UsePpd(Ppd(kPapers));
  std::vector<const char *> names(8, nullptr);
  std::vector<std::thread> tasks;
  // Each task writes only its own element and the vector is not resized meanwhile, so no lock is
  // needed.
  for (size_t i = 0; i < names.size(); ++i)
    tasks.emplace_back([&names, i] { names[i] = DYXMatchPageSizeToName(612, 792, 1); });
  for (std::thread &t : tasks) t.join();
  ASSERT_NE(names[0], nullptr);
  for (const char *name : names) EXPECT_EQ(name, names[0]);  // one entry of one table
  EXPECT_STREQ(names[0], "Letter");
}

TEST_F(PageSizeTest, BadPpdsGiveNoTable) {
  // In turn: no PPD header, a header without sizes, a size with an empty value, and an empty file.
  // None of them may leave a table behind that hides the good PPD read afterwards.
  for (const std::string &text : {std::string("not a ppd at all\n"), Ppd(""),
                                 Ppd("*PaperDimension Letter: \"\"\n"), std::string()}) {
    UsePpd(text);
    EXPECT_EQ(Match(612, 792), "(none)") << text;
  }
  // A broken line among good ones is passed over; a size without numbers matches nothing.
  UsePpd(
      Ppd("*PaperDimension Broken \"1 2\"\n*PaperDimension Odd: \"x y\"\n" + std::string(kPapers)));
  EXPECT_EQ(Match(612, 792), "Letter");
  // The broken line has no colon, so its "1 2" must not turn into a size.
  EXPECT_EQ(Match(1, 2), "(none)");
}

TEST_F(PageSizeTest, QuotedValuesOverSeveralLinesAreNotTakenForEntries) {
  UsePpd(
      Ppd("*OpenUI *PageSize: PickOne\n*PageSize Letter: \"<</PageSize [612 792]>>\n"
          "*PaperDimension Fake: \\\"1 1\\\" setpagedevice\"\n*End\n*CloseUI: *PageSize\n" +
          std::string(kPapers)));
  // The quoted PageSize value goes on over a second line that starts with "*PaperDimension Fake";
  // a reader that ignores open quotes would find 1 x 1 there.
  EXPECT_EQ(Match(1, 1), "(none)");
  EXPECT_EQ(Match(612, 792), "Letter");
}

// ---- real PPDs ------------------------------------------------------------------

bool Gzipped(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {0, 0};
  in.read(magic, 2);
  return magic[0] == '\x1f' && magic[1] == '\x8b';
}

// The PPDs installed by cups-filters (plain) and openprinting-ppds (gzip, no
// extension), as libcups opens both.
std::vector<std::string> RealPpds() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const char *dir : {"/usr/share/ppd", "/usr/share/cups/model"}) {
    // With ec a folder that does not exist gives no entries instead of an exception, and an error
    // while walking ends that folder only.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      if (it->path().extension() == ".ppd" || Gzipped(it->path())) out.push_back(it->path());
    }
  }
  // Folder order is unspecified; sorting makes ppds.front() the same file on every run over the
  // same installation.
  std::sort(out.begin(), out.end());
  return out;
}

std::string ReadFile(const std::string &path) {
  if (Gzipped(path)) {
    std::string out;
    if (FILE *p = popen(("gzip -dc '" + path + "'").c_str(), "r")) {
      char buf[65536];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Size {
  std::string name;
  double w, h;
};

// The "*PaperDimension" entries as the PPD text has them, in file order.
std::vector<Size> FromText(const std::string &text) {
  std::vector<Size> out;
  // The name stops at a slash, colon or blank, and the text up to the colon is skipped: Letter/US
  // Letter: "612 792" gives Letter, 612 and 792. The multiline flag lets ^ match at the start of
  // each line.
  const std::regex line(R"(^\*PaperDimension\s+([^/:\s]+)[^:]*:\s*"\s*([0-9.]+)\s+([0-9.]+)\s*")",
                        std::regex::multiline);
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    out.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3])});
  return out;
}

TEST_F(PageSizeTest, RealPpdsReadInFileOrderAgreeWithLibcupsSizes) {
  const std::vector<std::string> ppds = RealPpds();
  if (ppds.empty()) GTEST_SKIP() << "no PPD files installed (openprinting-ppds, cups-filters)";
  int checked = 0;
  for (const std::string &path : ppds) {
    const std::string text = ReadFile(path);
    const std::vector<Size> expected = FromText(text);
    WriteHostFile(Host("/scsi0/dev0/real.ppd"), text);
    PPDFile *ppd = PPDOpen("/scsi0/dev0/real.ppd");
    ppd_file_t *cups = ppdOpenFile(path.c_str());
    // A PPD that libcups refuses must be refused by PPDOpen too; it does not count as checked.
    if (cups == nullptr) {
      EXPECT_EQ(ppd, nullptr) << path;
      continue;
    }
    ASSERT_NE(ppd, nullptr) << path;
    std::vector<Size> ours;
    for (int found = PPDFindFirst(ppd, "*PaperDimension", 0); found > 0;
         found = PPDFindNext(ppd, "*PaperDimension", 0)) {
      char value[33];
      ASSERT_GT(PPDpsread(ppd, value, sizeof value), 0) << path;
      // A missing key becomes an empty name, which fails the comparison below; a std::string
      // cannot be made from a null pointer.
      Size s{PPDGetOptionKey(ppd) ? PPDGetOptionKey(ppd) : "", 0, 0};
      ASSERT_EQ(std::sscanf(value, "%lf %lf", &s.w, &s.h), 2) << path << " " << value;
      ours.push_back(s);
    }
    ASSERT_EQ(ours.size(), expected.size()) << path;
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].name, expected[i].name) << path;
      EXPECT_DOUBLE_EQ(ours[i].w, expected[i].w) << path;
      EXPECT_DOUBLE_EQ(ours[i].h, expected[i].h) << path;
    }
    // libcups holds the same sizes, in an order of its own.
    std::set<std::string> cupsNames;
    for (int i = 0; i < cups->num_sizes; ++i) {
      const ppd_size_t &s = cups->sizes[i];
      auto it =
          std::find_if(ours.begin(), ours.end(), [&](const Size &o) { return o.name == s.name; });
      if (it == ours.end()) continue;  // a size that has no "*PaperDimension" line
      cupsNames.insert(s.name);
      // libcups keeps its sizes as float, so they are compared with a margin and not as exact
      // doubles.
      EXPECT_NEAR(it->w, s.width, 0.01) << path << " " << s.name;
      EXPECT_NEAR(it->h, s.length, 0.01) << path << " " << s.name;
    }
    // The loop above starts from the libcups sizes; this is the other direction, that libcups
    // knows each size found here.
    for (const Size &o : ours) EXPECT_EQ(cupsNames.count(o.name), 1u) << path << " " << o.name;
    PPDClose(ppd);
    ppdClose(cups);
    ++checked;
  }
  // Without this the test would pass even if both readers refused every PPD.
  EXPECT_GT(checked, 0);
  std::printf("%d of %zu installed PPDs checked\n", checked, ppds.size());
}

TEST_F(PageSizeTest, RealPpdFirstEntryOfASizeWins) {
  const std::vector<std::string> ppds = RealPpds();
  if (ppds.empty()) GTEST_SKIP() << "no PPD files installed (openprinting-ppds, cups-filters)";
  const std::string text = ReadFile(ppds.front());
  const std::vector<Size> sizes = FromText(text);
  if (sizes.empty()) GTEST_SKIP() << ppds.front() << " has no paper sizes";
  UsePpd(text);
  for (const Size &s : sizes) {
    // The first entry in file order of this size, by the PPD's own text.
    const auto first = std::find_if(sizes.begin(), sizes.end(), [&](const Size &o) {
      return std::fabs(o.w - s.w) <= 1 && std::fabs(o.h - s.h) <= 1;
    });
    // Height and width are swapped, so the size has to match when turned. The expected name can
    // differ from s.name when an earlier entry lies within 1 of it; the search always finds
    // something, since s matches itself.
    EXPECT_EQ(Match(s.h, s.w, 1), first->name) << ppds.front();
  }
}

}  // namespace
}  // namespace dyxtest
