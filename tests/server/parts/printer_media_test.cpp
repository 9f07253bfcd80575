// The printer's papers as IPP names them, from the PPD's page sizes: the
// standard names by the PPD's names, a vendor's paper by its size, each
// name once in the PPD's order, and the PPD's default paper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/printer_media.h"

namespace {

using dyxmedia::MediaOfPpd;

const std::string kHead =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"TEST.PPD\"\n"
    "*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n*ModelName: \"Test\"\n"
    "*NickName: \"Test\"\n*ShortNickName: \"Test\"\n*PSVersion: \"(3010.000) 0\"\n";

struct Paper {
  std::string name;
  std::string dimension;  // "width length" in points
};

// A PPD whose PageSize option offers the papers, `defaultPaper` its default
// ("" for none named); `extra` is added at the end.
std::string Ppd(const std::vector<Paper> &papers, const std::string &defaultPaper,
                const std::string &extra = "") {
  std::string text = kHead + "*OpenUI *PageSize/Media Size: PickOne\n";
  if (!defaultPaper.empty()) text += "*DefaultPageSize: " + defaultPaper + "\n";
  for (const Paper &p : papers)
    text += "*PageSize " + p.name + ": \"<</PageSize[" + p.dimension + "]>>setpagedevice\"\n";
  text += "*CloseUI: *PageSize\n";
  for (const Paper &p : papers) text += "*PaperDimension " + p.name + ": \"" + p.dimension + "\"\n";
  return text + extra;
}

const Paper kA4{"A4", "595 842"}, kLetter{"Letter", "612 792"}, kA5{"A5", "420 595"};
// 110 x 170 mm, a size of no standard paper.
const Paper kVendor{"Slip", "311.81 481.89"};

struct Case {
  const char *what;
  std::string ppd;
  std::vector<std::string> supported;  // empty: no papers at all
  std::string defaultMedia;
};

TEST(PrinterMedia, PageSizesBecomeMediaNames) {
  const std::string a4 = "iso_a4_210x297mm", letter = "na_letter_8.5x11in", a5 = "iso_a5_148x210mm",
                    slip = "custom_110x170mm_110x170mm";
  const std::vector<Case> cases = {
      {"standard names and a vendor's size, default A5",
       Ppd({kA4, kLetter, kA5, kVendor}, "A5"),
       {a4, letter, a5, slip},
       a5},
      {"the PPD's order is kept",
       Ppd({kA5, kVendor, kLetter}, "Letter"),
       {a5, slip, letter},
       letter},
      {"a vendor's name for A4's size is A4, listed once",
       Ppd({kLetter, kA4, {"OfficeSheet", "595 842"}, kA5}, "OfficeSheet"),
       {letter, a4, a5},
       a4},
      {"a standard name with a size of its own keeps the name",
       Ppd({{"A4", "600 850"}}, "A4"),
       {a4},
       a4},
      {"no default named: the first", Ppd({kLetter, kA4}, ""), {letter, a4}, letter},
      {"a default that is no paper of the PPD: the first",
       Ppd({kA4, kA5}, "Tabloid"),
       {a4, a5},
       a4},
      {"the variable size is no paper of its own, nor the default",
       Ppd({kA4, kA5}, "Custom",
           "*VariablePaperSize: True\n*CustomPageSize True: \"pop pop pop pop pop\"\n"
           "*ParamCustomPageSize Width: 1 points 36 842\n"
           "*ParamCustomPageSize Height: 2 points 36 1191\n"
           "*ParamCustomPageSize WidthOffset: 3 points 0 0\n"
           "*ParamCustomPageSize HeightOffset: 4 points 0 0\n"
           "*ParamCustomPageSize Orientation: 5 int 0 0\n"),
       {a4, a5},
       a4},
      {"a vendor's name without a size is no paper", Ppd({kA4, {"Odd", "0 0"}}, "Odd"), {a4}, a4},
      {"no page sizes", kHead, {}, ""},
      {"no PPD", "this is not a PPD file\n", {}, ""},
      {"nothing", "", {}, ""},
      {"a PostScript document",
       "%!PS-Adobe-3.0\n%%DocumentMedia: A4 595 842 0 () ()\nshowpage\n",
       {},
       ""},
  };
  for (const Case &c : cases) {
    const std::optional<dyxmedia::PrinterMedia> media = MediaOfPpd(c.ppd);
    if (c.supported.empty()) {
      EXPECT_FALSE(media.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(media.has_value()) << c.what;
    EXPECT_EQ(media->supported, c.supported) << c.what;
    EXPECT_EQ(media->defaultMedia, c.defaultMedia) << c.what;
  }
}

}  // namespace
