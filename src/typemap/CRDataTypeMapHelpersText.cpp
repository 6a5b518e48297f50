// CRDataTypeMap, converter helpers: the string, byte and blob writers, the blob readers, byte
// values as text, GUID text and record-slot access.
#include <algorithm>

#include "core/CRFunctions.h"
#include "core/CRMemoryUtils.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "datavalues/MemDataStringHeap.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/Guid.h"
#include "platform/Narrow.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "CRDataTypeMap";

// Offsets below 0 count as 0.
inline int64_t Offset(int32_t offset) { return offset < 0 ? 0 : offset; }

// The units available from the offset on (never negative).
inline int64_t Available(int64_t length, int64_t offset) { return length > offset ? length - offset : 0; }

// Plans are computed in 64 bits so that offset plus count cannot overflow; the results are
// saturated here, not wrapped, when they go back to the caller's 32-bit lengths.
inline int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Used when the caller passes a negative length, meaning zero-terminated text. A null pointer then
// counts as empty.
inline int32_t TextLength(const char* text) { return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text)); }
inline int32_t TextLength(const WideChar* text) { return StrLenW(text); }

// The bytes a string-heap block can hold (its header: the int32 capacity 6 bytes before the
// data), so that a kept prefix is never read past the old block.
int64_t HeapBlockCapacity(const void* block) {
  const int32_t size = Load<int32_t>(block, -TStringHeap::HeaderSize);
  return size < 0 ? 0 : size;
}

// Steps shared by every writer: measure, take the offsets, compare S with the room. Returns
// the status; `count` is the number of units to write (negative: none), and `proceed` is
// false when nothing at all is to be done (truncated with ignore off).
struct TWritePlan {
  // Both offsets are stored already raised to at least 0, so callers must use these and not their
  // own parameters.
  int64_t sourceOffset;
  int64_t destOffset;
  // Goes negative when destOffset lies beyond destLen and ignore is on; callers then skip the
  // write.
  int64_t count;
  TConvertStatus status;
  bool proceed;
};

// Ten source units from offset 2 leave 8 available; destLen 12 with destOffset 8 leaves room for
// 4, so the plan is truncated. With ignore on, count is 4 and the caller ends with destLen 12.
// With ignore off, destLen becomes 4 and nothing is written.
TWritePlan PlanWrite(int32_t sourceOffset, int32_t& sourceLen, int32_t destOffset, int32_t& destLen,
                     bool ignore, TConvertStatus truncated) {
  TWritePlan plan{Offset(sourceOffset), Offset(destOffset), 0, csSuccess, true};
  const int64_t available = Available(sourceLen, plan.sourceOffset);
  // Reports what the source offers from the offset on, even when less than that is going to be
  // written.
  sourceLen = Clamp32(available);
  // Negative if the offset is past the end. Available is at least 0, so that case is reported as
  // truncated even for an empty source.
  const int64_t room = static_cast<int64_t>(destLen) - plan.destOffset;
  if (available > room) {
    plan.status = truncated;
    plan.count = room;
    if (!ignore) {
      // On refusal destLen holds the room left after the offset, whereas after a write it holds
      // the end position counted from the start of the destination.
      destLen = Clamp32(room);
      plan.proceed = false;
    }
  } else {
    plan.count = available;
  }
  return plan;
}

// Writes into a buffer of the caller's that must hold one unit more than destLen, since the
// terminator is not counted in the length. Source and destination may overlap, hence memmove.
template <typename C>
TConvertStatus WriteText(const C* source, int32_t sourceOffset, int32_t& sourceLen, C* dest, int32_t destOffset,
                         int32_t& destLen, bool ignore) {
  if (sourceLen < 0) sourceLen = TextLength(source);
  const TWritePlan plan = PlanWrite(sourceOffset, sourceLen, destOffset, destLen, ignore, csStringTruncated);
  if (!plan.proceed) return plan.status;
  // For a negative count the buffer stays untouched, and destOffset plus count below simply gives
  // back the destLen that was passed in.
  if (plan.count >= 0) {
    if (plan.count > 0)
      std::memmove(dest + plan.destOffset, source + plan.sourceOffset, static_cast<size_t>(plan.count) * sizeof(C));
    // Written for a count of 0 too, which ends any existing text at destOffset.
    dest[plan.destOffset + plan.count] = 0;
  }
  destLen = Clamp32(plan.destOffset + plan.count);
  return plan.status;
}

// A new heap block of `units` units (unit bytes each) after `header` bytes, holding the first
// `prefix` units of the old block's payload (at old + header; zeros where the old block is
// missing or shorter). The payload of the new block starts at its byte `header`.
uint8_t* NewBlockWithPrefix(TStringHeap* heap, const void* old, int64_t header, int64_t units, int64_t unit,
                            int64_t prefix) {
  KESTRO_ASSERT(heap != nullptr, UnitName);
  const int64_t bytes = header + units * unit;
  // The upper bound guards the cast to the heap's 32-bit size. The lower one means that a caller
  // must not ask for an empty block.
  KESTRO_ASSERT(bytes > 0 && bytes <= INT32_MAX, UnitName);
  auto* block = static_cast<uint8_t*>(heap->NewBuf(static_cast<int32_t>(bytes)));
  const int64_t prefixBytes = prefix * unit;
  int64_t kept = 0;
  if (old != nullptr && prefixBytes > 0) {
    // Copies no more than the old block holds. A prefix of 10 two-byte units needs 20 bytes; if
    // the old block has 12, those are copied and the other 8 are zeroed below.
    kept = std::min(prefixBytes, std::max<int64_t>(HeapBlockCapacity(old) - header, 0));
    std::memcpy(block + header, static_cast<const uint8_t*>(old) + header, static_cast<size_t>(kept));
  }
  // Only the gap in the prefix is zeroed. The header and the bytes after the prefix are left for
  // the caller to fill.
  if (prefixBytes > kept) std::memset(block + header + kept, 0, static_cast<size_t>(prefixBytes - kept));
  return block;
}

