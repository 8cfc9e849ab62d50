/*
 * Turns a list of ids into bytes and back, each way carrying the previous id from a start of 0, so
 * an id can be read only after those before it.
 */
#include "history/positions.h"

namespace zelkor::history {

namespace {

// Low seven bits go first, the high bit marking that more follow: 300 becomes AC 02, and 0 still
// takes one byte.
void PutVarint(std::string& Out, uint64_t Value) {
  while (Value >= 0x80) {
    Out.push_back(static_cast<char>((Value & 0x7f) | 0x80));
    Value >>= 7;
  }
  Out.push_back(static_cast<char>(Value));
}

}  // namespace

std::string EncodePositions(const std::vector<int64_t>& Versions) {
  std::string Out;
  Out.reserve(Versions.size() * 2);
  uint64_t Last = 0;
  for (const int64_t Id : Versions) {
    // The difference in two's complement: wraps as the decoder's sum does.
    const auto Delta = static_cast<int64_t>(static_cast<uint64_t>(Id) - Last);
    Last = static_cast<uint64_t>(Id);
    // The shift by 63 gives all ones for a negative difference, so -3 becomes 5.
    PutVarint(Out, (static_cast<uint64_t>(Delta) << 1) ^ static_cast<uint64_t>(Delta >> 63));
  }
  return Out;
}

std::optional<std::vector<int64_t>> DecodePositions(std::string_view Bytes) {
  std::vector<int64_t> Versions;
  // Each id takes at least one byte, so this is room enough.
  Versions.reserve(Bytes.size());
  int64_t Last = 0;
  size_t i = 0;
  while (i < Bytes.size()) {
    uint64_t Value = 0;
    int Shift = 0;
    for (;;) {
      // Tested before each read: the bytes ended inside a varint, or an eleventh byte would be
      // needed.
      if (i == Bytes.size() || Shift > 63) return std::nullopt;
      const auto Byte = static_cast<unsigned char>(Bytes[i++]);
      // The tenth byte holds the 64th bit only.
      if (Shift == 63 && (Byte & 0x7e) != 0) return std::nullopt;
      Value |= static_cast<uint64_t>(Byte & 0x7f) << Shift;
      Shift += 7;
      if (Byte < 0x80) break;
    }
    // An odd value gives a mask of all ones: 5 becomes 2 ^ ~0, which is -3.
    const auto Delta = static_cast<int64_t>((Value >> 1) ^ (~(Value & 1) + 1));
    int64_t Next = 0;
    if (__builtin_add_overflow(Last, Delta, &Next)) return std::nullopt;
    Last = Next;
    Versions.push_back(Last);
  }
  return Versions;
}

}  // namespace zelkor::history
