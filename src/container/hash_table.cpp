#include "container/hash_table.h"

namespace zelkor {

TCustomHashTable::TCustomHashTable(int32_t BucketCount)
    : BucketCount_(BucketCount),
      Buckets_(std::make_unique<THashBucket[]>(static_cast<size_t>(BucketCount))) {}

TCustomHashTable::~TCustomHashTable() {
  Clear();
}

THashItem* TCustomHashTable::Find(const TVariant& Key, bool AllowMissing, int32_t BucketIndex) const {
  if (BucketIndex < 0) BucketIndex = HashOf(Key);
  if (BucketIndex >= BucketCount_) Error(2);
  // A negative index even after hashing means the key cannot be held. Keys are
  // unique and every item stands in the chain of its own bucket, so the item
  // the index holds for Key is the one a walk of that chain would stop at, and
  // the chain of any other bucket holds no item with Key.
  if (BucketIndex >= 0) {
    if (THashItem* item = Index_.Find(Key); item && item->BucketIndex == BucketIndex) return item;
  }
  if (!AllowMissing) Error(0);
  return nullptr;
}

TVariant TCustomHashTable::GetValue(const TVariant& Key) const {
  return Find(Key, false, -1)->Value;
}

void TCustomHashTable::SetValue(const TVariant& Key, const TVariant& Value) {
  if (THashItem* item = Find(Key, true, -1)) {
    item->Value = Value;
  } else {
    Add(Key, Value);
  }
}

void TCustomHashTable::Add(const TVariant& Key, const TVariant& Value) {
  const int32_t index = HashOf(Key);
  if (Find(Key, true, index)) Error(1);

  auto owned = std::make_unique<THashItem>(THashItem{index, nullptr, nullptr, nullptr, nullptr, Key, Value});
  // The last step that can fail comes before the item is linked anywhere.
  Index_.Insert(owned.get());
  THashItem* item = owned.release();
  if (First_) First_->Prev = item;
  item->Next = First_;
  First_ = item;

  THashBucket& bucket = Buckets_[static_cast<size_t>(index)];
  if (bucket.Head) bucket.Head->BucketPrev = item;
  item->BucketNext = bucket.Head;
  bucket.Head = item;

  ++Count_;
  ++bucket.Count;
}

void TCustomHashTable::Clear() {
  Count_ = 0;
  Index_.Clear();
  for (int32_t i = 0; i < BucketCount_; ++i) Buckets_[static_cast<size_t>(i)] = THashBucket{};
  while (First_) {
    THashItem* item = First_;
    First_ = item->Next;
    delete item;
  }
}

void TCustomHashTable::Error(int32_t MessageIndex) {
  throw EHashError(HashErrorMessages.at(static_cast<size_t>(MessageIndex)));
}

int32_t TStringKeyHashTable::HashOf(const TVariant& Key) const {
  // Unsigned arithmetic wraps like the 32-bit signed original without being
  // undefined; the conversion back is two's complement (C++20).
  uint32_t h = 0;
  for (const char c : VariantText(Key)) h = h * 37u + static_cast<unsigned char>(c);
  int32_t r = static_cast<int32_t>(h) % kBucketCount;
  if (r < 0) r += kBucketCount;
  return r;
}

}  // namespace zelkor
