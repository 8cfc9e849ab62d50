/*
 * Checks UTF-8 by table-like ranges: the lead byte fixes the length and the range of the second
 * byte, and later bytes need only be continuations. IsValidUtf8 steps from character to character
 * by that length.
 */
#include "text/utf8.h"

namespace zelkor {

namespace {

bool IsContinuation(unsigned char Byte) {
  return (Byte & 0xC0) == 0x80;
}

}  // namespace

size_t Utf8CharacterLength(std::string_view Bytes, size_t At) {
  if (At >= Bytes.size()) return 0;
  if (static_cast<unsigned char>(Bytes[At]) < 0x80) return 1;
  const auto Byte = [&](size_t i) { return static_cast<unsigned char>(Bytes[At + i]); };
  const unsigned char Lead = Byte(0);
  size_t Length;
  unsigned char Low = 0x80, High = 0xBF;  // the range of the second byte
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    // The narrowed ranges reject overlong forms (E0 80 80), surrogates (ED A0 80) and codes past
    // U+10FFFF (F4 90 80 80).
    if (Lead == 0xE0) Low = 0xA0;
    if (Lead == 0xED) High = 0x9F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    if (Lead == 0xF0) Low = 0x90;
    if (Lead == 0xF4) High = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first, so a truncated character is never read past its end.
  if (Bytes.size() - At < Length || Byte(1) < Low || Byte(1) > High) return 0;
  for (size_t i = 2; i < Length; ++i)
    if (!IsContinuation(Byte(i))) return 0;
  return Length;
}

bool IsValidUtf8(std::string_view Bytes) {
  for (size_t At = 0; At < Bytes.size();) {
    const size_t Length = Utf8CharacterLength(Bytes, At);
    if (Length == 0) return false;
    At += Length;
  }
  return true;
}

}  // namespace zelkor