// Heap form of WriteText: a text block is replaced and never grown in place. The text before
// destOffset is carried over from the old block, then the new units and a terminator follow.
template <typename C>
TConvertStatus WriteExtText(TStringHeap* heap, const C* source, int32_t sourceOffset, int32_t& sourceLen,
                            void*& buffer, int32_t destOffset, int32_t& destLen, bool ignore) {
  if (sourceLen < 0) sourceLen = TextLength(source);
  const TWritePlan plan = PlanWrite(sourceOffset, sourceLen, destOffset, destLen, ignore, csStringTruncated);
  if (!plan.proceed) return plan.status;
  if (plan.count >= 0) {
    const int64_t total = plan.destOffset + plan.count;
    // The extra unit is for the terminator, which also keeps the requested size positive when the
    // text is empty.
    uint8_t* block = NewBlockWithPrefix(heap, buffer, 0, total + 1, sizeof(C), plan.destOffset);
    C* text = reinterpret_cast<C*>(block);
    if (plan.count > 0)
      std::memcpy(text + plan.destOffset, source + plan.sourceOffset, static_cast<size_t>(plan.count) * sizeof(C));
    const C zero = 0;
    std::memcpy(text + total, &zero, sizeof zero);
    // The old block is released last, because the prefix, and possibly the source itself, is read
    // from it. The slot is then pointed at the new block, which replaces the old one as its
    // owner's data.
    heap->DisposeBuf(buffer);
    buffer = block;
  }
  destLen = Clamp32(plan.destOffset + plan.count);
  return plan.status;
}

// dtExtBytes (header 0, one spare byte) and dtExtVarBytes (a 16-bit length word first).
TConvertStatus WriteExtByteBlock(TStringHeap* heap, const void* source, int32_t sourceOffset, int32_t& sourceLen,
                                 void*& buffer, int32_t destOffset, int32_t& destLen, bool ignore, bool varBytes) {
  // Bytes have no terminator to measure by, so a negative sourceLen is not looked up as it is for
  // text: it counts as nothing available and comes back as 0.
  const TWritePlan plan = PlanWrite(sourceOffset, sourceLen, destOffset, destLen, ignore, csBinaryTruncated);
  if (!plan.proceed) return plan.status;
  if (plan.count >= 0) {
    const int64_t total = plan.destOffset + plan.count;
    const int64_t header = varBytes ? 2 : 0;
    // Without a length word the spare byte keeps the size above 0 for an empty value, as
    // NewBlockWithPrefix demands. With one, destOffset 3 and count 5 give a block of 2 + 8 bytes.
    uint8_t* block = NewBlockWithPrefix(heap, buffer, header, total + (varBytes ? 0 : 1), 1, plan.destOffset);
    if (varBytes) {
      // The word covers the kept prefix as well as the new bytes, but not itself. A total above
      // 65535 does not fit it.
      const uint16_t word = CheckedNarrow<uint16_t>(total, "Binary value length");  // the 16-bit length word
      std::memcpy(block, &word, sizeof word);
    }
    if (plan.count > 0)
      std::memcpy(block + header + plan.destOffset, static_cast<const uint8_t*>(source) + plan.sourceOffset,
                  static_cast<size_t>(plan.count));
    heap->DisposeBuf(buffer);
    buffer = block;
  }
  destLen = Clamp32(plan.destOffset + plan.count);
  return plan.status;
}

// Writes bytes into the caller's own buffer, so whatever stands before destOffset simply stays
// there. With varBytes the buffer needs two bytes beyond destLen, as the length word is not
// counted in offsets or lengths.
TConvertStatus WriteByteBuffer(const void* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                               int32_t destOffset, int32_t& destLen, bool ignore, bool varBytes) {
  const TWritePlan plan = PlanWrite(sourceOffset, sourceLen, destOffset, destLen, ignore, csBinaryTruncated);
  if (!plan.proceed) return plan.status;
  if (plan.count >= 0) {
    auto* out = static_cast<uint8_t*>(dest);
    if (varBytes) {
      // Holds the end position of the value, not just the number of bytes added: appending 5 bytes
      // at offset 3 stores 8.
      const uint16_t word = CheckedNarrow<uint16_t>(plan.destOffset + plan.count, "Binary value length");
      std::memcpy(out, &word, sizeof word);
      // From here on offsets are relative to the payload behind the word.
      out += 2;
    }
    if (plan.count > 0)
      std::memmove(out + plan.destOffset, static_cast<const uint8_t*>(source) + plan.sourceOffset,
                   static_cast<size_t>(plan.count));
  }
  destLen = Clamp32(plan.destOffset + plan.count);
  return plan.status;
}

