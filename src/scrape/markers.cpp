#include "scrape/markers.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zelkor {

int32_t TextLength(std::string_view Text) {
  constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(std::min(Text.size(), kMax));
}

std::string CopyText(std::string_view Text, int32_t Index, int32_t Count) {
  const int32_t length = TextLength(Text);
  if (length == 0) return {};
  Index = std::max(Index, 1);
  if (Index > length || Count <= 0) return {};
  const int32_t available = length - Index + 1;
  return std::string(
      Text.substr(static_cast<size_t>(Index - 1), static_cast<size_t>(std::min(Count, available))));
}

int32_t FindFrom(std::string_view Marker, std::string_view Text, int32_t Start) {
  const int32_t length = TextLength(Text);
  Start = std::max(Start, 1);
  if (Start > length) return 0;
  if (Marker.empty()) return 1;

  const std::string_view rest =
      Text.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(length - Start + 1));
  const void* hit = memmem(rest.data(), rest.size(), Marker.data(), Marker.size());
  if (!hit) return 0;
  const auto offset = static_cast<size_t>(static_cast<const char*>(hit) - rest.data());
  // The search area stops at the first zero byte at or after Start: the first
  // match counts only if no zero byte comes before its end (nor would a later
  // one). Only the bytes up to the match are looked at, not the rest of the
  // text, so a scan that calls this from successive positions stays linear.
  if (std::memchr(rest.data(), 0, offset + Marker.size())) return 0;
  return Start + static_cast<int32_t>(offset);
}

std::string ExtractField(std::string_view Label, std::string_view Open, std::string_view Close,
                         std::string_view Text, int32_t Start) {
  const int32_t label = FindFrom(Label, Text, Start);
  if (label == 0) return {};
  const int32_t open = FindFrom(Open, Text, label);
  if (open == 0) return {};
  const int32_t close = FindFrom(Close, Text, open);
  if (close < open) return {};
  // 64-bit so that a marker longer than the text cannot overflow the count.
  const int64_t first = int64_t{open} + TextLength(Open);
  const int64_t count = int64_t{close} - first;
  if (count <= 0 || first > std::numeric_limits<int32_t>::max()) return {};
  return CopyText(Text, static_cast<int32_t>(first), static_cast<int32_t>(count));
}

std::string StripTags(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  bool outside = true;
  bool blankPending = false;
  for (const char c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '<') {
      outside = false;
    } else if (byte == '>') {
      outside = true;
    } else if (!outside) {
      // Inside a tag: dropped.
    } else if (byte <= 32) {
      if (!out.empty()) blankPending = true;
    } else {
      if (blankPending) {
        out.push_back(' ');
        blankPending = false;
      }
      out.push_back(c);
    }
  }
  return out;
}

std::string LeadingDigits(std::string_view Text) {
  size_t n = 0;
  while (n < Text.size() && Text[n] >= '0' && Text[n] <= '9') ++n;
  return std::string(Text.substr(0, n));
}

}  // namespace zelkor
