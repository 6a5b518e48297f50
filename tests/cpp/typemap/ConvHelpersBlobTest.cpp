// Converter helpers: the blob writers and readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ConvTestSupport.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataStringHeap.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {
namespace {

using H = TDataConverterHelpers;

// A blob held by the fixture and released at its end.
class ConvHelpersBlobTest : public ::testing::Test {
 protected:
  // The blobs are shared objects and are given up with Release, not delete. Blobs that a test
  // creates itself are released by that test.
  ~ConvHelpersBlobTest() override {
    ansi->Release();
    wide->Release();
  }
  // The constructor flag sets the kind: false for bytes or narrow text, true for UTF-16 text.
  // Writers may change it while the blob is empty.
  TBlob* ansi = new TBlob(false);
  TBlob* wide = new TBlob(true);
};

TEST_F(ConvHelpersBlobTest, WriteBytesToBlobClearsAtZeroAndOverwritesFromAnOffset) {
  ansi->SetAsString("0123456789");
  // Three bytes at offset 4 replace "456" in place and leave "789" behind them. DestLen returns
  // the end of the written part, 4 + 3 = 7, not the size of the blob.
  int32_t sourceLen = 3;
  int32_t destLen = 0;  // no limit
  EXPECT_EQ(H::WriteBytesToBlob("abc", 0, sourceLen, ansi, 4, destLen, false), csSuccess);
  EXPECT_TRUE(ansi->Cached());
  EXPECT_EQ(ansi->AsString(), "0123abc789");
  EXPECT_EQ(destLen, 7);
  EXPECT_TRUE(ansi->CanRollback());

  // A negative limit works like 0. Source offset 1 leaves the two bytes "yz", and destination
  // offset 0 clears the ten old bytes first, so no tail remains.
  sourceLen = 3;
  destLen = -5;
  EXPECT_EQ(H::WriteBytesToBlob("xyz", 1, sourceLen, ansi, 0, destLen, false), csSuccess);
  EXPECT_EQ(ansi->AsString(), "yz");
  EXPECT_EQ(sourceLen, 2);
  EXPECT_EQ(destLen, 2);
  ansi->Cancel();
  EXPECT_EQ(ansi->AsString(), "0123456789");  // the rollback copy was taken before the first change
}

TEST_F(ConvHelpersBlobTest, WriteBytesToBlobLimit) {
  ansi->SetAsString("old");
  int32_t sourceLen = 6;
  // Six bytes against a limit of 4: with errors not ignored the old content must survive, so the
  // clearing at offset 0 may not happen before the limit check.
  int32_t destLen = 4;
  EXPECT_EQ(H::WriteBytesToBlob("abcdef", 0, sourceLen, ansi, 0, destLen, false), csBinaryTruncated);
  EXPECT_EQ(ansi->AsString(), "old");
  // The short form takes data, length, blob, limit and the ignore flag, writes from the start of
  // the blob and hands no lengths back.
  EXPECT_EQ(H::WriteBytesToBlob("abcdef", 6, ansi, 4, true), csBinaryTruncated);
  EXPECT_EQ(ansi->AsString(), "abcd");
  // A source offset beyond the source writes nothing, but still clears at offset 0.
  sourceLen = 2;
  destLen = 0;
  EXPECT_EQ(H::WriteBytesToBlob("ab", 5, sourceLen, ansi, 0, destLen, false), csSuccess);
  EXPECT_EQ(sourceLen, 0);
  EXPECT_EQ(ansi->GetSize(), 0);
}

TEST_F(ConvHelpersBlobTest, TextIntoBlobsTakesOrChecksTheKind) {
  TBlob* empty = new TBlob(true);  // an empty blob takes the writer's kind
  int32_t sourceLen = 0;
  int32_t destLen = 0;
  // SourceLen goes in as 0 because the text carries its own length; it comes back as the
  // characters used, 4 - 1 = 3 after the source offset.
  EXPECT_EQ(H::WriteAnsiStringToBlob("text", 1, sourceLen, empty, 0, destLen, false), csSuccess);
  EXPECT_FALSE(empty->IsUnicode());
  EXPECT_EQ(empty->AsString(), "ext");
  EXPECT_EQ(sourceLen, 3);
  EXPECT_EQ(destLen, 3);
  empty->Release();

  sourceLen = 0;
  destLen = 10;
  // The last argument asks for the kind to be taken or checked. The byte blob is still empty, so
  // it turns into a Unicode blob instead of failing.
  EXPECT_EQ(H::WriteWideStringToBlob(u"\u00E9t\u00E9", 0, sourceLen, ansi, 0, destLen, false, true), csSuccess);
  EXPECT_TRUE(ansi->IsUnicode());
  // GetSize counts bytes: three characters of two bytes each.
  EXPECT_EQ(ansi->GetSize(), 6);
  EXPECT_EQ(ansi->AsWideString(), u"\u00E9t\u00E9");
  // Characters at a character offset; the limit counts characters.
  sourceLen = 0;
  destLen = 3;
  // The limit of 3 less the offset of 1 leaves room for X and Y. The first character stays, and
  // DestLen returns the end position in characters.
  EXPECT_EQ(H::WriteWideStringToBlob(u"XYZ", 0, sourceLen, ansi, 1, destLen, true, true), csStringTruncated);
  EXPECT_EQ(ansi->AsWideString(), u"\u00E9XY");
  EXPECT_EQ(destLen, 3);

  // A non-empty blob of the other kind is the caller's fault.
  wide->SetAsWideString(u"w");
  sourceLen = 0;
  destLen = 0;
  EXPECT_THROW(H::WriteAnsiStringToBlob("a", 0, sourceLen, wide, 0, destLen, false), EAssertionFailed);
  EXPECT_THROW(H::WriteBytesToBlob("a", 1, nullptr, 0, false), EAssertionFailed);
  TBlob* bytes = new TBlob(false);
  bytes->SetAsString("b");
  EXPECT_THROW(H::WriteWideStringToBlob(u"a", 0, sourceLen, bytes, 0, destLen, false, true), EAssertionFailed);
  // Without the check the kind is left alone.
  EXPECT_EQ(H::WriteWideStringToBlob(u"a", 0, sourceLen, bytes, 0, destLen, false, false), csSuccess);
  EXPECT_FALSE(bytes->IsUnicode());
  // The character went in as two raw bytes, although the blob still counts as a byte blob.
  EXPECT_EQ(bytes->GetSize(), 2);
  bytes->Release();
}

TEST_F(ConvHelpersBlobTest, ReadBlobAsAnsiString) {
  ansi->SetAsString("abcdefghijklmnopqrstuvwxy");  // 25 bytes
  struct Row {
    int32_t sourceOffset, destOffset, destLen;
    TConvertStatus status;
    const char* text;
    int32_t sourceLen;
  };
  // The room is destLen - destOffset: 4 - 2 = 2 gives "uv". SourceLen is what the blob holds from
  // the source offset on, before any cut, hence 5 in that row. A limit of -1 means none, but 3 - 5
  // = -2 is a room of nothing and must not be mistaken for it.
  const Row rows[] = {
      {0, 0, 10, csStringTruncated, "abcdefghij", 25},
      {0, 0, -1, csSuccess, "abcdefghijklmnopqrstuvwxy", 25},
      {0, 0, 25, csSuccess, "abcdefghijklmnopqrstuvwxy", 25},
      {20, 0, 10, csSuccess, "uvwxy", 5},
      {20, 2, 4, csStringTruncated, "uv", 5},
      {30, 0, 10, csSuccess, "", 0},  // an offset beyond the blob
      {0, 5, 3, csStringTruncated, "", 25},  // a negative room reads nothing
  };
  for (const Row& row : rows) {
    int32_t sourceOffset = row.sourceOffset;
    int32_t sourceLen = 0;
    // The stale text shows that the output is replaced even where nothing is read.
    AnsiString text = "stale";
    EXPECT_EQ(H::ReadBlobAsAnsiString(ansi, sourceOffset, sourceLen, row.destOffset, row.destLen, text), row.status)
        << row.sourceOffset << " " << row.destOffset << " " << row.destLen;
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(sourceLen, row.sourceLen);
    // The returned text already starts at the offset, so the offset is set to 0; applying it again
    // in a later step would skip characters twice.
    EXPECT_EQ(sourceOffset, 0);
  }
  int32_t sourceOffset = 0;
  int32_t sourceLen = 0;
  AnsiString text;
  EXPECT_THROW(H::ReadBlobAsAnsiString(wide, sourceOffset, sourceLen, 0, -1, text), EAssertionFailed);
  EXPECT_THROW(H::ReadBlobAsAnsiString(nullptr, sourceOffset, sourceLen, 0, -1, text), EAssertionFailed);
}

TEST_F(ConvHelpersBlobTest, WideReaders) {
  // UTF-8 content, 2-byte characters: three times the limit in bytes is read, then decoded.
  ansi->SetAsString("\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xB9");  // 4 characters, 8 bytes
  int32_t sourceOffset = 0;
  int32_t sourceLen = 0;
  WideString wideText;
  // A limit of 2 characters reads 6 bytes, which decode to three characters here. The result may
  // thus be longer than the limit, and a caller that needs the exact length still has to cut it.
  EXPECT_EQ(H::ReadAnsiBlobAsWideString(ansi, sourceOffset, sourceLen, 0, 2, wideText), csStringTruncated);
  EXPECT_EQ(wideText, u"\u00E9\u00E8\u00E0");  // 6 bytes
  EXPECT_EQ(sourceLen, 3);
  EXPECT_EQ(H::ReadAnsiBlobAsWideString(ansi, sourceOffset, sourceLen, 0, -1, wideText), csSuccess);
  EXPECT_EQ(wideText, u"\u00E9\u00E8\u00E0\u00F9");
  // Above 715827881 the tripled limit is 2147483647 (no overflow).
  EXPECT_EQ(H::ReadAnsiBlobAsWideString(ansi, sourceOffset, sourceLen, 0, 715827882, wideText), csSuccess);
  EXPECT_EQ(sourceLen, 4);
  EXPECT_THROW(H::ReadAnsiBlobAsWideString(wide, sourceOffset, sourceLen, 0, -1, wideText), EAssertionFailed);

  wide->SetAsWideString(u"abcdef");
  // The offset counts characters: "cdef" remains, four characters against a limit of 3.
  sourceOffset = 2;
  EXPECT_EQ(H::ReadBlobAsWideString(wide, sourceOffset, sourceLen, 0, 3, wideText, true), csStringTruncated);
  EXPECT_EQ(wideText, u"cde");
  EXPECT_EQ(sourceLen, 4);
  EXPECT_EQ(sourceOffset, 0);
  EXPECT_THROW(H::ReadBlobAsWideString(ansi, sourceOffset, sourceLen, 0, 3, wideText, true), EAssertionFailed);

  wide->SetAsWideString(u"\u00E9t\u00E9");
  AnsiString text;
  EXPECT_EQ(H::ReadWideBlobAsAnsiString(wide, sourceOffset, sourceLen, 0, -1, text, true), csSuccess);
  EXPECT_EQ(text, "\xC3\xA9t\xC3\xA9");
  // The length is that of the converted text: three UTF-16 characters become 2 + 1 + 2 = 5 bytes
  // of UTF-8.
  EXPECT_EQ(sourceLen, 5);
}

TEST_F(ConvHelpersBlobTest, BlobToByteDestinations) {
  ansi->SetAsString("abcdef");
  uint8_t buffer[6];
  EXPECT_EQ(H::ReadBlobToBuffer(ansi, buffer, 6, false), csSuccess);
  EXPECT_EQ(std::memcmp(buffer, "abcdef", 6), 0);
  uint8_t small[4] = {1, 1, 1, 1};
  // A fixed-size buffer cannot report a shorter length, so a blob that is too long is an invalid
  // value. The buffer stays as it was unless errors are ignored, and then it takes the first four
  // bytes.
  EXPECT_EQ(H::ReadBlobToBuffer(ansi, small, 4, false), csInvalidBlobValue);
  EXPECT_EQ(small[0], 1);
  EXPECT_EQ(H::ReadBlobToBuffer(ansi, small, 4, true), csInvalidBlobValue);
  EXPECT_EQ(std::memcmp(small, "abcd", 4), 0);
  EXPECT_EQ(H::ReadBlobToBuffer(wide, small, 4, false), csSuccess);  // empty: zero-filled
  EXPECT_EQ(std::memcmp(small, "\0\0\0\0", 4), 0);

  // Two bytes of length word come before the four data bytes; destLen and the offset count data
  // bytes only.
  uint8_t varBytes[2 + 4] = {};
  int32_t sourceLen = 0;
  int32_t destLen = 4;
  EXPECT_EQ(H::ReadBlobToVarBytes(ansi, 3, sourceLen, varBytes, 1, destLen, true), csSuccess);
  EXPECT_EQ(sourceLen, 3);
  EXPECT_EQ(destLen, 4);
  // The length word is 4, low byte first, and counts the skipped byte at offset 0 plus "def". The
  // literal is split because the letters d, e and f would otherwise continue the hex escape.
  EXPECT_EQ(std::memcmp(varBytes, "\x04\x00\x00" "def", 6), 0);
  destLen = 2;
  uint8_t bytes[2] = {7, 7};
  EXPECT_EQ(H::ReadBlobToBytes(ansi, 0, sourceLen, bytes, 0, destLen, false), csBinaryTruncated);
  EXPECT_EQ(bytes[0], 7);

  TStringHeap heap;
  void* block = heap.AllocStr("XY");
  destLen = 10;
  // Source offset 4 yields "ef", and destination offset 1 keeps the X of the existing block, so
  // the result is 3 bytes long.
  EXPECT_EQ(H::ReadBlobToExtBytes(&heap, ansi, 4, sourceLen, block, 1, destLen, false), csSuccess);
  EXPECT_EQ(std::memcmp(block, "Xef", 3), 0);
  EXPECT_EQ(destLen, 3);
  destLen = 10;
  EXPECT_EQ(H::ReadBlobToExtVarBytes(&heap, ansi, 5, sourceLen, block, 0, destLen, false), csSuccess);
  EXPECT_EQ(std::memcmp(block, "\x01\x00" "f", 3), 0);
  // The block belongs to the heap that allocated it and must go back there before the heap ends.
  heap.DisposeBuf(block);
}

// SlotBlob takes the address of the slot, not the object, and an empty slot yields a null blob
// rather than an error.
TEST_F(ConvHelpersBlobTest, SlotBlob) {
  TSharedObject* object = ansi;
  EXPECT_EQ(H::SlotBlob(&object), ansi);
  object = nullptr;
  EXPECT_EQ(H::SlotBlob(&object), nullptr);
}

}  // namespace
}  // namespace kestro
