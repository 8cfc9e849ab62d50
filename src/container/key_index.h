// Finds the keyed table's items by key in O(1) on average, whatever the length
// of their chains: open addressing over a power-of-two array of (hash, item)
// slots, at most half full, probed linearly. Items are only ever added and all
// removed at once, so no slot is ever emptied on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/variant.h"

namespace zelkor {

struct THashItem;

class TKeyIndex {
 public:
  // The item whose key equals Key, or nullptr.
  THashItem* Find(const TVariant& Key) const;
  // Adds an item whose key the index does not hold. Only allocation can fail,
  // and then the index is as it was.
  void Insert(THashItem* Item);
  // Forgets every item; the slots stay allocated.
  void Clear();

  // How many slots look-ups have examined: the index's work, for tests and
  // benchmarks that check how it scales.
  uint64_t Probes() const { return Probes_; }

 private:
  struct TSlot {
    size_t Hash = 0;
    THashItem* Item = nullptr;  // nullptr: the slot is free
  };
  static size_t HashOf(const TVariant& Key);
  // Puts Item into the first free slot of its probe sequence.
  static void Place(std::vector<TSlot>& Slots, size_t Hash, THashItem* Item);

  std::vector<TSlot> Slots_;  // empty, or a power of two of them
  size_t Count_ = 0;
  mutable uint64_t Probes_ = 0;  // counted by const look-ups too
};

}  // namespace zelkor
