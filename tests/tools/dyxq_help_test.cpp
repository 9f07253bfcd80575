// dyxq's help, its man page, README and its bash completion say the same
// thing: which commands there are, their synopses and their options.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dyxq_fixture.h"

#if !defined(DYXQ_MAN_PAGE) || !defined(DYXQ_COMPLETION) || !defined(DYX_README)
#error "DYXQ_MAN_PAGE, DYXQ_COMPLETION and DYX_README must name the files"
#endif

namespace {

using dyxtest::Lines;
using dyxtest::ReadFile;
using dyxtest::Result;
using dyxtest::ToolsDyxq;
using Words = std::set<std::string>;

struct Listed {
  std::string name;
  std::string synopsis;  // "show JOB [--json | --xml]"
};

// The commands of `dyxq help`: each line of its command list that starts
// with a command's name, up to the gap before the description.
std::vector<Listed> ListedCommands(const std::string &help) {
  std::vector<Listed> commands;
  bool inList = false;
  for (const std::string &line : Lines(help)) {
    if (line == "commands:") {
      inList = true;
    } else if (line.empty()) {
      inList = false;
    } else if (inList && line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      const std::string entry = line.substr(2);
      const std::string synopsis = entry.substr(0, entry.find("  "));
      commands.push_back({synopsis.substr(0, synopsis.find(' ')), synopsis});
    }
  }
  return commands;
}

// The options of a synopsis: "--queue", "--all".
Words SynopsisOptions(const std::string &synopsis) {
  Words options;
  static const std::regex option("--[a-z]+(?:-[a-z]+)*");
  for (auto it = std::sregex_iterator(synopsis.begin(), synopsis.end(), option);
       it != std::sregex_iterator(); ++it)
    options.insert(it->str());
  return options;
}

// The options that a command's help explains, with their argument: "--queue Q".
Words HelpOptions(const std::string &text) {
  Words options;
  // A short form goes first: "  -q, --queue Q".
  static const std::regex line("^  (?:-[a-z], )?(--[a-z]+(?:-[a-z]+)*(?: [A-Z]+)?)  .*");
  std::smatch m;
  for (const std::string &l : Lines(text))
    if (std::regex_match(l, m, line)) options.insert(m[1]);
  return options;
}

Words Names(const Words &optionsWithArguments) {
  Words names;
  for (const std::string &o : optionsWithArguments) names.insert(o.substr(0, o.find(' ')));
  return names;
}

// A roff line as it reads: fonts dropped, "\-" a hyphen.
std::string Plain(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  if (line.rfind(".B ", 0) == 0) line = line.substr(3);
  return line;
}

// The man page's COMMANDS section: each command's tag (its synopsis) and the
// option tags nested under it.
std::map<std::string, Words> ManCommands(const std::string &man) {
  std::map<std::string, Words> commands;
  const std::vector<std::string> lines = Lines(man);
  bool inSection = false;
  int depth = 0;
  std::string current;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &l = lines[i];
    if (l.rfind(".SH", 0) == 0) inSection = l == ".SH COMMANDS";
    if (!inSection) continue;
    if (l == ".RS") ++depth;
    if (l == ".RE") --depth;
    if (l != ".TP" || i + 1 == lines.size()) continue;
    const std::string tag = Plain(lines[i + 1]);
    if (depth == 0) {
      current = tag;
      commands[current];
    } else if (tag.rfind("--", 0) == 0) {
      commands[current].insert(tag);
    } else if (std::regex_match(tag, std::regex("-[a-z], --.*"))) {
      commands[current].insert(tag.substr(4));  // the short form goes first
    }
  }
  return commands;
}

