// Writes small PDF files with correct cross-reference tables.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dyxtest {

// A PDF file written object by object, with a classic cross-reference table
// whose offsets are right.
class PdfBuilder {
 public:
  // Adds "N 0 obj", the body's lines and "endobj"; returns N (from 1 up).
  int Add(const std::string &body) {
    bodies_.push_back(body);
    return static_cast<int>(bodies_.size());
  }
  // The trailer's lines between "<<" and ">>".
  std::string Build(const std::vector<std::string> &trailer) const {
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies_.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
    }
    xref_ = out.size();
    out += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
      char entry[32];
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
      out += entry;
    }
    out += "trailer\n<<\n";
    for (const auto &line : trailer) out += line + "\n";
    out += ">>\nstartxref\n" + std::to_string(xref_) + "\n%%EOF\n";
    return out;
  }
  size_t XrefOffset() const { return xref_; }

 private:
  std::vector<std::string> bodies_;
  mutable size_t xref_ = 0;
};

// A three-page document with a title and an author, each key on its line.
inline std::string SimplePdf(const std::string &title = "Annual Report",
                             const std::string &author = "Mary Major", int pages = 3) {
  PdfBuilder pdf;
  pdf.Add("<<\n/Type /Catalog\n/Pages 2 0 R\n>>");
  pdf.Add("<<\n/Type /Pages\n/Kids []\n/Count " + std::to_string(pages) + "\n>>");
  pdf.Add("<<\n/Title (" + title + ")\n/Author (" + author + ")\n>>");
  return pdf.Build({"/Size 4", "/Root 1 0 R", "/Info 3 0 R"});
}

}  // namespace dyxtest
