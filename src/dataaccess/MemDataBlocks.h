// MemData, record blocks: TBlockManager hands out fixed-size record items cut from blocks
// of many items each, so that fetching thousands of rows costs one allocation per block.
// Free items wait on one doubly linked free list; a block goes back to the system as soon
// as its last item in use is freed.
//
// Block (one allocation of 20 + ItemCount x (RecordSize + 44) bytes; all access memcpy):
//
//   0   uint16   ItemCount   items in the block
//   2   uint16   UsedItems   items of the block handed out
//   4   pointer  Prev        previous block of the block list (nil for the head)
//   12  pointer  Next        next block of the block list
//   20  items    ItemCount consecutive items
//
// Item (RecordSize + 44 bytes; the record list gives the other header bytes their meaning):
//
//   0   pointer  Block       the block holding the item
//   8   pointer  Prev        previous free item (while free)
//   16  pointer  Next        next free item (while free)
//   42  uint8    Marker      0xDD free, 0xEE handed out
//   44  record   RecordSize bytes of record data (the record layout of TData)
//
// The allocator writes no other header byte; AllocItem leaves Prev and Next holding their
// free-list values for the record list to overwrite. Not thread-safe: it serves one record
// store, which one thread uses at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/Bytes.h"
#include "platform/Types.h"

namespace kestro {

using PBlockHeader = uint8_t*;
using PItemHeader = uint8_t*;

// Byte offsets of a block header and their accessors.
namespace BlockHeader {
constexpr int32_t ItemCountOffset = 0;
constexpr int32_t UsedItemsOffset = 2;
constexpr int32_t PrevOffset = 4;
constexpr int32_t NextOffset = 12;
constexpr int32_t HeaderSize = 20;

inline Word ItemCount(const uint8_t* block) { return Load<Word>(block, ItemCountOffset); }
inline void SetItemCount(uint8_t* block, Word v) { Store(block, ItemCountOffset, v); }
inline Word UsedItems(const uint8_t* block) { return Load<Word>(block, UsedItemsOffset); }
inline void SetUsedItems(uint8_t* block, Word v) { Store(block, UsedItemsOffset, v); }
inline PBlockHeader Prev(const uint8_t* block) { return Load<PBlockHeader>(block, PrevOffset); }
inline void SetPrev(uint8_t* block, PBlockHeader v) { Store(block, PrevOffset, v); }
inline PBlockHeader Next(const uint8_t* block) { return Load<PBlockHeader>(block, NextOffset); }
inline void SetNext(uint8_t* block, PBlockHeader v) { Store(block, NextOffset, v); }
}  // namespace BlockHeader

// Byte offsets of the item header fields the allocator uses, and their accessors.
namespace ItemHeader {
constexpr int32_t BlockOffset = 0;
constexpr int32_t PrevOffset = 8;
constexpr int32_t NextOffset = 16;
constexpr int32_t MarkerOffset = 42;
constexpr int32_t HeaderSize = 44;  // the record data follows

constexpr uint8_t MarkerFree = 0xDD;
constexpr uint8_t MarkerInUse = 0xEE;

inline PBlockHeader Block(const uint8_t* item) { return Load<PBlockHeader>(item, BlockOffset); }
inline void SetBlock(uint8_t* item, PBlockHeader v) { Store(item, BlockOffset, v); }
inline PItemHeader Prev(const uint8_t* item) { return Load<PItemHeader>(item, PrevOffset); }
inline void SetPrev(uint8_t* item, PItemHeader v) { Store(item, PrevOffset, v); }
inline PItemHeader Next(const uint8_t* item) { return Load<PItemHeader>(item, NextOffset); }
inline void SetNext(uint8_t* item, PItemHeader v) { Store(item, NextOffset, v); }
inline uint8_t Marker(const uint8_t* item) { return item[MarkerOffset]; }
inline void SetMarker(uint8_t* item, uint8_t v) { item[MarkerOffset] = v; }
inline uint8_t* Data(uint8_t* item) { return item + HeaderSize; }
inline const uint8_t* Data(const uint8_t* item) { return item + HeaderSize; }
}  // namespace ItemHeader

class TBlockManager {
 public:
  static constexpr Word StandardItemCount = 25;

  TBlockManager() = default;
  // FreeAllBlocks.
  ~TBlockManager();
  TBlockManager(const TBlockManager&) = delete;
  TBlockManager& operator=(const TBlockManager&) = delete;

  // Bytes of record data per item; the record list sets it whenever the layout is built
  // (while no block is held).
  int32_t RecordSize = 0;
  // Items per block cut for the free list.
  Word DefaultItemCount = StandardItemCount;

  PItemHeader FirstFree() const { return first_free_; }
  PBlockHeader FirstBlock() const { return first_block_; }

  // The bytes of a block of itemCount items. Above 2147483647 the block is refused with
  // Exception "Memory can't be allocated for <itemCount> rows, size of <RecordSize> each".
  int64_t BlockSize(Word itemCount) const;
  // A block for itemCount items with UsedItems 0 (not initialised otherwise). A stand-alone
  // block has Prev and Next nil and is not linked; any other becomes the head of the
  // block list.
  void AllocBlock(PBlockHeader& block, Word itemCount, bool standAlone = false);
  // A new block for itemCount items in place of block (its header copied, ItemCount set,
  // UsedItems 0; its items are not copied) linked where the old one was; the old block is
  // freed.
  void ReAllocBlock(PBlockHeader& block, Word itemCount);
  // Unlinks the block (unless standAlone) and frees it.
  void FreeBlock(PBlockHeader block, bool standAlone = false);
  // Every linked block freed; no free item left.
  void FreeAllBlocks();
  // A new linked block of DefaultItemCount items, all put on the free list (the last item
  // of the block first in line).
  void AddFreeBlock();

  // Takes the first free item (a new block when none is free). An item on the free list
  // whose marker is not 0xDD fails the assertion (unit MemData); nothing changes then.
  void AllocItem(PItemHeader& item);
  // Returns an item; its block is freed when this was its last item in use. An item whose
  // marker is not 0xEE (freed twice, never handed out), or a damaged marker among the
  // block's other items when the block goes, fails the assertion (unit MemData); nothing
  // changes then.
  void FreeItem(PItemHeader item);

  // The item of a block at a 0-based index.
  PItemHeader BlockItem(PBlockHeader block, int index) const {
    return block + BlockHeader::HeaderSize + static_cast<intptr_t>(index) * (RecordSize + ItemHeader::HeaderSize);
  }
  // RecordSize bytes between a record buffer and an item's record data.
  void PutRecord(PItemHeader item, const void* recBuf) const {
    std::memcpy(ItemHeader::Data(item), recBuf, static_cast<size_t>(RecordSize));
  }
  void GetRecord(const uint8_t* item, void* recBuf) const {
    std::memcpy(recBuf, ItemHeader::Data(item), static_cast<size_t>(RecordSize));
  }
  static uint8_t* GetRecordAddress(PItemHeader item) { return ItemHeader::Data(item); }
  void CopyRecord(const uint8_t* source, PItemHeader dest) const {
    std::memmove(ItemHeader::Data(dest), ItemHeader::Data(source), static_cast<size_t>(RecordSize));
  }

 private:
  void Unlink(PBlockHeader block);
  // Takes a free item off the free list.
  void RemoveFree(PItemHeader item);

  PItemHeader first_free_ = nullptr;
  PBlockHeader first_block_ = nullptr;
};

}  // namespace kestro
