// dyxq: failures, command-line options and strict number parsing.
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "dyx/dyx.h"
#include "tools/dyxq.h"

namespace dyxq {

// Turns command-line words into operands, flags and option values, and reports bad input by
// throwing a Failure with a message and exit status. ParseArgs looks each option up in the given
// table and has CheckValue test its value, so a malformed number or queue ends the parse. Values
// stay text under the option's full name; NumberOption converts them when a command asks. Errors
// leave by exception, so no code after a UsageError call runs.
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
  // The size test comes first: it makes "-" an operand and keeps token[1] in range.
  return token.size() > 1 && token[0] == '-' &&
         !std::isdigit(static_cast<unsigned char>(token[1]));
}

const OptionSpec *FindOption(const std::vector<OptionSpec> &options, const std::string &name) {
  // The pointer returned points into the caller's vector and lives only as long as that does.
  for (const OptionSpec &o : options)
    if (name == o.name || (o.shortName != nullptr && name == o.shortName)) return &o;
  return nullptr;
}

// A print time as written: digits, or "+" and digits. What it means (from
// now) is worked out where the command uses it, once the root is known.
bool LooksLikeTime(const std::string &text) {
  // For "+30" the digits start at 1; a lone "+" or an empty text has none left and is refused.
  const size_t first = !text.empty() && text[0] == '+' ? 1 : 0;
  if (first == text.size()) return false;
  for (size_t i = first; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

void CheckValue(const OptionSpec &spec, const std::string &text) {
  switch (spec.value) {
    case ValueKind::kNumber:
      // The number is dropped here; the call is made for the failure it throws.
      ParseNumber(text, spec.name);
      break;
    case ValueKind::kQueue:
      ParseQueue(text, spec.name);
      break;
    case ValueKind::kTime:
      if (!LooksLikeTime(text))
        UsageError(std::string("bad time \"") + text + "\" for " + spec.name +
                   " (seconds of the clock, or +SECONDS from now)");
      break;
    case ValueKind::kNone:
    case ValueKind::kText:
      break;
  }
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
    // "--queue=2" is "--queue 2", and so is "-q2".
    std::string name = token;
    // Kept optional so that "--name=" gives an empty value, while "--name" takes the next word.
    std::optional<std::string> inlineValue;
    if (token.rfind("--", 0) == 0) {
      if (const size_t eq = token.find('='); eq != std::string::npos) {
        name = token.substr(0, eq);
        inlineValue = token.substr(eq + 1);
      }
    } else if (token.size() > 2) {
      // A flag is not split: its token stays whole and is then reported as unknown.
      const OptionSpec *glued = FindOption(options, token.substr(0, 2));
      if (glued != nullptr && glued->TakesValue()) {
        name = token.substr(0, 2);
        inlineValue = token.substr(2);
      }
    }
    const OptionSpec *spec = FindOption(options, name);
    if (spec == nullptr) UsageError("unknown option " + name + " (see 'dyxq --help')");
    if (!spec->TakesValue()) {
      if (inlineValue) UsageError("option " + name + " takes no value");
      // Stored under the table's name, so a short spelling answers to the long one.
      args.flags.insert(spec->name);
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < tokens.size()) {
      // The next word is taken whatever it looks like, so "--queue -1" reaches the queue check as
      // "-1".
      value = tokens[++i];
    } else {
      UsageError("missing argument for " + name);
    }
    CheckValue(*spec, value);
    // A repeated option overwrites the earlier value.
    args.values[spec->name] = value;
  }
  return args;
}

int32_t ParseNumber(const std::string &text, const std::string &what) {
  int32_t value = 0;
  const char *first = text.data();
  const char *last = first + text.size();
  // from_chars skips no blanks and takes no "+"; "12x" stops before the end, and 2147483648
  // overflows into ec.
  const auto [end, ec] = std::from_chars(first, last, value, 10);
  if (text.empty() || ec != std::errc() || end != last)
    UsageError("bad number \"" + text + "\" for " + what);
  return value;
}

int32_t ParseQueue(const std::string &text, const std::string &what) {
  const int32_t queue = ParseNumber(text, what);
  if (queue < 0 || queue >= DYX_NUM_QUEUES)
    UsageError("bad queue " + text + " for " + what + " (queues are 0.." +
               std::to_string(DYX_NUM_QUEUES - 1) + ")");
  return queue;
}

std::optional<int32_t> NumberOption(const Args &args, const std::string &option) {
  const std::optional<std::string> text = args.Value(option);
  if (!text) return std::nullopt;
  return ParseNumber(*text, option);
}

}  // namespace dyxq
