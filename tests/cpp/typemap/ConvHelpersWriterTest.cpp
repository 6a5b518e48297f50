// Converter helpers: the string and byte writers with their length and offset rules, the
// string-heap writers, byte values as text and GUID text. Buffers are allocated to their exact
// size so that the sanitizer build catches any write past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ConvTestSupport.h"
#include "datavalues/MemDataStringHeap.h"
#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {
namespace {

using H = TDataConverterHelpers;

// A heap block's reference count (the 16-bit word before the data holds 100 + references).
int RefCount(const void* block) {
  uint16_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(block) - 2, sizeof word);
  return word - TStringHeap::FreeMark;
}

// A byte buffer of exactly `size` bytes, filled with '.'.
struct TBuffer {
  explicit TBuffer(size_t size) : size(size), data(new char[size]) { std::memset(data.get(), '.', size); }
  // The content with '~' for zero bytes.
  std::string Text() const {
    std::string s(data.get(), size);
    for (char& c : s)
      if (c == '\0') c = '~';
    return s;
  }
  size_t size;
  std::unique_ptr<char[]> data;
};

TEST(ConvHelpersWriterTest, WriteAnsiStringContract) {
  struct Row {
    const char* source;
    int32_t sourceOffset, sourceLen;
    const char* prefix;  // already in the destination
    int32_t destOffset, destLen;
    bool ignore;
    TConvertStatus status;
    int32_t sourceLenOut, destLenOut;
    const char* buffer;  // the destLen + 1 bytes afterwards, '~' for zero
  };
  const Row rows[] = {
      // measured up to the zero; exactly the room: terminator after it
      {"abcdef", 0, -1, "", 0, 6, false, csSuccess, 6, 6, "abcdef~"},
      // the source offset is taken from the measured length
      {"abcdef", 2, -1, "", 0, 6, false, csSuccess, 4, 4, "cdef~.."},
      // one character too many: nothing written, DestLen holds the room
      {"abcdef", 0, -1, "", 0, 5, false, csStringTruncated, 6, 5, "......"},
      {"abcdef", 0, -1, "", 0, 5, true, csStringTruncated, 6, 5, "abcde~"},
      // a kept prefix
      {"ab", 0, -1, "XYZ", 3, 10, false, csSuccess, 2, 5, "XYZab~....."},
      {"abcdefgh", 0, -1, "XYZ", 3, 6, true, csStringTruncated, 8, 6, "XYZabc~"},
      // a given length shorter than the text
      {"abcdef", 1, 3, "", 0, 4, false, csSuccess, 2, 2, "bc~.."},
      // the room is negative: nothing is ever written
      {"ab", 0, -1, "", 7, 5, true, csStringTruncated, 2, 5, "......"},
      {"ab", 0, -1, "", 7, 5, false, csStringTruncated, 2, -2, "......"},
      // a source offset beyond the source: nothing available
      {"abc", 9, -1, "", 0, 4, false, csSuccess, 0, 0, "~...."},
      // negative offsets count as 0
      {"abc", -4, -1, "", -2, 3, false, csSuccess, 3, 3, "abc~"},
      // capacity 0
      {"", 0, -1, "", 0, 0, false, csSuccess, 0, 0, "~"},
  };
  for (const Row& row : rows) {
    TBuffer dest(static_cast<size_t>(row.destLen) + 1);
    std::memcpy(dest.data.get(), row.prefix, std::strlen(row.prefix));
    int32_t sourceLen = row.sourceLen;
    int32_t destLen = row.destLen;
    const TConvertStatus status = H::WriteAnsiString(row.source, row.sourceOffset, sourceLen, dest.data.get(),
                                                     row.destOffset, destLen, row.ignore);
    const auto where = ::testing::Message() << row.source << " so" << row.sourceOffset << " do" << row.destOffset
                                            << " dl" << row.destLen << (row.ignore ? " ignore" : "");
    EXPECT_EQ(status, row.status) << where;
    EXPECT_EQ(sourceLen, row.sourceLenOut) << where;
    EXPECT_EQ(destLen, row.destLenOut) << where;
    EXPECT_EQ(dest.Text(), row.buffer) << where;
  }
}

TEST(ConvHelpersWriterTest, WriteWideStringCountsUtf16Units) {
  const std::u16string source = u"a\u00E9\U0001F600z";  // the emoji takes two units: 5 units
  std::vector<WideChar> dest(5, u'.');                   // capacity 4 + terminator
  int32_t sourceLen = -1;
  int32_t destLen = 4;
  EXPECT_EQ(H::WriteWideString(source.c_str(), 0, sourceLen, dest.data(), 0, destLen, false), csStringTruncated);
  EXPECT_EQ(sourceLen, 5);
  EXPECT_EQ(std::u16string(dest.begin(), dest.end()), u".....");
  sourceLen = -1;
  destLen = 4;
  EXPECT_EQ(H::WriteWideString(source.c_str(), 1, sourceLen, dest.data(), 0, destLen, false), csSuccess);
  EXPECT_EQ(sourceLen, 4);
  EXPECT_EQ(destLen, 4);
  EXPECT_EQ(std::u16string(dest.begin(), dest.end()), std::u16string(u"\u00E9\U0001F600z") + u'\0');
}

