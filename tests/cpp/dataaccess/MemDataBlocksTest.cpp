/*
 * Tests the manager that cuts fixed-size record items out of larger blocks, checking both its
 * behaviour and its memory layout. AllocItem takes the head of a free list and cuts a new block of
 * 25 items when that list is empty; FreeItem puts an item back and releases the block once none of
 * its items is in use. Blocks and free items are two separate doubly linked lists, and the helpers
 * walk them by raw offsets. A marker byte at offset 42 of an item header tells an item in use
 * (0xEE) from a free one (0xDD).
 */
#include "dataaccess/MemDataBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "platform/Exceptions.h"

namespace kestro {
namespace {

// Raw reads of the headers, independent of the accessors under test.
template <class T>
T At(const uint8_t* p, int offset) {
  // The bytes are copied because headers may sit at odd addresses, where reading through a cast
  // pointer would be undefined behaviour.
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

// Follows the next pointer at offset 12 from the head, so the result also fixes the order of the
// list, newest block first.
std::vector<PBlockHeader> LinkedBlocks(const TBlockManager& m) {
  std::vector<PBlockHeader> blocks;
  for (PBlockHeader b = m.FirstBlock(); b != nullptr; b = At<PBlockHeader>(b, 12)) blocks.push_back(b);
  return blocks;
}

// Follows the next pointer at offset 16 and compares the previous pointer at offset 8 on the way,
// so each call also checks the links of the whole free list.
std::vector<PItemHeader> FreeList(const TBlockManager& m) {
  std::vector<PItemHeader> items;
  PItemHeader prev = nullptr;
  for (PItemHeader i = m.FirstFree(); i != nullptr; i = At<PItemHeader>(i, 16)) {
    EXPECT_EQ(At<PItemHeader>(i, 8), prev);  // linked both ways
    items.push_back(i);
    prev = i;
  }
  return items;
}

// Passes when the call raises an assertion failure of the unit "MemData"; an exception of another
// type goes on to the test framework and fails the test.
void ExpectAssertion(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no assertion failure";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.UnitName(), "MemData");
  }
}

TEST(MemDataBlocks, TheFirstItemCutsABlockOfTwentyFive) {
  TBlockManager m;
  m.RecordSize = 7;  // an odd record size: every header below sits at odd addresses
  PItemHeader first = nullptr;
  m.AllocItem(first);
  const std::vector<PBlockHeader> blocks = LinkedBlocks(m);
  ASSERT_EQ(blocks.size(), 1u);
  const PBlockHeader block = blocks[0];
  EXPECT_EQ(At<uint16_t>(block, 0), 25);  // ItemCount
  EXPECT_EQ(At<uint16_t>(block, 2), 1);   // UsedItems
  EXPECT_EQ(At<PBlockHeader>(block, 4), nullptr);
  EXPECT_EQ(At<PBlockHeader>(block, 12), nullptr);
  // Items follow the 20-byte header, 7 + 44 bytes each; the last one is handed out first.
  EXPECT_EQ(first, block + 20 + 24 * 51);
  EXPECT_EQ(first[42], 0xEE);
  // An item's header begins with the address of its block, which is how FreeItem can find the
  // block from the item alone.
  EXPECT_EQ(At<PBlockHeader>(first, 0), block);

  // Takes the other 24 items from the highest address down. At i = 23 two items are in use, 25 -
  // 23, and at i = 0 all 25 are.
  for (int i = 23; i >= 0; --i) {
    PItemHeader item = nullptr;
    m.AllocItem(item);
    EXPECT_EQ(item, block + 20 + i * 51) << i;
    EXPECT_EQ(item[42], 0xEE);
    EXPECT_EQ(At<uint16_t>(block, 2), 25 - i);
  }
  EXPECT_EQ(LinkedBlocks(m), blocks);  // no further block
  EXPECT_EQ(m.FirstFree(), nullptr);

  // The 26th item starts a second block at the head of the list.
  PItemHeader next = nullptr;
  // The free list is empty here, so this call must cut a block; the old block then points back to
  // the new head.
  m.AllocItem(next);
  const std::vector<PBlockHeader> two = LinkedBlocks(m);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], block);
  EXPECT_EQ(At<PBlockHeader>(block, 4), two[0]);

