// The PPD feature scan over a 16 MiB PostScript file whose features lie near
// its end, beside `grep -F -c` with the two markers on the same file in the
// same run; and the PDF print options of a 1000-page PDF beside
// `qpdf --show-npages` on it. Each reports its ratio to the tool.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../bench_root.h"
#include "dyx/dyx.h"

namespace {

constexpr const char *kPostScript = "/scsi0/spool/bench_features.ps";
constexpr const char *kPdf = "/scsi0/spool/bench_1000.pdf";

void WriteFile(const char *path, const std::string &bytes) {
  const S_FileHandle f = S_FileOpen(path, S_FILE_CREATE);
  S_FileWrite(f, bytes.data(), static_cast<int32_t>(bytes.size()));
  S_FileClose(f);
}

// The filler line is 56 bytes. The first loop stops at most 55 bytes past 16 MiB - 4096, so the
// three features land in about the last 4 KiB and a scan has to pass nearly the whole file to meet
// them. The second loop ends below 16 MiB - 64 + 56, which keeps the file just under 16 MiB.
std::string FeaturesNearTheEnd() {
  std::string s = "%!PS-Adobe-3.0\n%%EndComments\n";
  const std::string line = "72 720 moveto (a line of text on one of the pages) show\n";
  while (s.size() < (16u << 20) - 4096) s += line;
  for (const char *f : {"*Duplex DuplexNoTumble", "*InputSlot Tray2", "*MediaType Plain"})
    s += std::string("[{\n%%BeginFeature: ") + f + "\n%%EndFeature\n} stopped cleartomark\n";
  while (s.size() < (16u << 20) - 64) s += line;
  return s;
}

// 1000 pages in a page tree of ten inner nodes, with a classic xref table.
std::string ThousandPages() {
  // Object numbers come from the order of the add calls, while the references are worked out by
  // hand, so the two must stay in step: 1 is the catalog, 2 the root node, 3 to 12 the inner
  // nodes, 13 to 1012 the pages. Page p = 5 of node n = 2 is object 13 + 200 + 5 = 218.
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto add = [&](const std::string &body) {
    // Taken before the body is appended, so it is the byte where "N 0 obj" starts; the size after
    // the push is N, counted from 1.
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int n = 0; n < 10; ++n) kids += std::to_string(3 + n) + " 0 R ";
  // MediaBox stands on the root node and is inherited, so the page objects can do without one.
  add("<< /Type /Pages /Kids [" + kids + "] /Count 1000 /MediaBox [0 0 595 842] >>");
  for (int n = 0; n < 10; ++n) {
    std::string pages;
    for (int p = 0; p < 100; ++p) pages += std::to_string(13 + n * 100 + p) + " 0 R ";
    add("<< /Type /Pages /Parent 2 0 R /Kids [" + pages + "] /Count 100 >>");
  }
  for (int n = 0; n < 10; ++n)
    for (int p = 0; p < 100; ++p)
      add("<< /Type /Page /Parent " + std::to_string(3 + n) + " 0 R >>");
  const size_t xref = out.size();
  // The count includes the free entry 0: 1012 objects give 1013.
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char entry[32];
    // The format needs entries of exactly 20 bytes, hence the zero padding and the space before
    // the newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
    out += entry;
  }
  return out + "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Made at the first call and shared by both benchmarks; the root has to exist before files and a
// job can go into it.
int32_t Job() {
  static const int32_t job = [] {
    dyxbench::Root();
    WriteFile(kPostScript, FeaturesNearTheEnd());
    WriteFile(kPdf, ThousandPages());
    return DYXCreateJob(1, 3);
  }();
  return job;
}

// Seconds per run of a shell command, over `runs` runs.
double CommandSeconds(const std::string &command, int runs) {
  // The time includes starting the shell and the tool. The first nonzero exit ends the runs with
  // -1, which for grep also means that nothing matched.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

template <typename Op>
double Measure(benchmark::State &state, Op op) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) op();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(state.iterations());
}

void BM_FeatureScan16MiB(benchmark::State &state) {
  const int32_t job = Job();
  const std::string host = dyxbench::Root() + kPostScript;
  const double grep =
      CommandSeconds("grep -F -c -e '%BeginFeature:' -e 'BeginNonPPDFeature:' '" + host + "'", 10);
  const S_FileHandle f = S_FileOpen(kPostScript, S_FILE_READ);
  const double scan = Measure(state, [&] { DYXParseBeginFeature(f, job); });
  S_FileClose(f);
  state.counters["grep_ms"] = grep * 1e3;
  // If grep failed, grep_ms shows -1000 and the ratio is left out.
  if (grep > 0) state.counters["ratio_to_grep"] = scan / grep;
}
BENCHMARK(BM_FeatureScan16MiB)->Unit(benchmark::kMillisecond);

void BM_PdfPrintOptions1000Pages(benchmark::State &state) {
  const int32_t job = Job();
  const std::string host = dyxbench::Root() + kPdf;
  const double qpdf = CommandSeconds("qpdf --show-npages '" + host + "'", 10);
  const double options = Measure(state, [&] { DYXParsePDFPrintOptions(kPdf, job, 1); });
  if (qpdf < 0) {
    state.SkipWithError("qpdf is not installed");
    return;
  }
  state.counters["qpdf_ms"] = qpdf * 1e3;
  state.counters["ratio_to_qpdf"] = options / qpdf;
}
BENCHMARK(BM_PdfPrintOptions1000Pages)->Unit(benchmark::kMillisecond);

}  // namespace
