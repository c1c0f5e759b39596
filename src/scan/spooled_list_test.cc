#include "scan/spooled_list.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace surfmend {
namespace {

struct Pair {
  int first = 0;
  int second = 0;
  bool operator==(const Pair&) const = default;
};

std::vector<Pair> pairs(int count, int base) {
  std::vector<Pair> items;
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) items.push_back({base + i, -i});
  return items;
}

// Lists past a chunk keep their items, in order, through moves; a list that
// ends gives its chunks back, and the next one takes them.
TEST(SpooledListTest, KeepsEveryItemAndReusesWhatItGivesBack) {
  ChunkSpool spool;
  constexpr int kCount =
      10 * static_cast<int>(SpooledList<Pair>::kPerChunk) + 7;
  for (const int count : {0, 1, kCount}) {
    SpooledList<Pair> list(&spool);
    for (const Pair& item : pairs(count, 100)) list.append(item);
    EXPECT_EQ(list.size(), static_cast<std::size_t>(count));
    SpooledList<Pair> moved(std::move(list));
    EXPECT_EQ(moved.toVector(), pairs(count, 100));
  }
  {
    // Two lists at once share the spool without mixing their items.
    SpooledList<Pair> a(&spool);
    SpooledList<Pair> b(&spool);
    const std::vector<Pair> first = pairs(kCount, 0);
    const std::vector<Pair> second = pairs(kCount, 50000);
    for (std::size_t i = 0; i < first.size(); ++i) {
      a.append(first[i]);
      b.append(second[i]);
    }
    EXPECT_EQ(a.toVector(), first);
    EXPECT_EQ(b.toVector(), second);
  }
  // The file holds what two lists needed at most, not everything ever
  // spooled: the chunks given back came round again.
  std::set<std::int64_t> taken;
  for (int i = 0; i < 40; ++i) taken.insert(spool.take());
  EXPECT_LT(*taken.rbegin(),
            40 * static_cast<std::int64_t>(ChunkSpool::kChunkSize));
  for (const std::int64_t chunk : taken) spool.giveBack(chunk);
  // Without a spool, a list is an ordinary one in memory.
  SpooledList<int> plain{1, 2, 3};
  EXPECT_EQ(plain.toVector(), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace surfmend