  // Record data behind the header.
  const uint8_t rec[7] = {1, 2, 3, 4, 5, 6, 7};
  uint8_t back[7] = {};
  m.PutRecord(first, rec);
  EXPECT_EQ(TBlockManager::GetRecordAddress(first), first + 44);
  EXPECT_EQ(std::memcmp(first + 44, rec, 7), 0);
  // Source and target lie in different blocks, and only the 7 data bytes after the 44-byte header
  // are compared.
  m.CopyRecord(first, next);
  m.GetRecord(next, back);
  EXPECT_EQ(std::memcmp(back, rec, 7), 0);
}

// When a block is released, its free items must be taken out of the free list wherever they stand
// in it. The order in which the items were freed decides where that is, hence the different
// orders.
TEST(MemDataBlocks, FreeingEveryItemReleasesTheBlock) {
  std::vector<std::vector<int>> orders;
  std::vector<int> ascending(25);
  std::iota(ascending.begin(), ascending.end(), 0);
  orders.push_back(ascending);
  orders.emplace_back(ascending.rbegin(), ascending.rend());
  std::vector<int> inside;  // from the middle outwards
  // Gives 12, 11, 13, 10, 14 and so on to 0, 24; distance 0 is added once so that no item would be
  // freed twice.
  for (int d = 0; d <= 12; ++d) {
    inside.push_back(12 - d);
    if (d != 0) inside.push_back(12 + d);
  }
  orders.push_back(inside);
  std::mt19937 random(7);
  for (int k = 0; k < 5; ++k) {
    std::shuffle(ascending.begin(), ascending.end(), random);
    orders.push_back(ascending);
  }
  for (const std::vector<int>& order : orders) {
    TBlockManager m;
    m.RecordSize = 16;
    // A second block whose items stay: its free items must survive the release.
    std::vector<PItemHeader> items(26);
    // The first 25 items fill one block and the 26th opens the second, which the test calls other.
    for (PItemHeader& item : items) m.AllocItem(item);
    const PBlockHeader other = ItemHeader::Block(items[25]);
    PBlockHeader block = ItemHeader::Block(items[0]);
    std::vector<PItemHeader> ofBlock;
    // Item addresses are collected beforehand, since the block must not be read once its last item
    // is freed.
    for (int i = 0; i < 25; ++i) ofBlock.push_back(m.BlockItem(block, i));
    for (size_t k = 0; k < order.size(); ++k) {
      m.FreeItem(ofBlock[static_cast<size_t>(order[k])]);
      // After step k the block has 24 - k items in use. The last step is left out, as the block's
      // memory is gone by then.
      if (k + 1 < order.size()) {
        EXPECT_EQ(static_cast<size_t>(At<uint16_t>(block, 2)), 24 - k);
      }
    }
    EXPECT_EQ(LinkedBlocks(m), std::vector<PBlockHeader>{other});
    const std::vector<PItemHeader> free = FreeList(m);
    // The other block has one of its 25 items in use, so 24 free ones must remain.
    EXPECT_EQ(free.size(), 24u);
    for (PItemHeader f : free) EXPECT_EQ(ItemHeader::Block(f), other);
    m.FreeItem(items[25]);
    EXPECT_TRUE(LinkedBlocks(m).empty());
    EXPECT_EQ(m.FirstFree(), nullptr);
  }
}

TEST(MemDataBlocks, BadMarkersFailTheAssertionAndChangeNothing) {
  TBlockManager m;
  m.RecordSize = 4;
  PItemHeader a = nullptr, b = nullptr;
  m.AllocItem(a);
  m.AllocItem(b);
  // Leaves one item in use and b free with marker 0xDD, so freeing b again meets the wrong marker.
  m.FreeItem(b);
  const PBlockHeader block = ItemHeader::Block(a);
  const PItemHeader head = m.FirstFree();

  // Freed twice.
  ExpectAssertion([&] { m.FreeItem(b); });
  EXPECT_EQ(m.FirstFree(), head);
  EXPECT_EQ(At<uint16_t>(block, 2), 1);

  // A damaged marker at the head of the free list.
  head[42] = 0x00;
  // AllocItem checks the marker of the head before it takes the item, so a failure leaves the free
  // list and the count of used items as they were.
  ExpectAssertion([&] {
    PItemHeader item = nullptr;
    m.AllocItem(item);
  });
  EXPECT_EQ(m.FirstFree(), head);
  EXPECT_EQ(At<uint16_t>(block, 2), 1);
  // The marker is repaired so that the following steps meet only their own damage.
  head[42] = 0xDD;

  // A damaged marker among the block's other items when its last item goes.
  PItemHeader victim = m.BlockItem(block, 3);
  // Any value other than 0xDD would do for a free item. Freeing a would release the block, and
  // that is when the markers of the other items are checked.
  victim[42] = 0x42;
  ExpectAssertion([&] { m.FreeItem(a); });
  EXPECT_EQ(a[42], 0xEE);
  EXPECT_EQ(LinkedBlocks(m).size(), 1u);
  // Item a is still in use and the other 24 are still linked, so the failed release has undone or
  // touched nothing.
  EXPECT_EQ(FreeList(m).size(), 24u);
  victim[42] = 0xDD;
  m.FreeItem(a);
  EXPECT_TRUE(LinkedBlocks(m).empty());
}

