/*
 * Checks the helpers for raw memory: typed reads and writes at any address, copies between byte
 * arrays and pointers, conversion of numbers to and from their bytes, and pointer arithmetic.
 * Expected bytes are spelled out lowest first, so the tests assume a little-endian machine, which
 * one of them asserts. Many helpers come in two forms, through a shifted pointer or through a base
 * with an offset, and both must agree. Each test works on its own buffers, so the order in which
 * they run does not matter.
 */
#include "core/CLRClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/CRFunctions.h"

namespace kestro {
namespace {

// The bytes are chosen so that the type decides the answer: FF FF is -1 as a signed and 65535 as
// an unsigned 16-bit value, and 80 is -128 as a signed byte.
TEST(MarshalTest, TypedReadsSignAndZeroExtendAtAddressAndOffset) {
  const uint8_t bytes[] = {0x00, 0xFF, 0xFF, 0x7F, 0x80};
  EXPECT_EQ(-1, Marshal::ReadInt16(bytes + 1));
  EXPECT_EQ(-1, Marshal::ReadInt16(bytes, 1));
  EXPECT_EQ(65535, Marshal::ReadUInt16(bytes + 1));
  EXPECT_EQ(65535, Marshal::ReadUInt16(bytes, 1));
  EXPECT_EQ(-1, Marshal::ReadSByte(bytes + 1));
  EXPECT_EQ(-1, Marshal::ReadSByte(bytes, 2));
  EXPECT_EQ(255, Marshal::ReadByte(bytes, 1));
  EXPECT_EQ(-128, Marshal::ReadSByte(bytes, 4));
  // Reads in memory order at an odd (unaligned) address: 0x807FFFFF.
  EXPECT_EQ(static_cast<int32_t>(0x807FFFFF), Marshal::ReadInt32(bytes, 1));
  EXPECT_EQ(0x807FFFFFu, Marshal::ReadUInt32(bytes + 1));
  // A negative offset steps back.
  EXPECT_EQ(0x7F, Marshal::ReadByte(bytes + 4, -1));
}

TEST(MarshalTest, WritesAllWidthsInMemoryOrder) {
  uint8_t buf[24] = {};
  Marshal::WriteInt32(buf, 1, 0x04030201);
  // Bytes 0 and 5 must still be zero: the four-byte write at offset 1 touches neither neighbour.
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3, 4, 0}), std::vector<uint8_t>(buf, buf + 6));
  Marshal::WriteInt16(buf + 8, -2);
  EXPECT_EQ(0xFE, buf[8]);
  EXPECT_EQ(0xFF, buf[9]);
  Marshal::WriteInt64(buf, 10, INT64_C(-3));
  EXPECT_EQ(-3, Marshal::ReadInt64(buf + 10));
  Marshal::WriteDouble(buf, 2.5);
  EXPECT_EQ(2.5, Marshal::ReadDouble(buf));
  int target = 0;
  // With eight-byte pointers this covers bytes 3 to 10 and overwrites part of the double and of
  // the 64-bit integer, so both have to be checked before it.
  Marshal::WriteIntPtr(buf + 3, &target);  // unaligned
  EXPECT_EQ(&target, Marshal::ReadIntPtr(buf, 3));
  Marshal::WriteByte(buf, 20, 0xAB);
  Marshal::WriteSByte(buf, 21, -1);
  EXPECT_EQ(0xAB, buf[20]);
  EXPECT_EQ(0xFF, buf[21]);
}

TEST(MarshalTest, CopyOfNoBytesLeavesTheDestination) {
  TBytes source{1, 2, 3};
  uint8_t dest[3] = {9, 9, 9};
  // Zero and negative lengths do nothing and raise nothing.
  for (int32_t length : {0, -5}) {
    Marshal::Copy(source, 0, dest, length);
    EXPECT_EQ((std::vector<uint8_t>{9, 9, 9}), std::vector<uint8_t>(dest, dest + 3));
    TBytes array{7, 7};
    Marshal::CopyToArray(source.data(), array, 0, length);
    EXPECT_EQ((TBytes{7, 7}), array);
  }
  Marshal::Copy(source, 1, dest, 2);
  EXPECT_EQ((std::vector<uint8_t>{2, 3, 9}), std::vector<uint8_t>(dest, dest + 3));
  TBytes array(4);
  // The index counts in the destination here, whereas in Copy it counts in the source. Three bytes
  // land at 1 to 3 and element 0 stays zero.
  Marshal::CopyToArray(source.data(), array, 1, 3);
  EXPECT_EQ((TBytes{0, 1, 2, 3}), array);
}

