/*
 * An open-addressed hash table from byte strings to ids: slots hold indexes into a list of keys,
 * whose bytes lie end to end in one buffer. Add and both Find overloads share one probe, and Add
 * appends a key only where the probe ends at an empty slot. Keys leave only through Clear, so
 * probing needs no marks for removed ones.
 */
#include "history/bytes_ids.h"

#include <functional>
#include <stdexcept>

namespace zelkor::history {

namespace {

size_t HashOf(std::string_view Key) {
  return std::hash<std::string_view>{}(Key);
}

uint32_t TopOf(size_t Hash) {
  return static_cast<uint32_t>(static_cast<uint64_t>(Hash) >> 32);
}

}  // namespace

void BytesIds::Reserve(size_t Count) {
  // A power of two lets a mask wrap the index: Reserve(9) asks for 32 slots, as 16 < 18.
  size_t Slots = 16;
  while (Slots < 2 * Count) Slots *= 2;
  if (Slots > Slots_.size()) Grow(Slots);
  Keys_.reserve(Count);
}

void BytesIds::Clear() {
  Bytes_.clear();
  Keys_.clear();
  Slots_.assign(Slots_.size(), Slot{});
}

size_t BytesIds::SlotOf(std::string_view Key, size_t Hash) const {
  const size_t Mask = Slots_.size() - 1;
  const uint32_t Top = TopOf(Hash);
  // Ends only because an empty slot exists, which the half-full limit in Add keeps.
  for (size_t i = Hash & Mask;; i = (i + 1) & Mask) {
    const Slot& S = Slots_[i];
    if (S.Key == kEmpty || (S.HashTop == Top && KeyAt(S.Key) == Key)) return i;
  }
}

void BytesIds::Grow(size_t Slots) {
  Slots_.assign(Slots, Slot{});
  for (size_t k = 0; k < Keys_.size(); ++k) {
    const size_t Hash = HashOf(KeyAt(k));
    Slot& S = Slots_[SlotOf(KeyAt(k), Hash)];
    S.Key = static_cast<uint32_t>(k);
    S.HashTop = TopOf(Hash);
  }
}

const int64_t* BytesIds::Find(std::string_view Key) const {
  if (Keys_.empty()) return nullptr;
  const Slot& S = Slots_[SlotOf(Key, HashOf(Key))];
  return S.Key == kEmpty ? nullptr : &Keys_[S.Key].Id;
}

int64_t* BytesIds::Find(std::string_view Key) {
  return const_cast<int64_t*>(static_cast<const BytesIds&>(*this).Find(Key));
}

size_t BytesIds::Add(std::string_view Key, int64_t Id) {
  // Grow comes before the probe, since it moves the slots; the ninth key turns 16 into 32.
  if (Slots_.empty() || 2 * (Keys_.size() + 1) > Slots_.size()) Grow(Slots_.empty() ? 16 : 2 * Slots_.size());
  const size_t Hash = HashOf(Key);
  Slot& S = Slots_[SlotOf(Key, Hash)];
  if (S.Key != kEmpty) return S.Key;
  if (Keys_.size() >= kEmpty) throw std::length_error("too many keys");
  S.Key = static_cast<uint32_t>(Keys_.size());
  S.HashTop = TopOf(Hash);
  Keys_.push_back({Bytes_.size(), Key.size(), Id});
  Bytes_.append(Key);
  return S.Key;
}

int64_t& BytesIds::Entry(std::string_view Key) {
  return Keys_[Add(Key, 0)].Id;
}

}  // namespace zelkor::history
