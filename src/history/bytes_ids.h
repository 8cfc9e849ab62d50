// Ids found by byte strings, for the tens of thousands of values, sections
// and versions a recording looks up: every key's bytes in one buffer and the
// slots in one array, so that filling it is a few allocations, a look-up
// follows no pointer, and the whole goes back to the system at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor::history {

class BytesIds {
 public:
  // Room for Count keys without growing.
  void Reserve(size_t Count);
  size_t Size() const { return Keys_.size(); }
  bool Empty() const { return Keys_.empty(); }
  void Clear();

  // The id held for Key, or nullptr; valid until the next key is added.
  const int64_t* Find(std::string_view Key) const;
  int64_t* Find(std::string_view Key);
  // The id held for Key, made 0 (the key copied in) where none is.
  int64_t& Entry(std::string_view Key);
  // Adds Key with Id unless Key is held already; the number of the key
  // (0, 1, ... in the order added), for KeyAt.
  size_t Add(std::string_view Key, int64_t Id);
  // The bytes of key number N; valid until the next key is added.
  std::string_view KeyAt(size_t N) const {
    return std::string_view(Bytes_).substr(Keys_[N].Offset, Keys_[N].Size);
  }

 private:
  struct Key {
    size_t Offset;
    size_t Size;
    int64_t Id;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t Key = kEmpty;  // index into Keys_
    uint32_t HashTop = 0;   // the hash's top bits, to pass most other keys by
  };

  // The slot of Key, or the empty one where it would go.
  size_t SlotOf(std::string_view Key, size_t Hash) const;
  void Grow(size_t Slots);

  std::string Bytes_;
  std::vector<Key> Keys_;
  std::vector<Slot> Slots_;  // a power of two of them, at most half in use
};

}  // namespace zelkor::history