// The length word of a dtVarBytes value, read as signed; a negative word counts as 0.
int32_t VarBytesLength(const void* source) {
  const int16_t word = Load<int16_t>(source);
  return word < 0 ? 0 : word;
}

}  // namespace

// ---- record slots ---------------------------------------------------------------------------------

TVariantObject& TDataConverterHelpers::SlotVariant(const void* slot) {
  // The slot is read as the common base pointer first, because a dynamic_cast needs a polymorphic
  // type to start from. A null slot and an object of another type both fail an assertion, unlike
  // in SlotBlob, where null is a normal answer.
  auto* object = static_cast<TSharedObject*>(LoadSlotPointer(slot));
  KESTRO_ASSERT(object != nullptr, UnitName);
  auto* holder = dynamic_cast<TVariantObject*>(object);
  KESTRO_ASSERT(holder != nullptr, UnitName);
  return *holder;
}

// ---- string writers ---------------------------------------------------------------------------------

TConvertStatus TDataConverterHelpers::WriteAnsiString(const char* source, int32_t sourceOffset, int32_t& sourceLen,
                                                      char* dest, int32_t destOffset, int32_t& destLen,
                                                      bool ignore) {
  return WriteText(source, sourceOffset, sourceLen, dest, destOffset, destLen, ignore);
}

TConvertStatus TDataConverterHelpers::WriteWideString(const WideChar* source, int32_t sourceOffset,
                                                      int32_t& sourceLen, WideChar* dest, int32_t destOffset,
                                                      int32_t& destLen, bool ignore) {
  // Offsets and lengths are in 16-bit units here, not bytes; the template scales them by the unit
  // size.
  return WriteText(source, sourceOffset, sourceLen, dest, destOffset, destLen, ignore);
}

TConvertStatus TDataConverterHelpers::WriteExtAnsiString(TStringHeap* heap, const char* source, int32_t sourceOffset,
                                                         int32_t& sourceLen, void*& buffer, int32_t destOffset,
                                                         int32_t& destLen, bool ignore) {
  return WriteExtText(heap, source, sourceOffset, sourceLen, buffer, destOffset, destLen, ignore);
}

TConvertStatus TDataConverterHelpers::WriteExtWideString(TStringHeap* heap, const WideChar* source,
                                                         int32_t sourceOffset, int32_t& sourceLen, void*& buffer,
                                                         int32_t destOffset, int32_t& destLen, bool ignore) {
  // destLen excludes the terminator, and counts 16-bit units although the heap block is sized in
  // bytes.
  return WriteExtText(heap, source, sourceOffset, sourceLen, buffer, destOffset, destLen, ignore);
}

// ---- byte writers -------------------------------------------------------------------------------------

TConvertStatus TDataConverterHelpers::WriteBytes(const void* source, int32_t sourceOffset, int32_t& sourceLen,
                                                 void* dest, int32_t destOffset, int32_t& destLen, bool ignore) {
  return WriteByteBuffer(source, sourceOffset, sourceLen, dest, destOffset, destLen, ignore, false);
}

// The lengths are taken by value, so the adjusted ones stay in the local copies. A caller that
// needs the written length must use the overload with offsets.
TConvertStatus TDataConverterHelpers::WriteBytes(const void* source, int32_t sourceLen, void* dest, int32_t destLen,
                                                 bool ignore) {
  return WriteByteBuffer(source, 0, sourceLen, dest, 0, destLen, ignore, false);
}

// destLen limits the payload alone; dest must have room for two more bytes in front of it.
TConvertStatus TDataConverterHelpers::WriteVarBytes(const void* source, int32_t sourceOffset, int32_t& sourceLen,
                                                    void* dest, int32_t destOffset, int32_t& destLen, bool ignore) {
  return WriteByteBuffer(source, sourceOffset, sourceLen, dest, destOffset, destLen, ignore, true);
}

TConvertStatus TDataConverterHelpers::WriteVarBytes(const void* source, int32_t sourceLen, void* dest,
                                                    int32_t destLen, bool ignore) {
  return WriteByteBuffer(source, 0, sourceLen, dest, 0, destLen, ignore, true);
}

TConvertStatus TDataConverterHelpers::WriteExtBytes(TStringHeap* heap, const void* source, int32_t sourceOffset,
                                                    int32_t& sourceLen, void*& buffer, int32_t destOffset,
                                                    int32_t& destLen, bool ignore) {
  return WriteExtByteBlock(heap, source, sourceOffset, sourceLen, buffer, destOffset, destLen, ignore, false);
}

// Starts at offset 0, so nothing of the old block is carried over and its contents are fully
// replaced.
TConvertStatus TDataConverterHelpers::WriteExtBytes(TStringHeap* heap, const void* source, int32_t sourceLen,
                                                    void*& buffer, int32_t destLen, bool ignore) {
  return WriteExtByteBlock(heap, source, 0, sourceLen, buffer, 0, destLen, ignore, false);
}

TConvertStatus TDataConverterHelpers::WriteExtVarBytes(TStringHeap* heap, const void* source, int32_t sourceOffset,
                                                       int32_t& sourceLen, void*& buffer, int32_t destOffset,
                                                       int32_t& destLen, bool ignore) {
  return WriteExtByteBlock(heap, source, sourceOffset, sourceLen, buffer, destOffset, destLen, ignore, true);
}

