// Where a printed job's data goes: a file in the output directory (the job's
// sub-files one after another, byte for byte) or a command's standard input.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace dyxd {

struct PrintOutcome {
  bool ok = false;
  bool abandoned = false;  // stopped on request; nothing was printed
  int64_t bytes = 0;
  std::string where;  // the output file, or the command
  std::string error;
  // The output file's data, forced to the disk under its temporary name: it
  // still has to land under `where` (Land). Empty for a command.
  std::string part;
};

// "12-report.ps.prn": the job number and its name, made safe for a file name.
std::string OutputFileName(int32_t job, const std::string &name);

class PrinterBackend {
 public:
  // An output directory (a host path), or a command when `command` is not empty.
  PrinterBackend(std::string outDir, std::string command);
  // Makes the directory and removes what an interrupted print left there.
  bool Prepare(std::string &error);
  // Prints the job's sub-files; gives up early (abandoned) once `stop` is set.
  // An output file is left forced under its temporary name (`part`).
  PrintOutcome Print(int32_t job, const std::string &name, const std::atomic<bool> &stop) const;
  // Renames the forced data to its final name and forces the directory: from
  // here on the output folder shows the job printed. False with `error`.
  bool Land(PrintOutcome &outcome) const;
  // At a start, for a job whose print had come to its landing: true once its
  // complete output is under its final name (it was there, or its forced data
  // is renamed now); false when there is none, so it prints again.
  bool CompleteLanding(int32_t job, const std::string &name, std::string &where) const;
  bool PrintsToFiles() const { return command_.empty(); }
  // Where the job's output goes, as the history names it: the output file's
  // name, or "command".
  std::string OutputName(int32_t job, const std::string &name) const;

 private:
  PrintOutcome ToFile(int32_t job, const std::string &name, const std::atomic<bool> &stop) const;
  PrintOutcome ToCommand(int32_t job, const std::string &name, const std::atomic<bool> &stop) const;
  std::string outDir_;
  std::string command_;
};

}  // namespace dyxd
