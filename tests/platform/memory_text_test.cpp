// Memory and bounded text operations.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "dyx_test.h"

namespace {

// The size includes the terminator: 6 holds "hello" and 5 cuts it to "hell".
TEST(PlatformText, StrlcpyCutsAndTerminates) {
  struct Case {
    const char *src;
    size_t size;
    const char *expected;
  } const cases[] = {
      {"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
      {"hello", 1, ""},       {"", 4, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " in " << c.size);
    char dst[16];
    // The filler makes any byte written beyond the terminator's place visible.
    std::memset(dst, '#', sizeof dst);
    // The result is the length of the source, not of the copy, so a result of size or more tells
    // the caller that text was cut.
    EXPECT_EQ(S_Strlcpy(dst, c.src, c.size), std::strlen(c.src));
    EXPECT_STREQ(dst, c.expected);
    EXPECT_EQ(dst[c.size], '#');  // nothing written past the room given
  }
  char dst[4] = "abc";
  // With no room at all nothing is written, not even a terminator, so the old text stays.
  EXPECT_EQ(S_Strlcpy(dst, "hello", 0), 5u);
  EXPECT_STREQ(dst, "abc");
  EXPECT_EQ(S_Strlcpy(dst, nullptr, sizeof dst), 0u);
  EXPECT_STREQ(dst, "");
  EXPECT_EQ(S_Strlcpy(nullptr, "hello", 10), 5u);
}

// The cases treat 0x81 to 0x9f and 0xe0 to 0xfc as lead bytes of a pair. With size 4 there is room
// for three bytes: the first pair takes two, and the third byte is dropped rather than left as
// half a character.
TEST(PlatformText, StrncpyKNeverSplitsADoubleByteCharacter) {
  // In the row with "\x81\x81" only a walk from the start tells lead from second byte; looking
  // back from the cut could not.
  struct Case {
    const char *src;
    size_t size;
    const char *expected;
  } const cases[] = {
      {"\x82\xa0\x82\xa2", 5, "\x82\xa0\x82\xa2"},  // two characters, room for both
      {"\x82\xa0\x82\xa2", 4, "\x82\xa0"},          // the second would be cut
      {"\x82\xa0\x82\xa2", 3, "\x82\xa0"},
      {"\x82\xa0\x82\xa2", 2, ""},
      {"a\x82\xa0", 3, "a"},
      {"ab\x82\xa0", 4, "ab"},
      {"ab\x82", 10, "ab"},  // a lead byte without its second byte
      {"\x81\x81"
       "A",
       4,
       "\x81\x81"
       "A"},  // a second byte that looks like a lead
      {"\x81\x81"
       "A",
       3, "\x81\x81"},
      {"\x9f\x40\xe0\x40\xfc\xfc", 6, "\x9f\x40\xe0\x40"},
      {"\xb1\xb2\xb3", 3, "\xb1\xb2"},      // half-width katakana are single bytes
      {"\x80\xa0\xfd", 4, "\x80\xa0\xfd"},  // no lead bytes at all
      {"plain", 3, "pl"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "size " << c.size << " src " << testing::PrintToString(c.src));
    char dst[16];
    std::memset(dst, '#', sizeof dst);
    // As with S_Strlcpy, the whole source length comes back, including a lone lead byte that was
    // not copied.
    EXPECT_EQ(S_StrncpyK(dst, c.src, c.size), std::strlen(c.src));
    EXPECT_EQ(std::string(dst), std::string(c.expected));
  }
  char dst[4] = "abc";
  EXPECT_EQ(S_StrncpyK(dst, "\x82\xa0", 0), 2u);
  EXPECT_STREQ(dst, "abc");
  EXPECT_EQ(S_StrncpyK(nullptr, "x", 4), 1u);
}

// Blanks may stand before and after the number, but not between sign and digits. A value that
// doesn't fit is an error, not a clamped result: 2147483647 passes and 2147483648 fails.
TEST(PlatformText, StringToIntTakesOnlyAWholeNumber) {
  struct Case {
    const char *text;
    int32_t rc;
    int32_t value;
  } const cases[] = {
      {"42", 0, 42},
      {"  -17", 0, -17},
      {"\t+5", 0, 5},
      {"7  ", 0, 7},
      {" 12 \t", 0, 12},
      {"0", 0, 0},
      {"-0", 0, 0},
      {"007", 0, 7},
      {"2147483647", 0, INT32_MAX},
      {"-2147483648", 0, INT32_MIN},
      {"2147483648", -1, 0},
      {"-2147483649", -1, 0},
      {"99999999999999999999999", -1, 0},
      {"", -1, 0},
      {"   ", -1, 0},
      {"-", -1, 0},
      {"+", -1, 0},
      {"--1", -1, 0},
      {"12a", -1, 0},
      {"1 2", -1, 0},
      {"0x10", -1, 0},
      {"1.5", -1, 0},
      {"- 1", -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A starting value that no row expects, so a write on the failure path would be noticed.
    int32_t value = 777;
    EXPECT_EQ(S_StringToInt(c.text, &value), c.rc);
    EXPECT_EQ(value, c.rc == 0 ? c.value : 777);  // untouched on failure
  }
  int32_t value = 0;
  EXPECT_NE(S_StringToInt(nullptr, &value), 0);
  EXPECT_NE(S_StringToInt("1", nullptr), 0);
}

// Unlike S_StringToInt this has no error result: it stops at the first character that doesn't
// belong, clamps to the int32_t range, and gives 0 for "abc" just as for no text.
TEST(PlatformText, StringToLongTakesTheLeadingNumber) {
  struct Case {
    const char *text;
    int32_t value;
  } const cases[] = {
      {"123abc", 123},
      {"  -45", -45},
      {"\n+7x", 7},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MAX},
      {"99999999999999999999", INT32_MAX},
      {"-99999999999999999999", INT32_MIN},
      {" 4096 KB", 4096},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(S_StringToLong(c.text), c.value);
  }
  EXPECT_EQ(S_StringToLong(nullptr), 0);
}

// U+0080 to U+00FF take two bytes in UTF-8, starting with 0xc2 or 0xc3, and fold into one: c3 a9
// becomes e9. Other bytes are kept as they are, so text that is Latin-1 already passes through.
TEST(PlatformText, ConvertTo8BitFoldsLatin1Only) {
  // Some literals are split before the "A" because a hex escape would otherwise swallow it as
  // another digit.
  struct Case {
    const char *in, *out;
  } const cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xc3\xa9", "caf\xe9"},
      {"\xc2\xa0|\xc2\x80|\xc3\xbf", "\xa0|\x80|\xff"},
      {"\xc3\x84rger \xc3\x9f", "\xc4rger \xdf"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},  // the euro sign is not Latin-1
      {"\xc4\x80", "\xc4\x80"},          // U+0100
      {"\xc3", "\xc3"},                  // cut sequence at the end
      {"\xc3"
       "A",
       "\xc3"
       "A"},
      {"\xe9t\xe9", "\xe9t\xe9"},  // already Latin-1
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::string text = c.in;
    S_ConvertTo8BitInPlace(text.data());
    // Folding shortens the text but not the std::string around it, so the comparison goes by the
    // terminator through c_str().
    EXPECT_EQ(std::string(text.c_str()), std::string(c.out));
  }
  S_ConvertTo8BitInPlace(nullptr);
}

TEST(PlatformText, MemstrSearchesTheGivenLengthOnly) {
  const char buffer[] = "abc\0def\0ghi";
  // Without the final terminator the buffer has 3 + 1 + 3 + 1 + 3 = 11 bytes.
  const int32_t length = sizeof buffer - 1;
  EXPECT_EQ(S_memstr(buffer, length, "def"), buffer + 4);  // past an embedded NUL
  EXPECT_EQ(S_memstr(buffer, length, "ghi"), buffer + 8);
  // "ghi" occupies bytes 8 to 10, so a length of 10 cuts off its last character and there is no
  // match.
  EXPECT_EQ(S_memstr(buffer, 10, "ghi"), nullptr);
  EXPECT_EQ(S_memstr(buffer, length, "cd"), nullptr);
  EXPECT_EQ(S_memstr(buffer, length, "a"), buffer);
  EXPECT_EQ(S_memstr(buffer, 0, "a"), nullptr);
  EXPECT_EQ(S_memstr(buffer, -5, "a"), nullptr);
  EXPECT_EQ(S_memstr(nullptr, 5, "a"), nullptr);
  EXPECT_EQ(S_memstr(buffer, length, nullptr), nullptr);
}

// Runs of separators count as one, and those at either end give no empty parts, so ",,a,,b;c;"
// yields three.
TEST(PlatformText, StrtokSplitsOnAnySeparator) {
  char text[] = ",,a,,b;c;";
  char *save = nullptr;
  std::vector<std::string> parts;
  for (char *p = S_Strtok_r(text, ",;", &save); p != nullptr; p = S_Strtok_r(nullptr, ",;", &save))
    parts.emplace_back(p);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(S_Strtok_r(nullptr, ",", &save), nullptr);
  char other[] = "x";
  EXPECT_EQ(S_Strtok_r(other, ",", nullptr), nullptr);
  EXPECT_EQ(S_Strtok_r(other, nullptr, &save), nullptr);
  char *empty = nullptr;
  // With neither a text nor a saved position there is nothing to continue, and the result is null.
  EXPECT_EQ(S_Strtok_r(nullptr, ",", &empty), nullptr);
}

// A request for 0 bytes still gives a pointer, so callers can take null as failure. Blocks from
// S_Malloc, S_Calloc and S_Strdup are all released with S_Free, which accepts null.
TEST(PlatformMemory, AllocationsAndCopies) {
  void *p = S_Malloc(0);
  EXPECT_NE(p, nullptr);  // NULL would mean exhausted
  S_Free(p);
  auto *zeros = static_cast<unsigned char *>(S_Calloc(100, 3));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(zeros[i], 0) << i;
  S_Free(zeros);
  EXPECT_EQ(S_Calloc(SIZE_MAX / 2, 4), nullptr);  // the product overflows
  EXPECT_EQ(S_Malloc(SIZE_MAX), nullptr);
  char *copy = S_Strdup("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  S_Free(copy);
  EXPECT_EQ(S_Strdup(nullptr), nullptr);
  S_Free(nullptr);
}

}  // namespace
