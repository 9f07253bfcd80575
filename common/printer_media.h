// The papers of the configured printer as IPP names them: the default
// device's PPD, the one the library's paper-size matching reads, its page
// sizes turned into PWG self-describing media names by libcups.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dyxmedia {

struct PrinterMedia {
  std::vector<std::string> supported;  // the PPD's order, each name once
  std::string defaultMedia;            // one of `supported`
};

// The papers of a PPD's bytes (plain or gzip-compressed); nothing when
// libcups refuses them or they list no paper with a name or a size.
std::optional<PrinterMedia> MediaOfPpd(const std::string &bytes);

// The papers of the default device's PPD ("%s/%s.ppd" of its PPD folder and
// its engine), read through the runtime. Nothing when no PPD is configured;
// nothing, with `problem` saying why, when one is configured and cannot be
// read or used.
std::optional<PrinterMedia> ConfiguredMedia(std::string &problem);

}  // namespace dyxmedia
