// A seeded source of random choices that gives the same sequence on every
// platform and standard library, so a seed always yields the same bulletin.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace zelkor::sample {

class RandomSource {
 public:
  explicit RandomSource(uint64_t Seed) : engine_(Seed) {}

  // A number from 0 to Bound - 1 (Bound > 0). std::mt19937_64's sequence is
  // fixed by the standard; the distributions are not, hence the plain modulo.
  uint32_t Below(uint32_t Bound) { return static_cast<uint32_t>(engine_() % Bound); }
  // A number from Low to High, both included.
  int32_t Between(int32_t Low, int32_t High) {
    return Low + static_cast<int32_t>(Below(static_cast<uint32_t>(High - Low + 1)));
  }
  // True with a chance of Percent in 100.
  bool Chance(uint32_t Percent) { return Below(100) < Percent; }
  uint8_t Byte() { return static_cast<uint8_t>(engine_() >> 56); }

  template <typename T>
  const T& Pick(const std::vector<T>& Items) {
    return Items[Below(static_cast<uint32_t>(Items.size()))];
  }

  // Fisher-Yates with Below, for the same reason as above.
  template <typename T>
  void Shuffle(std::vector<T>& Items) {
    for (size_t i = Items.size(); i > 1; --i) std::swap(Items[i - 1], Items[Below(static_cast<uint32_t>(i))]);
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace zelkor::sample
