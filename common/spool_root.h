// Where the operator's tools find the spool root: --root DIR, else
// $DYX_ROOT, else $XDG_DATA_HOME/dyxq, else ~/.local/share/dyxq; absolute.
// Used by dyxq and dyxd alike.
#pragma once

#include <optional>
#include <string>

namespace dyxviews {

// The root's host path, or nothing with `error` saying why.
std::optional<std::string> LocateRoot(const std::optional<std::string> &rootOption,
                                      std::string &error);
// The boot system dictionary's file on the host, under `root`.
std::string SystemDictHostFile(const std::string &root);
bool RootInitialised(const std::string &root);

}  // namespace dyxviews
