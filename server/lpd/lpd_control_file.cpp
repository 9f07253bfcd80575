// Reading an LPD control file.
#include "server/lpd/lpd_control_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dyxd {
namespace {

constexpr size_t kMaxName = 255;

// The print lines' letters: the filters of RFC 1179 (and "o" PostScript, "l"
// with control characters). All print the file's bytes as they are here.
bool PrintLetter(char c) {
  return std::strchr("cdfglnoprtv", c) != nullptr;
}

}  // namespace

bool ValidJobFileName(const std::string &name, char kind) {
  if (name.size() < 3 || name.size() > kMaxName) return false;
  if (name[0] != kind || name[1] != 'f') return false;
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f;
  });
}

std::optional<ControlFile> ParseControlFile(const std::string &text, std::string &error) {
  ControlFile cf;
  size_t at = 0;
  int lineNumber = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const char command = line[0];
    const std::string operand = line.substr(1);
    if (operand.find('\0') != std::string::npos) {
      error = "line " + std::to_string(lineNumber) + " holds a NUL byte";
      return std::nullopt;
    }
    switch (command) {
      case 'H':
        cf.host = operand;
        break;
      case 'P':
        cf.user = operand;
        break;
      case 'J':
        cf.jobName = operand;
        break;
      case 'L':
        cf.bannerUser = operand;
        break;
      case 'N':
        if (cf.sourceName.empty()) cf.sourceName = operand;
        break;
      case 'U':  // unlink after printing: the job's files go with the job
        if (!ValidJobFileName(operand, 'd')) {
          error = "line " + std::to_string(lineNumber) + " names \"" + operand +
                  "\", which is not a data file of this job";
          return std::nullopt;
        }
        break;
      default:
        if (PrintLetter(command)) {
          if (!ValidJobFileName(operand, 'd')) {
            error = "line " + std::to_string(lineNumber) + " prints \"" + operand +
                    "\", which is not a data file of this job";
            return std::nullopt;
          }
          cf.printed.push_back(operand);
        } else if (!(std::isalnum(static_cast<unsigned char>(command)))) {
          error = "line " + std::to_string(lineNumber) + " has no command letter";
          return std::nullopt;
        }
        // Other letters (class, indent, mail, title, width, fonts) are not used.
    }
  }
  if (cf.printed.empty()) {
    error = "no file to print";
    return std::nullopt;
  }
  return cf;
}

}  // namespace dyxd