// The adjusted lengths are lost to the caller here as well; the stored length can be read from the
// word at the start of the new block.
TConvertStatus TDataConverterHelpers::WriteExtVarBytes(TStringHeap* heap, const void* source, int32_t sourceLen,
                                                       void*& buffer, int32_t destLen, bool ignore) {
  return WriteExtByteBlock(heap, source, 0, sourceLen, buffer, 0, destLen, ignore, true);
}

// Fixed-size values must match exactly: neither a shorter nor a longer source is a success. With
// ignore on, 4 bytes into 8 copies the 4, leaves the last 4 as they were and still returns
// csInvalidBinaryValue.
TConvertStatus TDataConverterHelpers::CopyFixedBytes(const void* source, int32_t sourceLen, void* dest,
                                                     int32_t destLen, bool ignore) {
  if (sourceLen != destLen) {
    // Negative lengths are raised to 0 before the cast to size_t, which would otherwise turn them
    // into huge counts.
    const int32_t count = std::min(std::max(sourceLen, 0), std::max(destLen, 0));
    if (ignore && count > 0) std::memmove(dest, source, static_cast<size_t>(count));
    return csInvalidBinaryValue;
  }
  if (sourceLen > 0) std::memmove(dest, source, static_cast<size_t>(sourceLen));
  return csSuccess;
}

TConvertStatus TDataConverterHelpers::CopyVarBytesToFixed(const void* source, void* dest, int32_t destLen,
                                                          bool ignore) {
  // The payload starts after the two-byte length word, and its stored length, not the room of the
  // source field, is compared with destLen.
  return CopyFixedBytes(static_cast<const uint8_t*>(source) + 2, VarBytesLength(source), dest, destLen, ignore);
}

// ---- blob writers ---------------------------------------------------------------------------------

namespace {

// The blob writers' limit rule: a positive destLen limits the units to destLen - destOffset
// when that is positive; 0 or less means no limit.
struct TBlobPlan {
  int64_t sourceOffset;
  int64_t destOffset;
  // Never negative, unlike the count in TWritePlan, because a limit is applied only when it is
  // above 0.
  int64_t count;
  TConvertStatus status;
  bool proceed;
};

// With destLen 10 and destOffset 4 the limit is 6, so 20 available units are cut to 6 or refused.
// With destOffset 10 the limit would be 0 and is not applied, so all 20 are written. destLen is
// taken by value: a refusal leaves the caller's length unchanged, unlike PlanWrite.
TBlobPlan PlanBlobWrite(int64_t available, int32_t sourceOffset, int32_t& sourceLen, int32_t destOffset,
                        int32_t destLen, bool ignore, TConvertStatus truncated) {
  TBlobPlan plan{Offset(sourceOffset), Offset(destOffset), available, csSuccess, true};
  sourceLen = Clamp32(available);
  if (destLen > 0) {
    const int64_t limit = static_cast<int64_t>(destLen) - plan.destOffset;
    if (limit > 0 && limit < available) {
      plan.status = truncated;
      plan.count = limit;
      plan.proceed = ignore;
    }
  }
  return plan;
}

// Cached mode, cleared when writing at 0, then `bytes` bytes at byte position `position`.
void WriteIntoBlob(TBlob* blob, int64_t position, const void* source, int64_t bytes) {
  blob->SetCached();
  // Clearing drops the old tail, so a shorter value fully replaces a longer one. At a later
  // position the existing contents are kept and the bytes are added to them, which lets a caller
  // write a value in pieces from 0 upward.
  if (position == 0) blob->Clear();
  blob->Write(position, bytes, source);
}

}  // namespace

TBlob* TDataConverterHelpers::SlotBlob(const void* slot) {
  auto* object = static_cast<TSharedObject*>(LoadSlotPointer(slot));
  // An empty slot means that no blob exists yet, so null is passed on and the caller must test for
  // it.
  if (object == nullptr) return nullptr;
  auto* blob = dynamic_cast<TBlob*>(object);
  KESTRO_ASSERT(blob != nullptr, UnitName);
  return blob;
}

TConvertStatus TDataConverterHelpers::WriteBytesToBlob(const void* source, int32_t sourceOffset, int32_t& sourceLen,
                                                       TBlob* blob, int32_t destOffset, int32_t& destLen,
                                                       bool ignore) {
  KESTRO_ASSERT(blob != nullptr, UnitName);
  // The available length is worked out before the call, since PlanBlobWrite overwrites sourceLen
  // with it.
  const TBlobPlan plan = PlanBlobWrite(Available(sourceLen, Offset(sourceOffset)), sourceOffset, sourceLen,
                                       destOffset, destLen, ignore, csBinaryTruncated);
  if (!plan.proceed) return plan.status;
  WriteIntoBlob(blob, plan.destOffset, static_cast<const uint8_t*>(source) + plan.sourceOffset, plan.count);
  destLen = Clamp32(plan.destOffset + plan.count);
  return plan.status;
}

TConvertStatus TDataConverterHelpers::WriteBytesToBlob(const void* source, int32_t sourceLen, TBlob* blob,
                                                       int32_t destLen, bool ignore) {
  // The parameters here serve as the reference arguments of the full overload, so its length
  // results end with this call.
  return WriteBytesToBlob(source, 0, sourceLen, blob, 0, destLen, ignore);
}

