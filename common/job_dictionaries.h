// A job's per-job dictionaries as dyxq and dyxd show them: what pre-parsing
// stored ("job%d.preparse.conf") and the job configuration ("job%d.conf").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dyxviews {

using DictEntries = std::vector<std::pair<std::string, std::string>>;

// In the file's order; empty when the job has none.
DictEntries PreparseEntries(int32_t job);
DictEntries JobConfEntries(int32_t job);
// The paper size pre-parsing stored: a paper name, or "Custom W H"; empty when none.
std::string PaperOf(const DictEntries &preparse);

}  // namespace dyxviews
