// Repeated searches for one marker in one text, from starts that never go back.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scrape/markers.h"

namespace zelkor {

// Gives FindFrom(Marker, Text, Start) for a series of Starts that never
// decrease, as a scan over a page asks them. Many nearby starts often share one
// answer (several table rows and the one link that follows them); the answer
// is reused while it still holds, so the scan stays linear in the page size
// rather than searching to the page's end from every row.
class TMarkerScanner {
 public:
  // Marker must not be empty; both texts must outlive the scanner.
  TMarkerScanner(std::string_view Marker, std::string_view Text) : Marker_(Marker), Text_(Text) {
    assert(!Marker.empty());
  }

  int32_t Find(int32_t Start) {
    Start = std::max(Start, 1);
    assert(Start >= Start_);
    if (!Searched_ || !Holds(Start)) Result_ = FindFrom(Marker_, Text_, Start);
    Searched_ = true;
    Start_ = Start;
    return Result_;
  }

 private:
  // Whether the last answer is also the answer for Start.
  bool Holds(int32_t Start) const {
    // A match at or after Start is still the first one from Start.
    if (Result_ != 0) return Result_ >= Start;
    // No match before the first zero byte at or after the last start: the same
    // holds from Start unless a zero byte lies between them, which would let the
    // search area begin anew.
    const int32_t length = TextLength(Text_);
    if (Start > length) return true;
    const auto from = static_cast<size_t>(Start_ - 1);
    return std::memchr(Text_.data() + from, 0, static_cast<size_t>(Start - Start_)) == nullptr;
  }

  std::string_view Marker_;
  std::string_view Text_;
  bool Searched_ = false;
  int32_t Start_ = 1;
  int32_t Result_ = 0;
};

}  // namespace zelkor
