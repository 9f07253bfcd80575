// dyxd's man page and its --help say the same: every option with its
// argument, so an option added to one and not the other fails here.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dyxq_fixture.h"

#if !defined(DYXD_PATH) || !defined(DYXD_MAN_PAGE)
#error "DYXD_PATH and DYXD_MAN_PAGE must name the files"
#endif

namespace {

using dyxtest::Lines;
using dyxtest::ReadFile;
using dyxtest::Result;
using Words = std::set<std::string>;

// The option lines of --help's "options:" list, with their argument:
// "--root DIR", "--readonly".
Words HelpOptions(const std::string &help) {
  Words options;
  bool inList = false;
  static const std::regex entry(R"(^  (--[a-z]+(?:-[a-z]+)*)(?: ([A-Z][A-Z_=:]*))?(?: |$).*)");
  std::smatch m;
  for (const std::string &line : Lines(help)) {
    if (line == "options:") {
      inList = true;
    } else if (line.empty()) {
      inList = false;
    } else if (inList && std::regex_match(line, m, entry)) {
      options.insert(m[2].matched ? m[1].str() + " " + m[2].str() : m[1].str());
    }
  }
  return options;
}

// Every option name anywhere in the usage lines at the top of --help.
Words UsageOptions(const std::string &help) {
  Words options;
  static const std::regex option("--[a-z]+(?:-[a-z]+)*");
  for (const std::string &line : Lines(help)) {
    if (line.empty()) break;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), option);
         it != std::sregex_iterator(); ++it)
      options.insert(it->str());
  }
  return options;
}

// A roff line as it reads: fonts dropped, "\-" a hyphen.
std::string Plain(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(line, std::regex(R"(\\-)"), "-");
}

// The tags of the man page's OPTIONS section.
Words ManOptions(const std::string &man) {
  Words options;
  const std::vector<std::string> lines = Lines(man);
  bool inSection = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind(".SH", 0) == 0) inSection = lines[i] == ".SH OPTIONS";
    if (inSection && lines[i] == ".TP") options.insert(Plain(lines[i + 1]));
  }
  return options;
}

// Runs programs as dyxq's tests do, in a temporary folder of its own.
class DyxdManPage : public dyxtest::ToolsDyxq {};

Words Names(const Words &options) {
  Words names;
  for (const std::string &o : options) names.insert(o.substr(0, o.find(' ')));
  return names;
}

TEST_F(DyxdManPage, ListsEveryOptionOfItsHelp) {
  const Result help = Spawn(DYXD_PATH, {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const Words explained = HelpOptions(help.out);
  ASSERT_GE(explained.size(), 14u) << help.out;

  // --help's usage and its option list name the same options (the list
  // leaves out only --help and --version themselves).
  Words listed = Names(explained);
  listed.insert({"--help", "--version"});
  EXPECT_EQ(UsageOptions(help.out), listed);

  Words expected = explained;
  expected.insert({"--help", "--version"});
  EXPECT_EQ(ManOptions(ReadFile(DYXD_MAN_PAGE)), expected);
}

TEST_F(DyxdManPage, RendersWithoutWarningsWithItsSections) {
  const Result groff =
      Spawn("/usr/bin/env", {"groff", "-man", "-ww", "-z", "-Tutf8", DYXD_MAN_PAGE});
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.err, "");
  // The sections an operator looks for.
  const std::string man = ReadFile(DYXD_MAN_PAGE);
  for (const char *section : {".SH OPTIONS", ".SH FILES", ".SH SIGNALS", ".SH PORTS",
                              ".SH EXIT STATUS"})
    EXPECT_NE(man.find(std::string(section) + "\n"), std::string::npos) << section;
}

}  // namespace