class ConvHelpersExtWriterTest : public ::testing::Test {
 protected:
  TStringHeap heap;
};

TEST_F(ConvHelpersExtWriterTest, ReplacesTheBlockKeepingThePrefix) {
  char* old = heap.AllocStr("XYZold");
  heap.AddRef(old);  // a second holder keeps the old block alive
  ASSERT_EQ(RefCount(old), 2);
  void* buffer = old;
  int32_t sourceLen = -1;
  int32_t destLen = 10;
  EXPECT_EQ(H::WriteExtAnsiString(&heap, "ab", 0, sourceLen, buffer, 3, destLen, false), csSuccess);
  EXPECT_NE(buffer, old);
  EXPECT_EQ(RefCount(old), 1);
  EXPECT_EQ(RefCount(buffer), 1);
  EXPECT_STREQ(static_cast<char*>(buffer), "XYZab");
  EXPECT_EQ(destLen, 5);
  EXPECT_STREQ(old, "XYZold");  // the other holder's value is untouched
  heap.DisposeBuf(old);
  heap.DisposeBuf(buffer);
}

TEST_F(ConvHelpersExtWriterTest, TruncationAndNegativeRoom) {
  char* old = heap.AllocStr("old");
  void* buffer = old;
  int32_t sourceLen = -1;
  int32_t destLen = 2;
  EXPECT_EQ(H::WriteExtAnsiString(&heap, "abc", 0, sourceLen, buffer, 0, destLen, false), csStringTruncated);
  EXPECT_EQ(buffer, old);
  EXPECT_EQ(RefCount(old), 1);
  sourceLen = -1;
  destLen = 2;
  EXPECT_EQ(H::WriteExtAnsiString(&heap, "abc", 0, sourceLen, buffer, 0, destLen, true), csStringTruncated);
  EXPECT_STREQ(static_cast<char*>(buffer), "ab");
  EXPECT_EQ(destLen, 2);
  void* cut = buffer;
  // A destination offset beyond the capacity: the block stays as it is.
  sourceLen = -1;
  destLen = 3;
  EXPECT_EQ(H::WriteExtAnsiString(&heap, "abc", 0, sourceLen, buffer, 5, destLen, true), csStringTruncated);
  EXPECT_EQ(buffer, cut);
  EXPECT_EQ(RefCount(cut), 1);
  EXPECT_EQ(destLen, 3);
  heap.DisposeBuf(buffer);
}

TEST_F(ConvHelpersExtWriterTest, NewBlockPrefixIsZeroedWhereThereIsNoOldContent) {
  // No old block: the prefix is zeros.
  void* buffer = nullptr;
  int32_t sourceLen = -1;
  int32_t destLen = 8;
  EXPECT_EQ(H::WriteExtAnsiString(&heap, "ab", 0, sourceLen, buffer, 3, destLen, false), csSuccess);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), 6), std::string("\0\0\0ab\0", 6));
  heap.DisposeBuf(buffer);

  // A large old block (a separate allocation of its exact size) shorter than the prefix: the
  // copy stops at its end and the rest of the prefix is zeros.
  void* large = heap.NewBuf(2100);
  std::memset(large, 'o', 2100);
  buffer = large;
  sourceLen = -1;
  destLen = 3000;
  EXPECT_EQ(H::WriteExtAnsiString(&heap, "z", 0, sourceLen, buffer, 2200, destLen, false), csSuccess);
  const char* text = static_cast<char*>(buffer);
  EXPECT_EQ(text[2099], 'o');
  EXPECT_EQ(text[2100], '\0');
  EXPECT_EQ(text[2199], '\0');
  EXPECT_EQ(text[2200], 'z');
  EXPECT_EQ(destLen, 2201);
  heap.DisposeBuf(buffer);
}

TEST_F(ConvHelpersExtWriterTest, WideBlocks) {
  WideChar* old = heap.AllocWideStr(u"AB");
  void* buffer = old;
  int32_t sourceLen = -1;
  int32_t destLen = 4;
  EXPECT_EQ(H::WriteExtWideString(&heap, u"\u00E9\u00E8", 0, sourceLen, buffer, 1, destLen, false), csSuccess);
  EXPECT_EQ(std::u16string(static_cast<WideChar*>(buffer)), u"A\u00E9\u00E8");
  EXPECT_EQ(destLen, 3);
  heap.DisposeBuf(buffer);
}

