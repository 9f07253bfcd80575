// The check of a request's values: libcups's rules, with the media types and
// languages that passed remembered. What was remembered must never let a bad value
// through, nor another attribute's syntax.
#include <gtest/gtest.h>

#include <string>

#include "server/ipp/ipp_message.h"

namespace {

using dyxd::ipp::IppMessage;
using dyxd::ipp::ValidAttributes;

IppMessage Request(ipp_tag_t tag, const char *name, const std::string &value) {
  IppMessage r(ippNewRequest(IPP_OP_PRINT_JOB));
  ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               "ipp://127.0.0.1:631/ipp/print");
  ippAddString(r.get(), IPP_TAG_OPERATION, tag, name, nullptr, value.c_str());
  return r;
}

TEST(IppValues, PatternedValuesAreCheckedEveryTimeThoughTheGoodAreRemembered) {
  struct Case {
    ipp_tag_t tag;
    const char *name;
    std::string value;
    bool valid;
  };
  const Case cases[] = {
      {IPP_TAG_MIMETYPE, "document-format", "application/pdf", true},
      {IPP_TAG_MIMETYPE, "document-format", "application pdf", false},
      {IPP_TAG_MIMETYPE, "document-format", "pdf", false},
      {IPP_TAG_MIMETYPE, "document-format", "text/plain;charset=utf-8", true},
      {IPP_TAG_MIMETYPE, "document-format", "application/pdf\n", false},
      {IPP_TAG_MIMETYPE, "document-format", std::string(300, 'a') + "/pdf", false},
      {IPP_TAG_LANGUAGE, "natural-language", "en-GB", true},
      {IPP_TAG_LANGUAGE, "natural-language", "en GB", false},
      {IPP_TAG_LANGUAGE, "natural-language", "toolongtag-x", false},
      // A remembered text in another syntax is checked by that syntax.
      {IPP_TAG_KEYWORD, "sides", "application/pdf", false},
      {IPP_TAG_LANGUAGE, "natural-language", "application/pdf", false},
      {IPP_TAG_MIMETYPE, "document-format", "en-GB", false},
      // A remembered value under a name libcups refuses is refused.
      {IPP_TAG_MIMETYPE, "", "application/pdf", false},
      {IPP_TAG_MIMETYPE, "document format", "application/pdf", false},
      {IPP_TAG_LANGUAGE, "natural\x01language", "en-GB", false},
  };
  // Twice: the second round meets every good type remembered.
  for (int round = 0; round < 2; ++round)
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(round) + " " + c.name + " " + c.value);
      EXPECT_EQ(ValidAttributes(Request(c.tag, c.name, c.value).get()), c.valid);
    }
}

TEST(IppValues, ManyDistinctTypesStillGetTheirCheck) {
  for (int i = 0; i < 200; ++i) {
    const std::string good = "application/x-kind" + std::to_string(i);
    EXPECT_TRUE(ValidAttributes(Request(IPP_TAG_MIMETYPE, "document-format", good).get()));
    EXPECT_FALSE(
        ValidAttributes(Request(IPP_TAG_MIMETYPE, "document-format", good + " bad").get()));
  }
}

}  // namespace