TEST(MemDataBlocks, BlocksAboveTwoGigabytesAreRefused) {
  struct Case {
    int32_t recordSize;
    Word items;
    const char* message;  // nil: allowed (only the size is computed)
  };
  // A block takes (record size + 44) * items + 20 bytes and may have up to 2147483647. With
  // 2147483 bytes per record, 1000 items need 2147527020 and are refused, while 999 need
  // 2145379493 and fit. The one-row case misses the limit by 20 bytes, the block header. The last
  // case comes to 2147483620, and one more byte per record would exceed the limit.
  const Case cases[] = {
      {2147483, 1000, "Memory can't be allocated for 1000 rows, size of 2147483 each"},
      {20000000, 200, "Memory can't be allocated for 200 rows, size of 20000000 each"},
      {2147483647 - 44, 1, "Memory can't be allocated for 1 rows, size of 2147483603 each"},
      {2147483, 999, nullptr},
      {(2147483647 - 20) / 200 - 44, 200, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordSize);
    TBlockManager m;
    m.RecordSize = c.recordSize;
    if (c.message == nullptr) {
      // Allocating would take close to two gigabytes, so the allowed cases stop at the computed
      // size.
      EXPECT_LE(m.BlockSize(c.items), 2147483647);
      EXPECT_EQ(m.BlockSize(c.items), (static_cast<int64_t>(c.recordSize) + 44) * c.items + 20);
      continue;
    }
    try {
      PBlockHeader block = nullptr;
      m.AllocBlock(block, c.items);
      FAIL() << "allocated";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(m.FirstBlock(), nullptr);
    // For this record size even the single-item block needed below would be refused.
    if (c.items == 1) continue;
    // Enlarging a block to that size is refused the same way; the block stays.
    PBlockHeader alone = nullptr;
    m.AllocBlock(alone, 1, true);
    try {
      m.ReAllocBlock(alone, c.items);
      ADD_FAILURE() << "reallocated";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // The failed call must leave the pointer usable and the item count at 1.
    EXPECT_EQ(At<uint16_t>(alone, 0), 1);
    m.FreeBlock(alone, true);
  }
}

// Enlarging may move a block, so the caller's pointer, both neighbours and the list head have to
// follow it.
TEST(MemDataBlocks, ReAllocBlockKeepsItsPlaceInTheList) {
  TBlockManager m;
  m.RecordSize = 8;
  PBlockHeader a = nullptr, b = nullptr, c = nullptr;
  m.AllocBlock(a, 2);
  m.AllocBlock(b, 2);
  m.AllocBlock(c, 2);  // the list: c, b, a
  // Set to 2 by hand so that the reset to 0 by ReAllocBlock can be seen.
  BlockHeader::SetUsedItems(b, 2);

  m.ReAllocBlock(b, 50);
  EXPECT_EQ(LinkedBlocks(m), (std::vector<PBlockHeader>{c, b, a}));
  EXPECT_EQ(At<uint16_t>(b, 0), 50);
  EXPECT_EQ(At<uint16_t>(b, 2), 0);
  EXPECT_EQ(At<PBlockHeader>(a, 4), b);
  EXPECT_EQ(At<PBlockHeader>(b, 4), c);

  // c is the head, with no previous block whose link could be updated; FirstBlock has to change
  // instead.
  m.ReAllocBlock(c, 7);
  EXPECT_EQ(m.FirstBlock(), c);
  EXPECT_EQ(LinkedBlocks(m), (std::vector<PBlockHeader>{c, b, a}));
  EXPECT_EQ(At<PBlockHeader>(c, 4), nullptr);

  // Taking out the middle block must join c and a in both directions.
  m.FreeBlock(b);
  EXPECT_EQ(LinkedBlocks(m), (std::vector<PBlockHeader>{c, a}));
  EXPECT_EQ(At<PBlockHeader>(a, 4), c);
  m.FreeBlock(c);
  EXPECT_EQ(LinkedBlocks(m), (std::vector<PBlockHeader>{a}));
  EXPECT_EQ(At<PBlockHeader>(a, 4), nullptr);

  // A stand-alone block lives outside the list, also when it is enlarged.
  PBlockHeader alone = nullptr;
  // The last argument keeps the block out of the list; FreeBlock is given the same flag below.
  m.AllocBlock(alone, 3, true);
  EXPECT_EQ(At<PBlockHeader>(alone, 4), nullptr);
  EXPECT_EQ(At<PBlockHeader>(alone, 12), nullptr);
  m.ReAllocBlock(alone, 100);
  EXPECT_EQ(At<uint16_t>(alone, 0), 100);
  EXPECT_EQ(LinkedBlocks(m), (std::vector<PBlockHeader>{a}));
  m.FreeBlock(alone, true);
  // Releases a, the one block still linked.
  m.FreeAllBlocks();
  EXPECT_EQ(m.FirstBlock(), nullptr);
}

// Runs 20000 random allocations and frees beside a plain list of the items in use, and compares
// the two at intervals.
TEST(MemDataBlocks, RandomStepsAgreeWithTheModel) {
  std::mt19937 random(2024);
  TBlockManager m;
  m.RecordSize = 13;
  std::vector<PItemHeader> inUse;
  for (int step = 0; step < 20000; ++step) {
    // Allocations make up about 60 percent of the first half and 40 percent of the second, so
    // blocks are first mostly added and then mostly released. With nothing in use the step must
    // allocate, as there is no item to pick.
    const bool alloc = inUse.empty() || (random() % 100) < (step < 10000 ? 60u : 40u);
    if (alloc) {
      PItemHeader item = nullptr;
      m.AllocItem(item);
      // Fills all 13 data bytes, so an item placed too close to the next one would have its
      // neighbour's header overwritten and fail the checks.
      std::memset(item + 44, static_cast<int>(step & 0xFF), 13);  // the record data is the caller's
      inUse.push_back(item);
    } else {
      const size_t k = random() % inUse.size();
      m.FreeItem(inUse[k]);
      // The last entry fills the gap, which removes an item without shifting the rest.
      inUse[k] = inUse.back();
      inUse.pop_back();
    }
    // Walking the lists is slow, so it happens each 97th step; 19999 is not a multiple of 97 and
    // is named so that the final state is compared too.
    if (step % 97 != 0 && step != 19999) continue;
    // Counts, markers and blocks against the model.
    std::map<PBlockHeader, int> used;
    for (PItemHeader item : inUse) {
      EXPECT_EQ(item[42], 0xEE);
      ++used[ItemHeader::Block(item)];
    }
    const std::vector<PBlockHeader> blocks = LinkedBlocks(m);
    EXPECT_EQ(blocks.size(), used.size());  // a block lives exactly while it has items in use
    const std::set<PBlockHeader> linked(blocks.begin(), blocks.end());
    for (const auto& [block, n] : used) {
      EXPECT_TRUE(linked.count(block));
      EXPECT_EQ(At<uint16_t>(block, 2), n);
    }
    const std::vector<PItemHeader> free = FreeList(m);
    // Each block holds 25 items, so those not in use must all be in the free list: 3 blocks with
    // 60 items in use leave 15.
    EXPECT_EQ(free.size(), 25 * blocks.size() - inUse.size());
    for (PItemHeader item : free) {
      EXPECT_EQ(item[42], 0xDD);
      EXPECT_TRUE(linked.count(ItemHeader::Block(item)));
    }
  }
  for (PItemHeader item : inUse) m.FreeItem(item);
  EXPECT_TRUE(LinkedBlocks(m).empty());
  EXPECT_EQ(m.FirstFree(), nullptr);
}

}  // namespace
}  // namespace kestro