TEST_F(ConvHelpersExtWriterTest, ByteBlocks) {
  const uint8_t source[] = {1, 2, 3, 4, 5};
  // dtExtBytes: prefix from the old block's start.
  void* old = heap.NewBuf(8);
  std::memcpy(old, "\xAA\xBB\xCC\xDD", 4);
  void* buffer = old;
  int32_t sourceLen = 5;
  int32_t destLen = 10;
  EXPECT_EQ(H::WriteExtBytes(&heap, source, 1, sourceLen, buffer, 2, destLen, false), csSuccess);
  EXPECT_EQ(sourceLen, 4);
  EXPECT_EQ(destLen, 6);
  EXPECT_EQ(std::memcmp(buffer, "\xAA\xBB\x02\x03\x04\x05", 6), 0);
  heap.DisposeBuf(buffer);

  // dtExtVarBytes: the length word DestOffset + n, the prefix taken after the old word.
  old = heap.NewBuf(8);
  std::memcpy(old, "\x02\x00\xAA\xBB", 4);
  buffer = old;
  sourceLen = 5;
  destLen = 4;
  EXPECT_EQ(H::WriteExtVarBytes(&heap, source, 0, sourceLen, buffer, 1, destLen, true), csBinaryTruncated);
  EXPECT_EQ(destLen, 4);
  EXPECT_EQ(std::memcmp(buffer, "\x04\x00\xAA\x01\x02\x03", 6), 0);
  heap.DisposeBuf(buffer);

  // The short forms: offsets 0, lengths by value.
  buffer = nullptr;
  EXPECT_EQ(H::WriteExtVarBytes(&heap, source, 5, buffer, 8, false), csSuccess);
  EXPECT_EQ(std::memcmp(buffer, "\x05\x00\x01\x02\x03\x04\x05", 7), 0);
  void* replaced = buffer;
  EXPECT_EQ(H::WriteExtBytes(&heap, source, 5, buffer, 3, false), csBinaryTruncated);
  EXPECT_EQ(buffer, replaced);
  heap.DisposeBuf(buffer);
}

TEST(ConvHelpersWriterTest, FixedAndVarBytes) {
  const uint8_t source[] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    TBuffer dest(4);
    int32_t sourceLen = 8;
    int32_t destLen = 4;
    EXPECT_EQ(H::WriteBytes(source, 0, sourceLen, dest.data.get(), 0, destLen, false), csBinaryTruncated);
    EXPECT_EQ(dest.Text(), "....");
    EXPECT_EQ(H::WriteBytes(source, 8, dest.data.get(), 4, true), csBinaryTruncated);
    EXPECT_EQ(std::memcmp(dest.data.get(), source, 4), 0);
  }
  {
    TBuffer dest(6);  // word + capacity 4
    int32_t sourceLen = 8;
    int32_t destLen = 4;
    EXPECT_EQ(H::WriteVarBytes(source, 6, sourceLen, dest.data.get(), 1, destLen, true), csSuccess);
    EXPECT_EQ(destLen, 3);
    EXPECT_EQ(std::memcmp(dest.data.get(), "\x03\x00.\x07\x08", 5), 0);
    // A negative room writes neither the word nor bytes.
    TBuffer untouched(6);
    EXPECT_EQ(H::WriteVarBytes(source, 8, untouched.data.get(), -1, true), csBinaryTruncated);
    EXPECT_EQ(untouched.Text(), "......");
  }
  {
    uint8_t dest[4] = {0, 0, 0, 0};
    EXPECT_EQ(H::CopyFixedBytes(source, 4, dest, 4, false), csSuccess);
    EXPECT_EQ(dest[3], 4);
    EXPECT_EQ(H::CopyFixedBytes(source + 4, 3, dest, 4, false), csInvalidBinaryValue);
    EXPECT_EQ(dest[0], 1);
    EXPECT_EQ(H::CopyFixedBytes(source + 4, 3, dest, 4, true), csInvalidBinaryValue);
    EXPECT_EQ(std::memcmp(dest, "\x05\x06\x07\x04", 4), 0);
    // A length word of 32768 or more reads as negative: no bytes.
    const uint8_t varBytes[] = {0x00, 0x80, 9, 9, 9, 9};
    EXPECT_EQ(H::CopyVarBytesToFixed(varBytes, dest, 4, true), csInvalidBinaryValue);
    EXPECT_EQ(dest[0], 5);
    const uint8_t exact[] = {0x02, 0x00, 7, 7};
    EXPECT_EQ(H::CopyVarBytesToFixed(exact, dest, 2, false), csSuccess);
    EXPECT_EQ(dest[1], 7);
  }
}