// sourceLen is output only: the length comes from the text view, and the value passed in is not
// read.
TConvertStatus TDataConverterHelpers::WriteAnsiStringToBlob(std::string_view text, int32_t sourceOffset,
                                                            int32_t& sourceLen, TBlob* blob, int32_t destOffset,
                                                            int32_t& destLen, bool ignore) {
  KESTRO_ASSERT(blob != nullptr, UnitName);
  const TBlobPlan plan =
      PlanBlobWrite(Available(static_cast<int64_t>(text.size()), Offset(sourceOffset)), sourceOffset, sourceLen,
                    destOffset, destLen, ignore, csStringTruncated);
  if (!plan.proceed) return plan.status;
  // The kind of text is settled while the blob is empty; afterwards it must match. This runs
  // before the blob is cleared, so even a full rewrite at 0 asserts if the blob still holds wide
  // text. It also runs after the plan, so a refused write leaves the flag alone.
  if (blob->GetSize() == 0) {
    blob->SetIsUnicode(false);
  } else {
    KESTRO_ASSERT(!blob->IsUnicode(), UnitName);
  }
  WriteIntoBlob(blob, plan.destOffset, text.data() + plan.sourceOffset, plan.count);
  destLen = Clamp32(plan.destOffset + plan.count);
  return plan.status;
}

TConvertStatus TDataConverterHelpers::WriteWideStringToBlob(std::u16string_view text, int32_t sourceOffset,
                                                            int32_t& sourceLen, TBlob* blob, int32_t destOffset,
                                                            int32_t& destLen, bool ignore, bool checkUnicode) {
  KESTRO_ASSERT(blob != nullptr, UnitName);
  const TBlobPlan plan =
      PlanBlobWrite(Available(static_cast<int64_t>(text.size()), Offset(sourceOffset)), sourceOffset, sourceLen,
                    destOffset, destLen, ignore, csStringTruncated);
  if (!plan.proceed) return plan.status;
  // With checkUnicode off the flag is neither set nor tested, and the 16-bit units are written
  // whatever the blob is marked as.
  if (checkUnicode) {
    if (blob->GetSize() == 0) {
      blob->SetIsUnicode(true);
    } else {
      KESTRO_ASSERT(blob->IsUnicode(), UnitName);
    }
  }
  // The blob works in bytes while the plan and destLen count units, so position and size are
  // doubled: unit offset 3 is byte 6.
  WriteIntoBlob(blob, plan.destOffset * 2, text.data() + plan.sourceOffset, plan.count * 2);
  destLen = Clamp32(plan.destOffset + plan.count);
  return plan.status;
}

// ---- blob readers ---------------------------------------------------------------------------------

namespace {

// The units to read: all that are available without a limit or when the limit is large
// enough, else the limit (csStringTruncated; a limit of 0 or less reads nothing).
int64_t ReadCount(int64_t available, bool noLimit, int64_t limit, TConvertStatus& status) {
  // With 25 available and a limit of 10 the result is 10 and truncated. An empty source with a
  // limit of 0 is still a success.
  if (noLimit || limit >= available) {
    status = csSuccess;
    return available;
  }
  status = csStringTruncated;
  return limit;
}

// `count` bytes from the blob at `position` into a text of unit C (nothing for count <= 0).
template <typename S>
void ReadBlobText(TBlob* blob, int64_t position, int64_t units, S& text) {
  using C = typename S::value_type;
  // Cleared before the early return, so a caller never sees text left over from a previous read.
  text.clear();
  if (units <= 0) return;
  text.resize(static_cast<size_t>(units));
  const int64_t read = blob->Read(position, units * static_cast<int64_t>(sizeof(C)), text.data());
  // The text is cut to what was really read. If 7 bytes arrive for 16-bit units, 3 units remain
  // and the odd byte is dropped; a negative result gives empty text.
  text.resize(static_cast<size_t>(std::max<int64_t>(read, 0)) / sizeof(C));
}

// Reads units of 8-bit text: the status, and sourceLen = the bytes from the offset on.
TConvertStatus ReadAnsi(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen, int32_t destOffset, int64_t limitLen,
                        AnsiString& text) {
  KESTRO_ASSERT(blob != nullptr, UnitName);
  KESTRO_ASSERT(!blob->IsUnicode(), UnitName);
  const int64_t offset = Offset(sourceOffset);
  const int64_t available = Available(blob->GetSize(), offset);
  // Reports the whole remainder of the blob, not the part that is read, so a caller can see how
  // much was cut off.
  sourceLen = Clamp32(available);
  TConvertStatus status;
  const int64_t count = ReadCount(available, limitLen == -1, limitLen - Offset(destOffset), status);
  ReadBlobText(blob, offset, count, text);
  // The text already starts at the requested offset. Left as it was, the offset would be skipped a
  // second time by a caller that passes it on to a writer together with the text.
  sourceOffset = 0;
  return status;
}

TConvertStatus ReadWide(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen, int32_t destOffset, int32_t destLen,
                        WideString& text, bool unicodeRequired) {
  KESTRO_ASSERT(blob != nullptr, UnitName);
  // Callers can switch the test off to read a blob as 16-bit units regardless of its flag.
  if (unicodeRequired) KESTRO_ASSERT(blob->IsUnicode(), UnitName);
  const int64_t offset = Offset(sourceOffset);
  // Sizes are halved to units, so a single odd byte at the end of the blob is not read.
  const int64_t available = Available(blob->GetSize() / 2, offset);
  sourceLen = Clamp32(available);
  TConvertStatus status;
  const int64_t count = ReadCount(available, destLen == -1, int64_t{destLen} - Offset(destOffset), status);
  ReadBlobText(blob, offset * 2, count, text);
  sourceOffset = 0;
  return status;
}

}  // namespace

