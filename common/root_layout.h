// The lay-out of a new spool root: its folders and its system dictionary,
// with every queue kind. Written through the runtime, so DYX_ROOT must name
// the root before the first call, and the library must not be started yet.
// Used by `dyxq init` and by dyxd on an empty folder.
#pragma once

#include <string>

namespace dyxviews {

// Makes the folders and writes the system dictionary; `replace` drops the
// entries the runtime loaded first. False with `error` saying what failed.
bool LayOutRoot(bool replace, std::string &error);

// True when a server may lay out a root in this folder of the host: it does
// not exist yet, or it is an empty folder. Anything else is left alone.
bool NewRootFolder(const std::string &root);

}  // namespace dyxviews
