#include "container/hash_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Three buckets by key length, so short keys collide on purpose.
class TTinyTable final : public TCustomHashTable {
 public:
  TTinyTable() : TCustomHashTable(3) {}
  int32_t HashOf(const TVariant& Key) const override {
    return static_cast<int32_t>(VariantText(Key).size() % 3);
  }
};

// The item a walk of one bucket's chain stops at: what Find has to answer.
const THashItem* WalkChain(const TCustomHashTable& table, const TVariant& key, int32_t bucket) {
  for (const THashItem* item = table.Bucket(bucket).Head; item; item = item->BucketNext) {
    if (item->Key == key) return item;
  }
  return nullptr;
}

TEST(CustomHashTable, FindAnswersWhatTheChainWalkAnswers) {
  TTinyTable table;
  // Nothing and the empty string share bucket 0 and are different keys.
  const std::vector<TVariant> probes = {
      TVariant{},        std::string(""),   std::string("a"),   std::string("b"), std::string("abcd"),
      std::string("ab"), std::string("ba"), std::string("abc"), std::string("A"), std::string("a "),
  };
  // Additions, replacements of held keys and a refused duplicate, checked after every step.
  const struct {
    const char* what;
    TVariant key;
    bool add;
  } steps[] = {
      {"set a", std::string("a"), false},
      {"set b (same bucket)", std::string("b"), false},
      {"set abcd (same bucket)", std::string("abcd"), false},
      {"set a again", std::string("a"), false},
      {"set nothing", TVariant{}, false},
      {"add empty string", std::string(""), true},
      {"add abc (same bucket)", std::string("abc"), true},
      {"add b again", std::string("b"), true},
      {"set ab", std::string("ab"), false},
  };
  const auto check = [&](const std::string& when) {
    for (const TVariant& key : probes) {
      const std::string name =
          std::holds_alternative<std::string>(key) ? "'" + VariantText(key) + "'" : "nothing";
      EXPECT_EQ(table.Find(key, true, -1), WalkChain(table, key, table.HashOf(key))) << when << ", " << name;
      for (int32_t bucket = 0; bucket < table.BucketCount(); ++bucket) {
        const THashItem* walked = WalkChain(table, key, bucket);
        EXPECT_EQ(table.Find(key, true, bucket), walked) << when << ", " << name << " in bucket " << bucket;
        if (!walked) {
          EXPECT_THROW((void)table.Find(key, false, bucket), EHashError) << when << ", " << name;
        }
      }
    }
    // The list and the chains still link and count every item.
    int32_t listed = 0;
    for (const THashItem* item = table.First(); item; item = item->Next) {
      ++listed;
      if (item->Next) {
        EXPECT_EQ(item->Next->Prev, item) << when;
      }
    }
    EXPECT_EQ(listed, table.Count()) << when;
    for (int32_t bucket = 0; bucket < table.BucketCount(); ++bucket) {
      int32_t chained = 0;
      for (const THashItem* item = table.Bucket(bucket).Head; item; item = item->BucketNext) {
        ++chained;
        EXPECT_EQ(item->BucketIndex, bucket) << when;
      }
      EXPECT_EQ(chained, table.Bucket(bucket).Count) << when;
    }
  };

  for (int round = 0; round < 2; ++round) {
    for (const auto& [what, key, add] : steps) {
      const TVariant value = std::string(what);
      if (add && table.Find(key, true, -1)) {
        EXPECT_THROW(table.Add(key, value), EHashError) << what;
      } else if (add) {
        table.Add(key, value);
      } else {
        table.SetValue(key, value);
      }
      check(what);
    }
    EXPECT_EQ(table.Count(), 7);
    EXPECT_EQ(table.Bucket(1).Count, 3);
    // Replacing a value keeps the item where it was: a, set first, is the oldest of bucket 1.
    const THashItem* a = table.Find(std::string("a"), false, -1);
    EXPECT_EQ(a->BucketNext, nullptr);
    EXPECT_EQ(VariantText(a->Value), "set a again");
    EXPECT_EQ(VariantText(table.First()->Key), "ab");
    table.Clear();
    check("after Clear");
  }
}

// Department names as a department page gives them, Count of them.
std::vector<std::string> DepartmentNames(int count) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) names.push_back("Department of Applied Things " + std::to_string(i));
  return names;
}

// The work of filling the map with Count names and looking each one up, as the
// department pages and the class pages do.
uint64_t WorkOfFillingAndReading(int count) {
  TStringKeyHashTable table;
  const std::vector<std::string> names = DepartmentNames(count);
  for (const std::string& name : names) table.SetValue(name, std::string("ABCD"));
  for (const std::string& name : names) EXPECT_EQ(VariantText(table.GetValue(name)), "ABCD");
  EXPECT_EQ(table.Count(), count);
  return table.Probes();
}

TEST(StringKeyHashTable, WorkGrowsLinearlyWithTheNumberOfKeys) {
  // With 251 chains walked, 200,000 keys cost 16 times the work of 50,000;
  // linear is 4. Counted work does not depend on the machine's load.
  const uint64_t small = WorkOfFillingAndReading(50'000);
  const uint64_t large = WorkOfFillingAndReading(200'000);
  // Every look-up does some work, so the count is not idle.
  EXPECT_GE(small, 50'000u);
  EXPECT_GE(large, 200'000u);
  EXPECT_LE(static_cast<double>(large) / static_cast<double>(small), 6.0) << small << " vs " << large;
}

}  // namespace
}  // namespace zelkor