// No copy is made: the pointer is the string's own storage, so it holds only as long as the string
// lives and keeps its buffer.
TEST(MarshalTest, StringPointersAreTheTextsOwnBuffers) {
  AnsiString text = "abc";
  EXPECT_EQ(static_cast<void*>(text.data()), Marshal::StringToHGlobalAnsi(text));
  WideString wide = u"xy";
  EXPECT_EQ(static_cast<void*>(wide.data()), Marshal::StringToHGlobalUni(wide));

  AnsiString empty;
  WideString emptyWide;
  // An empty text still gives a non-null pointer to a terminator.
  void* p = Marshal::StringToHGlobalAnsi(empty);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, *static_cast<const char*>(p));
  // One static zero character, whichever empty text asks.
  AnsiString otherEmpty;
  EXPECT_EQ(p, Marshal::StringToHGlobalAnsi(otherEmpty));
  EXPECT_EQ(0, Marshal::ReadUInt16(Marshal::StringToHGlobalUni(emptyWide)));
  Marshal::ReleaseStringPtr(p);
}

// Without a length the text ends at the first zero; with one, exactly that many characters are
// taken, zeros included. A null pointer gives an empty text.
TEST(MarshalTest, PtrToStringForms) {
  const char raw[] = {'a', 'b', 0, 'c'};
  EXPECT_EQ("ab", Marshal::PtrToStringAnsi(raw));
  EXPECT_EQ(AnsiString("ab\0c", 4), Marshal::PtrToStringAnsi(raw, 4));
  EXPECT_EQ("", Marshal::PtrToStringAnsi(nullptr));
  // UTF-16 at an odd address.
  uint8_t units[9] = {0, 'h', 0, 'i', 0, 0, 0, 'z', 0};
  // From index 1 the byte pairs are 'h' 0, 'i' 0, 0 0, 'z' 0, that is h, i, a zero unit and z.
  EXPECT_EQ(u"hi", Marshal::PtrToStringUni(units + 1));
  EXPECT_EQ(WideString(u"hi\0z", 4), Marshal::PtrToStringUni(units + 1, 4));
}

TEST(MarshalTest, AllocatorResizesAndFailsWithOutOfMemory) {
  auto* p = static_cast<uint8_t*>(Marshal::AllocHGlobal(4));
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(i + 1);
  // Growing from 4 to 4096 bytes may move the block, so the result must replace p. The first four
  // bytes come along.
  p = static_cast<uint8_t*>(Marshal::ReAllocHGlobal(p, 4096));
  EXPECT_EQ(1, p[0]);
  EXPECT_EQ(4, p[3]);
  Marshal::FreeHGlobal(p);
  Marshal::FreeHGlobal(nullptr);
  void* zero = Marshal::AllocHGlobal(0);
  EXPECT_NE(nullptr, zero);
  Marshal::FreeHGlobal(zero);

  // A negative size is refused with the same exception as one too large to satisfy.
  EXPECT_THROW(Marshal::AllocHGlobal(-1), EOutOfMemory);
#if !defined(__SANITIZE_ADDRESS__)
  // (The address sanitizer's allocator stops the process instead of failing.)
  EXPECT_THROW(Marshal::AllocHGlobal(std::numeric_limits<intptr_t>::max()), EOutOfMemory);
  void* q = Marshal::AllocHGlobal(8);
  EXPECT_THROW(Marshal::ReAllocHGlobal(q, std::numeric_limits<intptr_t>::max()), EOutOfMemory);
  Marshal::FreeHGlobal(q);  // still valid after the failed resize
#endif
}

