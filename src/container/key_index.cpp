/*
 * An item goes into slot hash & mask or the next free one after it, wrapping round; Insert keeps
 * half the slots free, which is what ends the walks in Find and Place.
 */
#include "container/key_index.h"

#include <algorithm>
#include <functional>

#include "container/hash_table.h"

namespace zelkor {

size_t TKeyIndex::HashOf(const TVariant& Key) {
  return std::hash<TVariant>{}(Key);
}

THashItem* TKeyIndex::Find(const TVariant& Key) const {
  // Without slots, size() - 1 would wrap round and the loop would read outside the array.
  if (Slots_.empty()) return nullptr;
  const size_t hash = HashOf(Key);
  const size_t mask = Slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    ++Probes_;
    const TSlot& slot = Slots_[i];
    if (!slot.Item) return nullptr;
    // The stored hash spares reading the keys of items that cannot match.
    if (slot.Hash == hash && slot.Item->Key == Key) return slot.Item;
  }
}

void TKeyIndex::Insert(THashItem* Item) {
  const size_t hash = HashOf(Item->Key);
  // With 16 slots the eighth item fits (16 > 16 is false); the ninth gives 18 and doubles them to
  // 32.
  if (2 * (Count_ + 1) > Slots_.size()) {
    // Built aside and swapped in, so a failed allocation changes nothing.
    std::vector<TSlot> grown(Slots_.empty() ? 16 : 2 * Slots_.size());
    // The wider mask can move an item's first slot, so each is placed anew from its stored hash.
    for (const TSlot& slot : Slots_) {
      if (slot.Item) Place(grown, slot.Hash, slot.Item);
    }
    Slots_.swap(grown);
  }
  Place(Slots_, hash, Item);
  ++Count_;
}

void TKeyIndex::Clear() {
  std::fill(Slots_.begin(), Slots_.end(), TSlot{});
  Count_ = 0;
}

void TKeyIndex::Place(std::vector<TSlot>& Slots, size_t Hash, THashItem* Item) {
  const size_t mask = Slots.size() - 1;
  size_t i = Hash & mask;
  while (Slots[i].Item) i = (i + 1) & mask;
  Slots[i] = TSlot{Hash, Item};
}

}  // namespace zelkor