// What the bash completion offers for the words, the last being the one the
// cursor is on.
Words Completions(ToolsDyxq &t, const std::vector<std::string> &words) {
  std::vector<std::string> args = {
      "bash", "-c",
      "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _dyxq; "
      "printf '%s\\n' \"${COMPREPLY[@]}\"",
      "bash", DYXQ_COMPLETION};
  args.insert(args.end(), words.begin(), words.end());
  const Result r = t.Spawn("/usr/bin/env", args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Words offered;
  for (const std::string &line : Lines(r.out))
    if (!line.empty()) offered.insert(line);
  return offered;
}

// The words of a list inside an error message, after `marker`, up to ")".
Words ListInMessage(const std::string &message, const std::string &marker) {
  const size_t at = message.find(marker);
  if (at == std::string::npos) return {"(no " + marker + " in " + message + ")"};
  std::string list = message.substr(at + marker.size());
  list = list.substr(0, list.find(')'));
  Words words;
  for (const std::string &w : dyxtest::Words(std::regex_replace(list, std::regex(","), " ")))
    words.insert(w);
  return words;
}

TEST_F(ToolsDyxq, HelpExplainsEveryCommandItLists) {
  const std::vector<Listed> commands = ListedCommands(Run({"help"}).out);
  ASSERT_EQ(commands.size(), 25u);
  for (const Listed &c : commands) {
    SCOPED_TRACE(c.name);
    const Result help = Run({"help", c.name});
    EXPECT_EQ(help.status, 0) << help.err;
    const std::vector<std::string> lines = Lines(help.out);
    ASSERT_GE(lines.size(), 3u) << help.out;
    EXPECT_EQ(lines[0], "usage: dyxq " + c.synopsis);
    EXPECT_EQ(lines[1], "");
    // Every option of the synopsis is explained, and no other.
    EXPECT_EQ(Names(HelpOptions(help.out)), SynopsisOptions(c.synopsis));
    // "dyxq COMMAND --help" is the same, whatever else the line holds.
    EXPECT_EQ(Run({c.name, "--help"}).out, help.out);
    EXPECT_EQ(Run({c.name, "1", "--help"}).out, help.out);
  }
}

TEST_F(ToolsDyxq, ManPageSaysWhatHelpSays) {
  const std::string man = ReadFile(DYXQ_MAN_PAGE);
  const std::map<std::string, Words> manCommands = ManCommands(man);
  std::map<std::string, Words> helpCommands;
  for (const Listed &c : ListedCommands(Run({"help"}).out))
    helpCommands[c.synopsis] = HelpOptions(Run({"help", c.name}).out);
  EXPECT_EQ(manCommands, helpCommands);

  // The page renders without a warning.
  const Result groff =
      Spawn("/usr/bin/env", {"groff", "-man", "-ww", "-z", "-Tutf8", DYXQ_MAN_PAGE});
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.err, "");
}

TEST_F(ToolsDyxq, ReadmeGivesEveryCommandAsHelpDoes) {
  // A "|" inside a table cell is written "\|".
  const std::string readme = std::regex_replace(ReadFile(DYX_README), std::regex(R"(\\\|)"), "|");
  for (const Listed &c : ListedCommands(Run({"help"}).out))
    EXPECT_NE(readme.find("`dyxq " + c.synopsis + "`"), std::string::npos) << c.synopsis;
}

TEST_F(ToolsDyxq, CompletionOffersWhatHelpLists) {
  Init();  // for the error messages that name the fields and codes
  Words names;
  const std::vector<Listed> commands = ListedCommands(Run({"help"}).out);
  for (const Listed &c : commands) names.insert(c.name);
  Words first = names;
  first.insert({"--root", "--wait", "--help", "--version"});
  EXPECT_EQ(Completions(*this, {"dyxq", ""}), first);
  EXPECT_EQ(Completions(*this, {"dyxq", "--root", "/tmp", ""}), first);
  EXPECT_EQ(Completions(*this, {"dyxq", "help", ""}), names);
  EXPECT_EQ(Completions(*this, {"dyxq", "re"}), (Words{"reject", "release", "reprint", "resume"}));

  for (const Listed &c : commands) {
    SCOPED_TRACE(c.name);
    Words options = SynopsisOptions(c.synopsis);
    options.insert({"--root", "--wait", "--help"});
    EXPECT_EQ(Completions(*this, {"dyxq", c.name, "-"}), options);
  }

  const Words fields = ListInMessage(Dyxq({"set", "0", "colour", "x"}).err, "(fields: ");
  EXPECT_EQ(Completions(*this, {"dyxq", "set", "0", ""}), fields);
  EXPECT_EQ(Completions(*this, {"dyxq", "--root", "/tmp", "set", "0", ""}), fields);
  const Words modes = ListInMessage(Dyxq({"set", "0", "mode", "loud"}).err, "a number, or ");
  EXPECT_EQ(Completions(*this, {"dyxq", "set", "0", "mode", ""}), modes);
  const Words codes = ListInMessage(Dyxq({"pipeline", "frob", "7", "0"}).err, "or: ");
  EXPECT_EQ(Completions(*this, {"dyxq", "pipeline", ""}), codes);
  EXPECT_EQ(Completions(*this, {"dyxq", "pipeline", "rip", "7", "0", ""}), codes);
  EXPECT_EQ(Completions(*this, {"dyxq", "pipeline", "rip", "7", ""}), Words{});
  EXPECT_EQ(Completions(*this, {"dyxq", "list", "--queue", ""}),
            (Words{"0", "1", "2", "3", "4", "5", "6", "7"}));
}

}  // namespace