TConvertStatus TDataConverterHelpers::ReadBlobAsAnsiString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen,
                                                           int32_t destOffset, int32_t destLen, AnsiString& text) {
  return ReadAnsi(blob, sourceOffset, sourceLen, destOffset, destLen, text);
}

TConvertStatus TDataConverterHelpers::ReadAnsiBlobAsWideString(TBlob* blob, int32_t& sourceOffset,
                                                               int32_t& sourceLen, int32_t destOffset,
                                                               int32_t destLen, WideString& text) {
  // A character may take three UTF-8 bytes. A negative length (-1: no limit) stays as it is.
  const int64_t limitLen = destLen < 0 ? destLen : destLen > 715827881 ? 2147483647 : int64_t{destLen} * 3;
  // The largest length multiplied above gives 715827881 x 3 = 2147483643, just inside 32 bits;
  // longer ones use the 32-bit maximum.
  AnsiString bytes;
  const TConvertStatus status = ReadAnsi(blob, sourceOffset, sourceLen, destOffset, limitLen, bytes);
  // The limit was in bytes, so success does not prove that the text fits destLen. With destLen 10
  // the limit is 30 bytes, and 25 ASCII bytes are read in full as 25 characters. The caller still
  // has to compare the lengths.
  text = Utf8DecodeString(bytes);
  // Replaces the byte count set by ReadAnsi, because the caller goes on with the decoded text,
  // whose length is in 16-bit units.
  sourceLen = static_cast<int32_t>(text.size());
  return status;
}

TConvertStatus TDataConverterHelpers::ReadBlobAsWideString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen,
                                                           int32_t destOffset, int32_t destLen, WideString& text,
                                                           bool unicodeRequired) {
  return ReadWide(blob, sourceOffset, sourceLen, destOffset, destLen, text, unicodeRequired);
}

TConvertStatus TDataConverterHelpers::ReadWideBlobAsAnsiString(TBlob* blob, int32_t& sourceOffset,
                                                               int32_t& sourceLen, int32_t destOffset,
                                                               int32_t destLen, AnsiString& text,
                                                               bool unicodeRequired) {
  WideString wide;
  const TConvertStatus status = ReadWide(blob, sourceOffset, sourceLen, destOffset, destLen, wide, unicodeRequired);
  // The limit was applied to 16-bit units before encoding. Characters outside ASCII take more than
  // one byte, so the result can be longer than destLen.
  text = Utf8EncodeString(wide);
  // From here on the length is in UTF-8 bytes of the text returned, no longer in units of the
  // blob.
  sourceLen = static_cast<int32_t>(text.size());
  return status;
}

TConvertStatus TDataConverterHelpers::ReadBlobToBuffer(TBlob* blob, void* dest, int32_t destSize, bool ignore) {
  KESTRO_ASSERT(blob != nullptr, UnitName);
  const int64_t size = blob->GetSize();
  const int32_t room = std::max(destSize, 0);
  // An empty blob is a valid value for a buffer of any size and is read as zeros.
  if (size == 0) {
    if (room > 0) std::memset(dest, 0, static_cast<size_t>(room));
    return csSuccess;
  }
  // Size is not 0 here, so a match means that destSize is positive and room equals it.
  if (size == destSize) {
    blob->Read(0, room, dest);
    return csSuccess;
  }
  // A size mismatch is an error in either mode; ignore only decides whether the common part is
  // delivered. If the blob is shorter, the rest of the buffer keeps its old contents.
  if (ignore && room > 0) blob->Read(0, std::min<int64_t>(size, room), dest);
  return csInvalidBlobValue;
}