// After GetIUnknownForObject the count is 1, and that reference belongs to this test. AddRef and
// Release answer the new count, 2 and then 1. The last Release deletes the object, so obj and intf
// must not be used after it.
TEST(MarshalTest, InterfaceReferencesCount) {
  class TCounted : public TInterfacedObject {};
  auto* obj = new TCounted;
  IInterface* intf = obj;
  EXPECT_EQ(intf, Marshal::GetIUnknownForObject(intf));
  EXPECT_EQ(1, obj->RefCount());
  EXPECT_EQ(2, Marshal::AddRef(intf));
  EXPECT_EQ(1, Marshal::Release(intf));
  EXPECT_EQ(nullptr, Marshal::GetIUnknownForObject(nullptr));
  Marshal::Release(intf);  // frees it
}

TEST(BitConverterTest, BytesInMemoryOrderAndBack) {
  EXPECT_EQ((TBytes{0x01, 0x00, 0x00, 0x00}), BitConverter::GetBytes(int32_t{1}));
  EXPECT_EQ((TBytes{0xFE, 0xFF}), BitConverter::GetBytes(int16_t{-2}));
  EXPECT_EQ((TBytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), BitConverter::GetBytes(1.0));
  EXPECT_EQ((TBytes{0, 0, 0x80, 0x3F}), BitConverter::GetBytes(1.0f));
  EXPECT_EQ(8u, BitConverter::GetBytes(static_cast<const void*>(nullptr)).size());
  TBytes b = BitConverter::GetBytes(int64_t{-5});
  EXPECT_EQ(8u, b.size());
  EXPECT_EQ(-5, BitConverter::ToInt64(b, 0));

  // The reads overlap: index 1 sees FF FF, index 0 sees 00 FF FF 00, and index 3 sees 00 00 80 3F,
  // the bytes of 1.0f.
  TBytes mixed{0x00, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(-1, BitConverter::ToInt16(mixed, 1));
  EXPECT_EQ(65535, BitConverter::ToUInt16(mixed, 1));
  EXPECT_EQ(0x00FFFF00, BitConverter::ToInt32(mixed, 0));
  EXPECT_EQ(1.0f, BitConverter::ToSingle(mixed, 3));
  EXPECT_EQ(1.0f, BitConverter::ToSingle(mixed.data(), 3));
  EXPECT_EQ(-1, BitConverter::ToInt16(mixed.data(), 1));

  // The bits are reinterpreted, not converted: 1.0 becomes its IEEE pattern, not the integer 1.
  EXPECT_EQ(INT64_C(0x3FF0000000000000), BitConverter::DoubleToInt64Bits(1.0));
  EXPECT_EQ(-2.0, BitConverter::Int64BitsToDouble(static_cast<int64_t>(0xC000000000000000ull)));
  EXPECT_TRUE(BitConverter::IsLittleEndian);
}

TEST(BitConverterTest, ExtendedTakesTenBytesAndRoundTrips) {
  // 1.0 as an 80-bit extended: 64-bit mantissa 0x8000000000000000, exponent 0x3FFF.
  TBytes one{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(one, CRBitConverter::GetBytes(1.0L));
  EXPECT_EQ(1.0L, CRBitConverter::ToExtended(one));
  // The last five values do not survive a detour through double: it would round the first of them
  // and turn the others into zero or infinity.
  for (Extended v : {0.0L, -1.5L, 3.14159265358979323846264338L, 1e4000L, -1e-4000L,
                     std::numeric_limits<Extended>::denorm_min(), std::numeric_limits<Extended>::max()}) {
    TBytes bytes = CRBitConverter::GetBytes(v);
    ASSERT_EQ(10u, bytes.size());
    EXPECT_EQ(v, CRBitConverter::ToExtended(bytes));
  }
  EXPECT_TRUE(std::isinf(CRBitConverter::ToExtended(CRBitConverter::GetBytes(-HUGE_VALL))));
  EXPECT_THROW(CRBitConverter::ToExtended(TBytes(9)), Exception);

  EXPECT_EQ(0x3F800000, CRBitConverter::SingleToInt32Bits(1.0f));
  EXPECT_EQ(-2.0f, CRBitConverter::Int32BitsToSingle(static_cast<int32_t>(0xC0000000u)));
}

// Source and destination overlap in one array. A plain forward loop would give 1, 1, 1, 1, 1, 6 in
// the first case, because it would read bytes it had just overwritten.
TEST(BufferTest, BlockCopiesBehaveAsMemmove) {
  TBytes a{1, 2, 3, 4, 5, 6};
  Buffer::BlockCopyBytes(a, 0, a, 1, 4);
  EXPECT_EQ((TBytes{1, 1, 2, 3, 4, 6}), a);
  TBytes b{1, 2, 3, 4, 5, 6};
  Buffer::BlockCopyBytes(b, 1, b, 0, 4);
  EXPECT_EQ((TBytes{2, 3, 4, 5, 5, 6}), b);
  Buffer::BlockCopyBytes(b, 0, b, 1, 0);
  Buffer::BlockCopyBytes(b, 0, b, 1, -3);
  EXPECT_EQ((TBytes{2, 3, 4, 5, 5, 6}), b);

  static const uint32_t kTable[2] = {0x04030201, 0x08070605};
  TBytes c(4);
  // Offsets count bytes, not elements. The table lies in memory as 1 to 8, so offset 3 starts at
  // the last byte of the first element.
  Buffer::BlockCopyFromArray(kTable, 3, c, 0, 4);
  EXPECT_EQ((TBytes{4, 5, 6, 7}), c);
  uint32_t table[2] = {};
  Buffer::BlockCopyToArray(c.data(), 0, table, 4, 4);
  EXPECT_EQ(0x07060504u, table[1]);
  TBytes d(3);
  Buffer::BlockCopyFromPtr(c.data(), 1, d, 1, 2);
  EXPECT_EQ((TBytes{0, 5, 6}), d);
  uint8_t raw[3] = {};
  Buffer::BlockCopyToPtr(d, 1, raw, 0, 2);
  EXPECT_EQ(5, raw[0]);
  Buffer::SetByte(d, 0, 9);
  EXPECT_EQ(9, Buffer::GetByte(d, 0));
}

TEST(PointerArithmeticTest, OffsetsSubtractAndUnsignedCompare) {
  uint8_t buf[8];
  EXPECT_EQ(buf + 3, PtrOffset(buf + 4, -1));
  EXPECT_EQ(static_cast<const void*>(buf + 5), PtrOffset(static_cast<const void*>(buf), 5));
  // Only the address is computed, so null plus 16 is simply address 16; nothing is read there.
  EXPECT_EQ(reinterpret_cast<void*>(16), PtrOffset(static_cast<void*>(nullptr), 16));
  EXPECT_EQ(-3, PtrSubtract(buf + 1, buf + 4));
  EXPECT_EQ(3, PtrSubtract(buf + 4, buf + 1));

  // Addresses above 2^63 compare as large unsigned numbers, not as negative ones.
  const void* high = reinterpret_cast<const void*>(uintptr_t{0x8000000000000000ull});
  const void* low = reinterpret_cast<const void*>(uintptr_t{0x10});
  EXPECT_EQ(1, PtrCompare(high, low));
  EXPECT_EQ(-1, PtrCompare(low, high));
  EXPECT_EQ(0, PtrCompare(low, low));
  // This form compares base plus offset: buf + 4 and buf + 2 + 2 are one address, hence 0. Offsets
  // may be negative.
  EXPECT_EQ(0, PtrCompare(buf, int32_t{4}, buf + 2, int32_t{2}));
  EXPECT_EQ(-1, PtrCompare(buf, int32_t{-1}, buf, int32_t{0}));
  EXPECT_EQ(1, PtrCompare(buf, int64_t{5}, buf, int64_t{4}));
}

}  // namespace
}  // namespace kestro
