// dyxq: failures, command-line options and strict number parsing.
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "tools/dyxq.h"

namespace dyxq {

// Splits command-line tokens into flags, option values and operands against a table of option
// specs, and turns text into 32-bit numbers. Both jobs report bad input by throwing a Failure with
// an exit code and a message, so a caller gets a result only for well-formed input. Option values
// are stored as text and become numbers only when NumberOption asks for them, so a malformed
// number surfaces after the split, not during it.
void Fail(const std::string &message) { throw Failure{kExitFailure, message}; }
void UsageError(const std::string &message) { throw Failure{kExitUsage, message}; }

std::optional<std::string> Args::Value(const std::string &option) const {
  auto it = values.find(option);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

namespace {

// "-x" and "--x" are options; "-" alone and negative numbers ("-1") are operands.
bool LooksLikeOption(const std::string &token) {
  // Only the character after the dash decides: "-1x" counts as an operand too, and is refused
  // later if a number is wanted there.
  return token.size() > 1 && token[0] == '-' &&
         !std::isdigit(static_cast<unsigned char>(token[1]));
}

const OptionSpec *FindOption(const std::vector<OptionSpec> &options, const std::string &name) {
  for (const OptionSpec &o : options)
    if (name == o.name) return &o;
  return nullptr;
}

}  // namespace

Args ParseArgs(const std::vector<std::string> &tokens, const std::vector<OptionSpec> &options) {
  Args args;
  bool optionsEnded = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string &token = tokens[i];
    if (optionsEnded || !LooksLikeOption(token)) {
      args.positional.push_back(token);
      continue;
    }
    if (token == "--") {
      optionsEnded = true;
      continue;
    }
    // "--queue=2" is "--queue 2".
    std::string name = token;
    std::optional<std::string> inlineValue;
    // The split is at the first '=', so "--name=a=b" gives "--name" and "a=b". "--name=" gives an
    // empty value that still counts as given. A single-dash token such as "-x=1" is not split and
    // is looked up whole.
    if (const size_t eq = token.find('='); eq != std::string::npos && token.rfind("--", 0) == 0) {
      name = token.substr(0, eq);
      inlineValue = token.substr(eq + 1);
    }
    const OptionSpec *spec = FindOption(options, name);
    if (spec == nullptr) UsageError("unknown option " + name + " (see 'dyxq --help')");
    if (!spec->takesValue) {
      if (inlineValue) UsageError("option " + name + " takes no value");
      args.flags.insert(name);
      continue;
    }
    if (inlineValue) {
      args.values[name] = *inlineValue;
    } else if (i + 1 < tokens.size()) {
      // The next token is taken as it stands, even if it looks like an option or is "--". The
      // increment keeps the loop from reading it again. A repeated option keeps its last value.
      args.values[name] = tokens[++i];
    } else {
      UsageError("missing argument for " + name);
    }
  }
  return args;
}

int32_t ParseNumber(const std::string &text) {
  int32_t value = 0;
  const char *first = text.data();
  const char *last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, value, 10);
  // from_chars skips no blanks and takes no plus sign, and it reports a value beyond 32 bits
  // through ec. The end test refuses leftovers: "12x" stops at the x.
  if (text.empty() || ec != std::errc() || end != last) UsageError("bad number \"" + text + "\"");
  return value;
}

std::optional<int32_t> NumberOption(const Args &args, const std::string &option) {
  const std::optional<std::string> text = args.Value(option);
  if (!text) return std::nullopt;
  return ParseNumber(*text);
}

}  // namespace dyxq
