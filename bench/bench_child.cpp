/*
 * Entries register in a map at static initialisation; the parent runs its own executable again
 * through the shell, and that child finds its entry there by name.
 */
#include "bench_child.h"

#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <map>

namespace dyxbench {
namespace {

std::map<std::string, ChildMain> &Entries() {
  // Built on first use, so registration works whatever order the source files' static initialisers
  // run in.
  static std::map<std::string, ChildMain> entries;
  return entries;
}

}  // namespace

ChildEntry::ChildEntry(const char *name, ChildMain main) {
  Entries()[name] = main;
}

int RunChildEntry(int argc, char **argv) {
  if (argc < 3 || std::strcmp(argv[1], "--child") != 0) return -1;
  auto it = Entries().find(argv[2]);
  if (it == Entries().end()) return 2;
  return it->second(std::vector<std::string>(argv + 3, argv + argc));
}

std::string RunChild(const std::string &name, const std::vector<std::string> &args) {
  char self[4096] = {};
  // readlink writes no terminator; the zeroed buffer's spare last byte provides it.
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
  std::string command = std::string(self) + " --child " + name;
  for (const std::string &a : args) command += " '" + a + "'";
  FILE *child = popen(command.c_str(), "r");
  if (child == nullptr) return {};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, child)) > 0) out.append(buffer, n);
  // A child that exits non-zero loses even the output already read.
  return pclose(child) == 0 ? out : std::string();
}

}  // namespace dyxbench
