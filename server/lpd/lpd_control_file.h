// An LPD control file (RFC 1179, section 7): the job's host, user, name and
// banner, and the data files it prints, in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dyxd {

struct ControlFile {
  std::string host;                  // H
  std::string user;                  // P
  std::string jobName;               // J
  std::string bannerUser;            // L
  std::string sourceName;            // N of the first printed file
  std::vector<std::string> printed;  // the data files of the print lines, in order
};

// A name the job's own files may carry: "cfA123host" / "dfA123host" style,
// never a path (no "/", no ".." and no control characters), at most 255 bytes.
bool ValidJobFileName(const std::string &name, char kind /* 'c' or 'd' */);

// The control file, or nothing with `error` saying why it is malformed: a
// line without its command letter, a print line naming something that is not
// a data file of this job, no print line at all.
std::optional<ControlFile> ParseControlFile(const std::string &text, std::string &error);

}  // namespace dyxd
