// A chained hash table with a fixed number of buckets and no rehashing.
//
// Every item stands in the list of all items (newest first, from First) and in
// the chain of its bucket (newest first, from the bucket's Head). Items are only
// ever added; Clear and the destructor remove them all.
//
// The chains grow without bound (a department page of 400,000 rows puts some
// 1,600 items in each), so look-ups do not walk them: an index beside them finds
// each key's item, and the list and the chains keep their order and counts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "container/key_index.h"
#include "container/variant.h"

namespace zelkor {

// Raised by the table with one of the texts of HashErrorMessages.
class EHashError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::array<const char*, 3> HashErrorMessages = {
    "Hash key not found",
    "Hash key already exists",
    "Bucket index out of bounds",
};

// One entry. Owns its key and value.
struct THashItem {
  int32_t BucketIndex = 0;
  THashItem* Next = nullptr;        // item added before this one
  THashItem* Prev = nullptr;        // item added after this one
  THashItem* BucketNext = nullptr;  // older item in the same bucket
  THashItem* BucketPrev = nullptr;  // newer item in the same bucket
  TVariant Key;
  TVariant Value;
};

struct THashBucket {
  int32_t Count = 0;
  THashItem* Head = nullptr;  // newest item of the chain
};

// Storage and operations; a descendant decides the bucket count and the hash.
// The bucket count is handed to the constructor because a virtual call from a
// base-class constructor would not reach the descendant.
class TCustomHashTable {
 public:
  virtual ~TCustomHashTable();
  TCustomHashTable(const TCustomHashTable&) = delete;
  TCustomHashTable& operator=(const TCustomHashTable&) = delete;

  // The number of buckets, fixed for the table's life.
  int32_t BucketCount() const { return BucketCount_; }
  // The bucket of a key, 0 to BucketCount() - 1.
  virtual int32_t HashOf(const TVariant& Key) const = 0;

  // The item holding Key, or nullptr when AllowMissing (else "Hash key not
  // found"). A negative BucketIndex means "hash the key"; an index past the
  // last bucket raises "Bucket index out of bounds".
  THashItem* Find(const TVariant& Key, bool AllowMissing, int32_t BucketIndex) const;
  // A copy of Key's value; "Hash key not found" when Key is missing.
  TVariant GetValue(const TVariant& Key) const;
  // Replaces Key's value in place, or adds Key with Value.
  void SetValue(const TVariant& Key, const TVariant& Value);
  // Adds a new item; "Hash key already exists" (and no change) when Key is held.
  void Add(const TVariant& Key, const TVariant& Value);
  // Removes every item; the buckets stay allocated.
  void Clear();
  [[noreturn]] static void Error(int32_t MessageIndex);

  int32_t Count() const { return Count_; }
  const THashItem* First() const { return First_; }
  const THashBucket& Bucket(int32_t Index) const { return Buckets_[static_cast<size_t>(Index)]; }
  // The work look-ups have done so far (index slots examined).
  uint64_t Probes() const { return Index_.Probes(); }

 protected:
  explicit TCustomHashTable(int32_t BucketCount);

 private:
  int32_t BucketCount_;
  THashItem* First_ = nullptr;
  std::unique_ptr<THashBucket[]> Buckets_;
  int32_t Count_ = 0;
  TKeyIndex Index_;  // every item of the list of all items, found by key
};

// 251 buckets; h = h * 37 + byte over the key's text, in 32-bit two's complement.
class TStringKeyHashTable final : public TCustomHashTable {
 public:
  static constexpr int32_t kBucketCount = 251;
  TStringKeyHashTable() : TCustomHashTable(kBucketCount) {}
  int32_t HashOf(const TVariant& Key) const override;
};

}  // namespace zelkor
