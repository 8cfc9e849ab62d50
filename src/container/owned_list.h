// An ordered list that owns its items: append, count, item by index.
// Items keep their address while the list lives, so a reference to one stays
// valid until the list is freed.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

namespace zelkor {

template <class Item>
class TOwnedList {
 public:
  // Appends a new default-made item and returns it.
  Item& Add() { return *Items_.emplace_back(std::make_unique<Item>()); }
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  // The item at Index, 0 to Count() - 1.
  Item& Items(int32_t Index) const {
    assert(Index >= 0 && Index < Count());
    return *Items_[static_cast<size_t>(Index)];
  }

 private:
  std::vector<std::unique_ptr<Item>> Items_;
};

}  // namespace zelkor
