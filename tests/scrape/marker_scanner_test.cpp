#include "scrape/marker_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "scrape/markers.h"

namespace zelkor {
namespace {

// The scanner must answer exactly as FindFrom does for every non-decreasing
// series of starts, zero bytes included: small texts over a tiny alphabet make
// matches, misses and zero bytes between two starts all frequent.
TEST(MarkerScanner, AgreesWithFindFrom) {
  std::mt19937 random(20040301);
  const std::string alphabet("ab\0", 3);
  const std::string markers[] = {"a", "ab", "ba", "aab"};
  for (int round = 0; round < 4000; ++round) {
    std::string text(random() % 12, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    const std::string& marker = markers[random() % std::size(markers)];

    TMarkerScanner scanner(marker, text);
    int32_t start = static_cast<int32_t>(random() % 3) - 1;
    for (int step = 0; step < 8; ++step) {
      ASSERT_EQ(scanner.Find(start), FindFrom(marker, text, start))
          << "marker '" << marker << "' text of " << text.size() << " bytes, start " << start << ", round "
          << round;
      start += static_cast<int32_t>(random() % 4);  // repeats a start now and then
    }
  }
}

}  // namespace
}  // namespace zelkor