namespace {

TConvertStatus ReadBlobBytes(TBlob* blob, int32_t sourceOffset, int32_t& sourceLen, void* dest, int32_t destOffset,
                             int32_t& destLen, bool ignore, bool varBytes) {
  KESTRO_ASSERT(blob != nullptr, UnitName);
  // The length passed in is discarded: the blob's own size is the source length, and PlanWrite
  // then reduces it to the part after the offset.
  sourceLen = Clamp32(blob->GetSize());
  const TWritePlan plan = PlanWrite(sourceOffset, sourceLen, destOffset, destLen, ignore, csBinaryTruncated);
  if (!plan.proceed) return plan.status;
  if (plan.count >= 0) {
    auto* out = static_cast<uint8_t*>(dest);
    if (varBytes) {
      // Stored before the data is read, from the planned count; the number of bytes the blob
      // really delivers is not consulted.
      const uint16_t word = CheckedNarrow<uint16_t>(plan.destOffset + plan.count, "Binary value length");
      std::memcpy(out, &word, sizeof word);
      out += 2;
    }
    if (plan.count > 0) blob->Read(plan.sourceOffset, plan.count, out + plan.destOffset);
  }
  destLen = Clamp32(plan.destOffset + plan.count);
  return plan.status;
}

// Differs from WriteExtByteBlock in how it stores an empty value: no spare byte is added, so empty
// plain bytes get no block at all and the slot becomes null.
TConvertStatus ReadBlobExtBytes(TStringHeap* heap, TBlob* blob, int32_t sourceOffset, int32_t& sourceLen,
                                void*& buffer, int32_t destOffset, int32_t& destLen, bool ignore, bool varBytes) {
  KESTRO_ASSERT(blob != nullptr, UnitName);
  sourceLen = Clamp32(blob->GetSize());
  const TWritePlan plan = PlanWrite(sourceOffset, sourceLen, destOffset, destLen, ignore, csBinaryTruncated);
  if (!plan.proceed) return plan.status;
  if (plan.count >= 0) {
    const int64_t total = plan.destOffset + plan.count;
    const int64_t header = varBytes ? 2 : 0;
    uint8_t* block = nullptr;
    // False only for plain bytes with nothing to store, where NewBlockWithPrefix would assert on a
    // size of 0.
    if (header + total > 0) {
      block = NewBlockWithPrefix(heap, buffer, header, total, 1, plan.destOffset);
      if (varBytes) {
        const uint16_t word = CheckedNarrow<uint16_t>(total, "Binary value length");  // the 16-bit length word
        std::memcpy(block, &word, sizeof word);
      }
      if (plan.count > 0)
        blob->Read(plan.sourceOffset, plan.count, block + header + plan.destOffset);
    }
    // The heap can be null only if no block was needed, since NewBlockWithPrefix asserts that it
    // is there. The old block is released after its prefix has been copied and the blob has been
    // read.
    if (heap != nullptr) heap->DisposeBuf(buffer);
    buffer = block;
  }
  destLen = Clamp32(plan.destOffset + plan.count);
  return plan.status;
}

}  // namespace

TConvertStatus TDataConverterHelpers::ReadBlobToBytes(TBlob* blob, int32_t sourceOffset, int32_t& sourceLen,
                                                      void* dest, int32_t destOffset, int32_t& destLen,
                                                      bool ignore) {
  return ReadBlobBytes(blob, sourceOffset, sourceLen, dest, destOffset, destLen, ignore, false);
}

TConvertStatus TDataConverterHelpers::ReadBlobToVarBytes(TBlob* blob, int32_t sourceOffset, int32_t& sourceLen,
                                                         void* dest, int32_t destOffset, int32_t& destLen,
                                                         bool ignore) {
  return ReadBlobBytes(blob, sourceOffset, sourceLen, dest, destOffset, destLen, ignore, true);
}

TConvertStatus TDataConverterHelpers::ReadBlobToExtBytes(TStringHeap* heap, TBlob* blob, int32_t sourceOffset,
                                                         int32_t& sourceLen, void*& buffer, int32_t destOffset,
                                                         int32_t& destLen, bool ignore) {
  return ReadBlobExtBytes(heap, blob, sourceOffset, sourceLen, buffer, destOffset, destLen, ignore, false);
}

TConvertStatus TDataConverterHelpers::ReadBlobToExtVarBytes(TStringHeap* heap, TBlob* blob, int32_t sourceOffset,
                                                            int32_t& sourceLen, void*& buffer, int32_t destOffset,
                                                            int32_t& destLen, bool ignore) {
  // An empty blob still gets a block here, two bytes holding a length word of 0, because the
  // header alone makes the size positive.
  return ReadBlobExtBytes(heap, blob, sourceOffset, sourceLen, buffer, destOffset, destLen, ignore, true);
}

// ---- byte values as text ---------------------------------------------------------------------------

void TDataConverterHelpers::BytesToAnsiText(const void* source, int32_t& length, AnsiString& text) {
  const auto* bytes = static_cast<const char*>(source);
  // Only zeros at the end are padding: the bytes 41 00 42 00 00 give length 3, with the inner zero
  // kept. The length goes in as the field size and comes out as the text length.
  int32_t n = std::max(length, 0);
  while (n > 0 && bytes[n - 1] == 0) --n;
  text.assign(bytes, static_cast<size_t>(n));
  length = n;
}

void TDataConverterHelpers::BytesToWideText(const void* source, int32_t& length, WideString& text) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  const int32_t n = std::max(length, 0);
  int32_t units = n / 2;
  text.clear();
  // An odd last byte that is not zero becomes one more unit. 41 00 42 gives two units, and nothing
  // needs trimming because the last one is not zero. An odd last byte of zero is padding and is
  // dropped by the halving.
  if (n % 2 == 1 && bytes[n - 1] != 0) {
    // The last unit has only its low byte.
    text.resize(static_cast<size_t>(units + 1));
    if (units > 0) std::memcpy(text.data(), bytes, static_cast<size_t>(units) * 2);
    text[static_cast<size_t>(units)] = bytes[n - 1];
    length = units + 1;
    return;
  }
  text.resize(static_cast<size_t>(units));
  // Whole units are copied first and trimmed afterwards, since a zero byte alone may be half of a
  // real character. 41 00 00 00 gives two units, cut to one.
  if (units > 0) std::memcpy(text.data(), bytes, static_cast<size_t>(units) * 2);
  while (units > 0 && text[static_cast<size_t>(units - 1)] == 0) --units;
  text.resize(static_cast<size_t>(units));
  length = units;
}