TEST(ConvHelpersWriterTest, ByteValuesAsText) {
  AnsiString text;
  int32_t length = 5;
  H::BytesToAnsiText("ab\0\0\0", length, text);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(length, 2);

  struct WideRow {
    const char* bytes;
    int32_t length;
    std::u16string text;
  };
  const WideRow wideRows[] = {
      {"", 0, u""},
      {"a\0b\0\0\0", 6, u"ab"},
      {"a\0b", 3, u"ab"},  // an odd non-zero byte: a unit with a zero high byte
      {"a\0\0", 3, u"a"},
      {"\0\0", 2, u""},
  };
  for (const WideRow& row : wideRows) {
    WideString wide;
    int32_t n = row.length;
    H::BytesToWideText(row.bytes, n, wide);
    EXPECT_EQ(wide, row.text) << row.length;
    EXPECT_EQ(n, static_cast<int32_t>(row.text.size()));
  }

  const uint8_t varBytes[] = {0x03, 0x00, 'x', 'y', 'z'};
  H::VarBytesToAnsiText(varBytes, text, length);
  EXPECT_EQ(text, "xyz");
  EXPECT_EQ(length, 3);
  WideString wide;
  H::VarBytesToWideText(varBytes, wide, length);
  EXPECT_EQ(wide, std::u16string({static_cast<WideChar>('x' | ('y' << 8)), u'z'}));
  EXPECT_EQ(length, 2);
  const uint8_t negativeWord[] = {0xFF, 0xFF};
  H::VarBytesToAnsiText(negativeWord, text, length);
  EXPECT_EQ(text, "");
  EXPECT_EQ(length, 0);

  const char* block = "hello";
  H::ExtBufferToAnsiText(text, &block, 4);
  EXPECT_EQ(text, "hell");
  const char* none = nullptr;
  H::ExtBufferToAnsiText(text, &none, 4);
  EXPECT_EQ(text, "");
  const WideChar* wideBlock = u"wide";
  H::ExtBufferToWideText(wide, &wideBlock, 2);
  EXPECT_EQ(wide, u"wi");
  H::BufferToWideText(wide, wideBlock, 0);
  EXPECT_EQ(wide, u"");
}

TEST(ConvHelpersWriterTest, WriteGuidString) {
  struct Row {
    const char* text;
    bool ignore;
    TConvertStatus status;
    const char* buffer;  // the 39 bytes afterwards
  };
  const Row rows[] = {
      {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", false, csSuccess, "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}~"},
      {" {0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 ", false, csSuccess, "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}~"},
      {"not a guid", false, csInvalidGUIDValue, "......................................."},
      {"not a guid", true, csInvalidGUIDValue, "{00000000-0000-0000-0000-000000000000}~"},
      {"x", false, csInvalidGUIDValue, "......................................."},
      {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}00", true, csInvalidGUIDValue,
       "{00000000-0000-0000-0000-000000000000}~"},
  };
  for (const Row& row : rows) {
    TBuffer dest(39);
    int32_t sourceLen = 0;
    int32_t destLen = 38;
    EXPECT_EQ(H::WriteGuidString(row.text, sourceLen, dest.data.get(), destLen, row.ignore), row.status) << row.text;
    EXPECT_EQ(dest.Text(), row.buffer) << row.text;
    if (row.status == csSuccess || row.ignore) {
      EXPECT_EQ(sourceLen, 38);
      EXPECT_EQ(destLen, 38);
    }
  }
  // A one-character text gets no braces: its source length stays 1 when ignored.
  TBuffer dest(39);
  int32_t sourceLen = 0;
  int32_t destLen = 0;
  EXPECT_EQ(H::WriteGuidString("x", sourceLen, dest.data.get(), destLen, true), csInvalidGUIDValue);
  EXPECT_EQ(destLen, 38);

  const uint8_t bytes[16] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                             0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
  TBuffer guid(39);
  sourceLen = 16;
  EXPECT_EQ(H::BytesToGuidString(bytes, sourceLen, guid.data.get(), destLen, false), csSuccess);
  EXPECT_EQ(guid.Text(), "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}~");
  TBuffer bad(39);
  sourceLen = 15;
  EXPECT_EQ(H::BytesToGuidString(bytes, sourceLen, bad.data.get(), destLen, false), csInvalidGUIDValue);
  EXPECT_EQ(bad.Text(), ".......................................");
  EXPECT_EQ(H::BytesToGuidString(bytes, sourceLen, bad.data.get(), destLen, true), csInvalidGUIDValue);
  EXPECT_EQ(bad.Text(), "{00000000-0000-0000-0000-000000000000}~");
}

}  // namespace
}  // namespace kestro
