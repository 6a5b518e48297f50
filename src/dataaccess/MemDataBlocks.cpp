// MemData, record blocks.
#include "dataaccess/MemDataBlocks.h"

#include <limits>

#include "core/CLRClasses.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"

namespace kestro {

namespace {
constexpr const char* UnitName = "MemData";
constexpr const char* SMemoryCantBeAllocated = "Memory can't be allocated for %s rows, size of %s each";
}  // namespace

TBlockManager::~TBlockManager() { FreeAllBlocks(); }

int64_t TBlockManager::BlockSize(Word itemCount) const {
  if (RecordSize < 0) RaiseAssertion(UnitName, __LINE__, "Negative record size");
  // 64 bits for every count: a 32-bit product would wrap for large records.
  const int64_t size =
      (static_cast<int64_t>(RecordSize) + ItemHeader::HeaderSize) * itemCount + BlockHeader::HeaderSize;
  if (size > std::numeric_limits<int32_t>::max()) {
    const AnsiString count = IntToStr(itemCount);
    const AnsiString record = IntToStr(RecordSize);
    throw Exception(Format(SMemoryCantBeAllocated, {count, record}));
  }
  return size;
}

void TBlockManager::AllocBlock(PBlockHeader& block, Word itemCount, bool standAlone) {
  const int64_t size = BlockSize(itemCount);
  auto* b = static_cast<PBlockHeader>(Marshal::AllocHGlobal(static_cast<intptr_t>(size)));
  BlockHeader::SetItemCount(b, itemCount);
  BlockHeader::SetUsedItems(b, 0);
  BlockHeader::SetPrev(b, nullptr);
  if (standAlone) {
    BlockHeader::SetNext(b, nullptr);
  } else {
    BlockHeader::SetNext(b, first_block_);
    if (first_block_ != nullptr) BlockHeader::SetPrev(first_block_, b);
    first_block_ = b;
  }
  block = b;
}

void TBlockManager::ReAllocBlock(PBlockHeader& block, Word itemCount) {
  const int64_t size = BlockSize(itemCount);
  auto* b = static_cast<PBlockHeader>(Marshal::AllocHGlobal(static_cast<intptr_t>(size)));
  PBlockHeader old = block;
  std::memcpy(b, old, BlockHeader::HeaderSize);
  BlockHeader::SetItemCount(b, itemCount);
  BlockHeader::SetUsedItems(b, 0);
  PBlockHeader prev = BlockHeader::Prev(b);
  PBlockHeader next = BlockHeader::Next(b);
  if (prev != nullptr)
    BlockHeader::SetNext(prev, b);
  else if (first_block_ == old)
    first_block_ = b;
  if (next != nullptr) BlockHeader::SetPrev(next, b);
  Marshal::FreeHGlobal(old);
  block = b;
}

void TBlockManager::Unlink(PBlockHeader block) {
  PBlockHeader prev = BlockHeader::Prev(block);
  PBlockHeader next = BlockHeader::Next(block);
  if (first_block_ == block) {
    first_block_ = next;
    if (next != nullptr) BlockHeader::SetPrev(next, nullptr);
  } else {
    if (prev != nullptr) BlockHeader::SetNext(prev, next);
    if (next != nullptr) BlockHeader::SetPrev(next, prev);
  }
}

void TBlockManager::FreeBlock(PBlockHeader block, bool standAlone) {
  if (!standAlone) Unlink(block);
  Marshal::FreeHGlobal(block);
}

void TBlockManager::FreeAllBlocks() {
  while (first_block_ != nullptr) FreeBlock(first_block_, false);
  first_free_ = nullptr;
}

void TBlockManager::AddFreeBlock() {
  PBlockHeader block;
  AllocBlock(block, DefaultItemCount, false);
  const Word count = BlockHeader::ItemCount(block);
  for (int i = 0; i < count; ++i) {
    PItemHeader item = BlockItem(block, i);
    ItemHeader::SetBlock(item, block);
    ItemHeader::SetPrev(item, nullptr);
    ItemHeader::SetNext(item, first_free_);
    ItemHeader::SetMarker(item, ItemHeader::MarkerFree);
    if (first_free_ != nullptr) ItemHeader::SetPrev(first_free_, item);
    first_free_ = item;
  }
  BlockHeader::SetUsedItems(block, 0);
}

void TBlockManager::RemoveFree(PItemHeader item) {
  PItemHeader prev = ItemHeader::Prev(item);
  PItemHeader next = ItemHeader::Next(item);
  if (first_free_ == item) {
    first_free_ = next;
    if (next != nullptr) ItemHeader::SetPrev(next, nullptr);
  } else {
    if (prev != nullptr) ItemHeader::SetNext(prev, next);
    if (next != nullptr) ItemHeader::SetPrev(next, prev);
  }
}

void TBlockManager::AllocItem(PItemHeader& item) {
  if (first_free_ == nullptr) AddFreeBlock();
  PItemHeader result = first_free_;
  if (ItemHeader::Marker(result) != ItemHeader::MarkerFree) RaiseAssertion(UnitName, __LINE__);
  ItemHeader::SetMarker(result, ItemHeader::MarkerInUse);
  first_free_ = ItemHeader::Next(result);
  if (first_free_ != nullptr) ItemHeader::SetPrev(first_free_, nullptr);
  PBlockHeader block = ItemHeader::Block(result);
  // A free item was found in the block: its used count is below its 16-bit item count.
  BlockHeader::SetUsedItems(block, static_cast<Word>(BlockHeader::UsedItems(block) + 1));
  item = result;
}

void TBlockManager::FreeItem(PItemHeader item) {
  if (ItemHeader::Marker(item) != ItemHeader::MarkerInUse) RaiseAssertion(UnitName, __LINE__);
  PBlockHeader block = ItemHeader::Block(item);
  const Word used = BlockHeader::UsedItems(block);
  if (used == 0) RaiseAssertion(UnitName, __LINE__);
  if (used == 1) {
    // The block goes: every other item of it must be on the free list. Checked before
    // anything changes.
    const Word count = BlockHeader::ItemCount(block);
    for (int i = 0; i < count; ++i) {
      PItemHeader other = BlockItem(block, i);
      if (other != item && ItemHeader::Marker(other) != ItemHeader::MarkerFree) RaiseAssertion(UnitName, __LINE__);
    }
    ItemHeader::SetMarker(item, ItemHeader::MarkerFree);
    for (int i = 0; i < count; ++i) {
      PItemHeader other = BlockItem(block, i);
      if (other != item) RemoveFree(other);
    }
    FreeBlock(block, false);
    return;
  }
  ItemHeader::SetMarker(item, ItemHeader::MarkerFree);
  ItemHeader::SetPrev(item, nullptr);
  ItemHeader::SetNext(item, first_free_);
  if (first_free_ != nullptr) ItemHeader::SetPrev(first_free_, item);
  first_free_ = item;
  // The item was in use: used is at least 1.
  BlockHeader::SetUsedItems(block, static_cast<Word>(used - 1));
}

}  // namespace kestro
