// Measurements that need a process of their own: the library starts once per
// process, so a measurement of the start-up, or one that needs a store and a
// root nobody else has touched, runs in this runner started again as
// "--child NAME ARGS...". The child prints its figures on standard output.
#pragma once

#include <string>
#include <vector>

namespace dyxbench {

using ChildMain = int (*)(const std::vector<std::string> &args);

// Registers a child entry under a name (at static initialisation).
struct ChildEntry {
  ChildEntry(const char *name, ChildMain main);
};

// main's side: runs the entry that argv names ("--child NAME ARGS..."); its
// exit code, or -1 when argv asks for no child.
int RunChildEntry(int argc, char **argv);

// Runs the entry in a fresh process; what it printed, or empty on failure.
std::string RunChild(const std::string &name, const std::vector<std::string> &args);

}  // namespace dyxbench
