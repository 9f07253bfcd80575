// Character-set conversions of header texts, in place.
#pragma once

namespace dyx {

// Each two-byte UTF-8 sequence of the Hebrew block (U+05B0..U+05BF,
// U+05C0..U+05C3, U+05D0..U+05EA, U+05F0..U+05F4) becomes one byte of the
// Windows Hebrew code page; every other byte stays.
void ConvertHebrewInPlace(char *text);
// Bytes 0x80..0xFF of the Windows Latin-1 code page become Mac OS Roman bytes.
void ConvertLatinToMacInPlace(char *text);

}  // namespace dyx
