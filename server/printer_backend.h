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
  PrintOutcome Print(int32_t job, const std::string &name, const std::atomic<bool> &stop) const;

 private:
  PrintOutcome ToFile(int32_t job, const std::string &name, const std::atomic<bool> &stop) const;
  PrintOutcome ToCommand(int32_t job, const std::string &name, const std::atomic<bool> &stop) const;
  std::string outDir_;
  std::string command_;
};

}  // namespace dyxd
