#include "container/hash_table.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

TEST(StringKeyHashTable, HashesKeysToTheirBuckets) {
  const TStringKeyHashTable table;
  EXPECT_EQ(table.BucketCount(), 251);
  const struct {
    const char* key;
    int32_t bucket;
  } cases[] = {
      {"", 0}, {"abc", 225}, {"ABC", 130}, {"Mathematics", 226}, {"AA", 211}, {"NV", 211},
  };
  for (const auto& [key, bucket] : cases) {
    EXPECT_EQ(table.HashOf(std::string(key)), bucket) << key;
  }
  // Bytes above 127 count as 128..255, not as negative characters.
  EXPECT_EQ(table.HashOf(std::string("\xff")), 255 % 251);
}

TEST(StringKeyHashTable, CollidingKeysShareOneChainNewestFirst) {
  TStringKeyHashTable table;
  table.SetValue(std::string("AA"), std::string("first"));
  table.SetValue(std::string("NV"), std::string("second"));

  const THashBucket& bucket = table.Bucket(211);
  ASSERT_EQ(bucket.Count, 2);
  EXPECT_EQ(VariantText(bucket.Head->Key), "NV");
  EXPECT_EQ(VariantText(bucket.Head->BucketNext->Key), "AA");
  EXPECT_EQ(bucket.Head->BucketNext->BucketPrev, bucket.Head);
  EXPECT_EQ(table.First(), bucket.Head);
  EXPECT_EQ(table.First()->Next->Prev, table.First());
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(VariantText(table.GetValue(std::string("AA"))), "first");
  EXPECT_EQ(VariantText(table.GetValue(std::string("NV"))), "second");
}

TEST(StringKeyHashTable, SetValueReplacesInPlace) {
  TStringKeyHashTable table;
  table.SetValue(std::string("Bees"), std::string("BEES"));
  table.SetValue(std::string("Bees"), std::string("BUZZ"));
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(VariantText(table.GetValue(std::string("Bees"))), "BUZZ");
  // The empty string is a key like any other.
  table.SetValue(std::string(""), std::string(""));
  EXPECT_EQ(table.Bucket(0).Count, 1);
  EXPECT_EQ(VariantText(table.GetValue(std::string(""))), "");
}

TEST(StringKeyHashTable, ErrorsCarryTheirMessagesAndChangeNothing) {
  TStringKeyHashTable table;
  table.SetValue(std::string("Art"), std::string("ARTS"));

  for (const char* missing : {"art", "Art ", "Ar", "never set"}) {
    try {
      (void)table.GetValue(std::string(missing));
      ADD_FAILURE() << "no error for '" << missing << "'";
    } catch (const EHashError& e) {
      EXPECT_STREQ(e.what(), "Hash key not found");
    }
  }
  EXPECT_EQ(table.Find(std::string("art"), true, -1), nullptr);

  try {
    table.Add(std::string("Art"), std::string("OTHER"));
    ADD_FAILURE() << "Add of a held key succeeded";
  } catch (const EHashError& e) {
    EXPECT_STREQ(e.what(), "Hash key already exists");
  }
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(VariantText(table.GetValue(std::string("Art"))), "ARTS");

  for (const int32_t index : {251, 1000}) {
    try {
      (void)table.Find(std::string("Art"), true, index);
      ADD_FAILURE() << "bucket " << index << " accepted";
    } catch (const EHashError& e) {
      EXPECT_STREQ(e.what(), "Bucket index out of bounds");
    }
  }
  // A bucket the caller computed right is used as given.
  EXPECT_NE(table.Find(std::string("Art"), false, table.HashOf(std::string("Art"))), nullptr);
}

TEST(StringKeyHashTable, ClearEmptiesAndTheTableFillsAgain) {
  TStringKeyHashTable table;
  table.Clear();
  EXPECT_EQ(table.Count(), 0);

  for (int i = 0; i < 600; ++i) table.SetValue(std::to_string(i), std::string("v"));
  EXPECT_EQ(table.Count(), 600);
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.First(), nullptr);
  for (int32_t b = 0; b < table.BucketCount(); ++b) {
    EXPECT_EQ(table.Bucket(b).Count, 0);
    EXPECT_EQ(table.Bucket(b).Head, nullptr);
  }
  table.SetValue(std::string("Mathematics"), std::string("MATH"));
  EXPECT_EQ(table.Bucket(226).Count, 1);
  EXPECT_EQ(VariantText(table.GetValue(std::string("Mathematics"))), "MATH");
}

}  // namespace
}  // namespace zelkor