void TDataConverterHelpers::VarBytesToAnsiText(const void* source, AnsiString& text, int32_t& length) {
  // The stored word gives the exact length, so trailing zeros belong to the value and are not
  // trimmed as they are in BytesToAnsiText.
  length = VarBytesLength(source);
  text.assign(static_cast<const char*>(source) + 2, static_cast<size_t>(length));
}

void TDataConverterHelpers::VarBytesToWideText(const void* source, WideString& text, int32_t& length) {
  const int32_t count = VarBytesLength(source);
  const auto* bytes = static_cast<const uint8_t*>(source) + 2;
  // Rounded up so that an odd last byte is not lost: 3 bytes give 2 units.
  const int32_t units = (count + 1) / 2;
  // The zero fill matters for an odd count, where the copy below leaves the last byte of the last
  // unit unwritten.
  text.assign(static_cast<size_t>(units), u'\0');
  if (count > 0) std::memcpy(text.data(), bytes, static_cast<size_t>(count));
  length = units;
}

void TDataConverterHelpers::BufferToAnsiText(AnsiString& text, const void* source, int32_t count) {
  // Tested before the cast to size_t, so a missing buffer or a negative count gives empty text.
  if (source == nullptr || count <= 0) {
    text.clear();
    return;
  }
  text.assign(static_cast<const char*>(source), static_cast<size_t>(count));
}

void TDataConverterHelpers::ExtBufferToAnsiText(AnsiString& text, const void* slot, int32_t count) {
  // The slot holds a pointer to the data rather than the data itself; a null pointer in it gives
  // empty text.
  BufferToAnsiText(text, LoadSlotPointer(slot), count);
}

void TDataConverterHelpers::BufferToWideText(WideString& text, const void* source, int32_t count) {
  if (source == nullptr || count <= 0) {
    text.clear();
    return;
  }
  // The count is in characters, so twice as many bytes are read from the source.
  text.resize(static_cast<size_t>(count));
  std::memcpy(text.data(), source, static_cast<size_t>(count) * sizeof(WideChar));
}

void TDataConverterHelpers::ExtBufferToWideText(WideString& text, const void* slot, int32_t count) {
  // As in the narrow form, the slot is followed to its block; the count must not exceed the
  // characters stored there, as it is not compared with the block's size.
  BufferToWideText(text, LoadSlotPointer(slot), count);
}

// ---- GUID text --------------------------------------------------------------------------------------

TConvertStatus TDataConverterHelpers::WriteGuidString(std::string_view text, int32_t& sourceLen, char* dest,
                                                      int32_t& destLen, bool ignore) {
  AnsiString guid = Trim(text);
  // Each brace is added only where it is missing, so a bare 36-character text grows to 38. The
  // size test keeps front and back away from an empty string.
  if (guid.size() > 1) {
    if (guid.front() != '{') guid.insert(guid.begin(), '{');
    if (guid.back() != '}') guid.push_back('}');
  }
  TConvertStatus status = csSuccess;
  if (!TryStrToGUID(guid)) {
    status = csInvalidGUIDValue;
    // The early return leaves dest and both lengths as they were. With ignore on the zero GUID is
    // written instead, but the status stays invalid.
    if (!ignore) return status;
    guid = ZeroGuidString;
  }
  // A valid GUID text is exactly 38 characters: it always fits the 38 + 1 bytes of a dtGuid.
  sourceLen = static_cast<int32_t>(guid.size());
  // destLen is set here, not read: the caller's value does not limit the write, and dest must have
  // room for the full text and its terminator.
  destLen = GuidStringLength;
  const TConvertStatus written = WriteAnsiString(guid.data(), 0, sourceLen, dest, 0, destLen, ignore);
  // The invalid status takes precedence, since writing the substitute text succeeds and would hide
  // it.
  return status != csSuccess ? status : written;
}

TConvertStatus TDataConverterHelpers::BytesToGuidString(const void* source, int32_t& sourceLen, char* dest,
                                                        int32_t& destLen, bool ignore) {
  // Any length other than 16 is invalid. With ignore on, the zero GUID text is written, and that
  // call's own status is dropped in favour of the error.
  if (sourceLen != 16) {
    if (!ignore) return csInvalidGUIDValue;
    WriteGuidString(ZeroGuidString, sourceLen, dest, destLen, ignore);
    return csInvalidGUIDValue;
  }
  char hex[32];
  // The 32 characters are not zero-terminated, so the appends below pass explicit counts. They are
  // split 8-4-4-4-12 in the order produced, with no bytes of the first three groups swapped here.
  BinToHexA(static_cast<const uint8_t*>(source), hex, 16);
  AnsiString guid = "{";
  guid.append(hex, 8).append("-").append(hex + 8, 4).append("-").append(hex + 12, 4).append("-");
  guid.append(hex + 16, 4).append("-").append(hex + 20, 12).append("}");
  // Goes through the text writer so that both lengths are set in one place: sourceLen comes in as
  // 16 bytes and goes out as 38 characters.
  return WriteGuidString(guid, sourceLen, dest, destLen, ignore);
}

}  // namespace kestro
