// Text to blobs, byte values, variants and GUIDs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ConvTextTestSupport.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMapConvTextBinary.h"

namespace kestro {
namespace {

using C = TTextBinaryConverters;
using convtest::kTextKinds;
using convtest::KindName;
using convtest::TextFamily;
using convtest::TextSource;

// Checks how text in four source forms becomes blobs, byte values, variants and GUIDs, along with
// the status, the returned lengths and the reference counts. Each family lists its converters as
// String, ExtString, WideString, ExtWideString, and the tests pair entry k with kTextKinds[k], so
// both orders must agree. A test fills a record from a text, points Dest at a buffer or a pointer
// slot, runs the converter and inspects what is left. Records are reused between calls, so the
// fields a converter changes must be set again first.
const TextFamily kMemo = {C::StringToMemo, C::ExtStringToMemo, C::WideStringToMemo, C::ExtWideStringToMemo};
const TextFamily kWideMemo = {C::StringToWideMemo, C::ExtStringToWideMemo, C::WideStringToWideMemo,
                              C::ExtWideStringToWideMemo};
const TextFamily kBytes = {C::StringToBytes, C::ExtStringToBytes, C::WideStringToBytes, C::ExtWideStringToBytes};
const TextFamily kVarBytes = {C::StringToVarBytes, C::ExtStringToVarBytes, C::WideStringToVarBytes,
                              C::ExtWideStringToVarBytes};
const TextFamily kExtBytes = {C::StringToExtBytes, C::ExtStringToExtBytes, C::WideStringToExtBytes,
                              C::ExtWideStringToExtBytes};
const TextFamily kExtVarBytes = {C::StringToExtVarBytes, C::ExtStringToExtVarBytes, C::WideStringToExtVarBytes,
                                 C::ExtWideStringToExtVarBytes};
const TextFamily kVariant = {C::StringToVariant, C::ExtStringToVariant, C::WideStringToVariant,
                             C::ExtWideStringToVariant};
const TextFamily kGuid = {C::StringToGuid, C::ExtStringToGuid, C::WideStringToGuid, C::ExtWideStringToGuid};

// Returns the stored bytes whatever the blob's kind, so UTF-16 content shows its zero bytes and
// can be compared exactly.
std::string BlobBytes(TBlob* blob) {
  std::string out(static_cast<size_t>(blob->GetSize()), '\0');
  blob->Read(0, static_cast<int64_t>(out.size()), out.data());
  return out;
}

// Reads the 16-bit word just before the block, which holds the count on top of FreeMark. The block
// must still be alive, or this reads freed memory.
int RefCount(const void* block) {
  uint16_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(block) - 2, sizeof word);
  return word - TStringHeap::FreeMark;
}

// A blob in a record slot, released at the end; the test checks that a converter never
// takes or drops a reference of it.
class ConvTextBlobTest : public ::testing::Test {
 protected:
  // Runs after every test of the fixture, including those where a converter throws, so the count
  // must be back at 1 on the failure paths too.
  ~ConvTextBlobTest() override {
    EXPECT_EQ(blob->RefCount(), 1);
    blob->Release();
  }
  // Sets all the destination fields on each call, because a converter writes its result into
  // DestLen: the 5 left by "hello" would otherwise limit the next text.
  TConvertStatus Run(TConvertProcedure proc, TTextSourceKind kind, const std::string& text, int32_t destOffset,
                     int32_t destLen, bool ignore) {
    source.Fill(info, kind, text);
    // Dest is the address of the pointer member, which plays the part of the record slot; the
    // converter finds the blob through it.
    info.Dest = &blob;
    info.DestOffset = destOffset;
    info.DestLen = destLen;
    info.IgnoreConvertErrors = ignore;
    return proc(info);
  }
  TBlob* blob = new TBlob(false);
  TextSource source;
  TConvertInfo info;
};

TEST_F(ConvTextBlobTest, MemoWrites) {
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(KindName(kTextKinds[k]));
    blob->Clear();
    // Starts from the opposite kind, so the check below proves that the writer switched it.
    blob->SetIsUnicode(true);  // an empty blob takes the writer's kind
    EXPECT_EQ(Run(kMemo[k], kTextKinds[k], "hello", 0, 0, false), csSuccess);
    EXPECT_FALSE(blob->IsUnicode());
    EXPECT_TRUE(blob->Cached());
    EXPECT_EQ(BlobBytes(blob), "hello");
    EXPECT_EQ(info.DestLen, 5);
    EXPECT_EQ(info.SourceLen, 5);
    // From offset 3 the blob is kept before it.
    EXPECT_EQ(Run(kMemo[k], kTextKinds[k], "XY", 3, 0, false), csSuccess);
    // Offset 3 keeps "hel" and replaces "lo". The returned DestLen is 3 + 2 = 5, prefix included.
    EXPECT_EQ(BlobBytes(blob), "helXY");
    EXPECT_EQ(info.DestLen, 5);
    // A positive DestLen limits.
    EXPECT_EQ(Run(kMemo[k], kTextKinds[k], "abcdef", 0, 4, false), csStringTruncated);
    EXPECT_EQ(BlobBytes(blob), "helXY");
    EXPECT_EQ(Run(kMemo[k], kTextKinds[k], "abcdef", 0, 4, true), csStringTruncated);
    // The old content was one character longer; the blob now ends where the new text ends.
    EXPECT_EQ(BlobBytes(blob), "abcd");
    EXPECT_EQ(info.DestLen, 4);

    // The blob must be emptied first, since 8-bit content would make the wide writer fail its
    // assertion.
    blob->Clear();
    EXPECT_EQ(Run(kWideMemo[k], kTextKinds[k], "hello", 0, 0, false), csSuccess);
    EXPECT_TRUE(blob->IsUnicode());
    // The explicit length keeps the embedded zeros in the expected string. DestLen counts
    // characters, 5 here, and not the 10 bytes.
    EXPECT_EQ(BlobBytes(blob), std::string("h\0e\0l\0l\0o\0", 10));
    EXPECT_EQ(info.DestLen, 5);
    // The offset counts characters as well: 3 keeps the first 6 bytes.
    EXPECT_EQ(Run(kWideMemo[k], kTextKinds[k], "XY", 3, 0, false), csSuccess);
    EXPECT_EQ(BlobBytes(blob), std::string("h\0e\0l\0X\0Y\0", 10));
  }
}

TEST_F(ConvTextBlobTest, MemoWritesConvertTheText) {
  blob->Clear();
  // C3 A9 is the UTF-8 form of U+00E9 and becomes one unit; FF cannot occur in UTF-8 and becomes a
  // question mark. The result is 2 units in 4 bytes, and the status is still success.
  EXPECT_EQ(Run(C::StringToWideMemo, TTextSourceKind::String, "\xC3\xA9\xFF", 0, 0, false), csSuccess);
  EXPECT_EQ(BlobBytes(blob), std::string("\xE9\0?\0", 4));
  EXPECT_EQ(info.DestLen, 2);
  blob->Clear();
  // D800 is a high surrogate with no partner and also turns into a question mark. Run takes only
  // narrow text, so the record is filled by hand here. The length is 3: two bytes for U+00E9 and
  // one for the mark.
  source.FillWide(info, TTextSourceKind::WideString, u"\u00E9\xD800");
  info.Dest = &blob;
  info.DestOffset = 0;
  info.DestLen = 0;
  EXPECT_EQ(C::WideStringToMemo(info), csSuccess);
  EXPECT_EQ(BlobBytes(blob), "\xC3\xA9?");
  EXPECT_EQ(info.DestLen, 3);
}

TEST_F(ConvTextBlobTest, WrongOrMissingBlobFailsTheAssertion) {
  blob->SetAsString("keep");  // 8-bit content
  EXPECT_THROW(Run(C::WideStringToWideMemo, TTextSourceKind::WideString, "x", 0, 0, false), EAssertionFailed);
  EXPECT_EQ(BlobBytes(blob), "keep");
  // The converters set Cached when they write, so a clear flag shows that the assertion came
  // before any write.
  EXPECT_FALSE(blob->Cached());
  // The slot itself exists but holds null, which is the case of a record without a blob.
  TBlob* none = nullptr;
  source.Fill(info, TTextSourceKind::String, "x");
  info.Dest = &none;
  EXPECT_THROW(C::StringToMemo(info), EAssertionFailed);
  EXPECT_THROW(C::WideStringToBlob(info), EAssertionFailed);
}

TEST_F(ConvTextBlobTest, RawBlobWriteIgnoresTheKind) {
  for (bool unicode : {false, true}) {
    blob->SetAsString("old");
    // The kind is changed while the blob has content, so one pass has a flag that matches the
    // UTF-16 bytes and the other has not; both must survive the write.
    blob->SetIsUnicode(unicode);
    // Only entries 2 and 3 are wide sources.
    for (size_t k = 2; k < 4; ++k) {
      EXPECT_EQ(Run(k == 2 ? C::WideStringToBlob : C::ExtWideStringToBlob, kTextKinds[k], "AB", 0, 0, false),
                csSuccess);
      EXPECT_EQ(BlobBytes(blob), std::string("A\0B\0", 4));
      EXPECT_EQ(blob->IsUnicode(), unicode);
      // The length is in UTF-16 units, 2, although 4 bytes were stored.
      EXPECT_EQ(info.DestLen, 2);
    }
  }
}

struct ByteRow {
  const char* text;
  int32_t sourceOffset, destOffset, destLen;
  bool ignore;
  TConvertStatus status;
  int32_t outDestLen;
};

TEST(ConvTextBytesTest, FixedAndVarBytes) {
  // The UTF-16 forms give two little-endian bytes per unit.
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(KindName(kTextKinds[k]));
    const bool wide = TTextSourceConverterHelpers::IsWideSource(kTextKinds[k]);
    const std::string image = wide ? std::string("A\0B\0", 4) : std::string("AB");
    // The byte count is 2 for the narrow forms and 4 for the wide ones, and serves as an exact fit
    // below.
    const int32_t n = static_cast<int32_t>(image.size());
    TextSource source;
    TConvertInfo info;
    uint8_t buf[12];

    std::memset(buf, '.', sizeof buf);
    source.Fill(info, kTextKinds[k], "AB");
    info.Dest = buf;
    info.DestLen = n;
    EXPECT_EQ(kBytes[k](info), csSuccess);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), image + std::string(6 - image.size(), '.'));
    EXPECT_EQ(info.DestLen, n);
    EXPECT_EQ(info.SourceLen, n);

    std::memset(buf, '.', sizeof buf);
    source.Fill(info, kTextKinds[k], "AB");
    info.Dest = buf;
    // One byte short: 1 for narrow and 3 for wide, where the cut falls inside the second unit and
    // leaves its low byte.
    info.DestLen = n - 1;
    EXPECT_EQ(kBytes[k](info), csBinaryTruncated);
    EXPECT_EQ(buf[0], '.');
    // The source is filled again, but the buffer is not, as the refused call left it unchanged.
    source.Fill(info, kTextKinds[k], "AB");
    info.DestLen = n - 1;
    info.IgnoreConvertErrors = true;
    EXPECT_EQ(kBytes[k](info), csBinaryTruncated);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)),
              image.substr(0, static_cast<size_t>(n - 1)) + ".");
    EXPECT_EQ(info.DestLen, n - 1);
    info.IgnoreConvertErrors = false;

    std::memset(buf, '.', sizeof buf);
    source.Fill(info, kTextKinds[k], "abc");
    info.Dest = buf;
    // The limit excludes the length word, so 10 data bytes plus 2 would just fill the 12-byte
    // buffer.
    info.DestLen = 10;
    EXPECT_EQ(kVarBytes[k](info), csSuccess);
    uint16_t word;
    std::memcpy(&word, buf, 2);
    EXPECT_EQ(word, wide ? 6 : 3);
    EXPECT_EQ(buf[2], 'a');
    EXPECT_EQ(buf[2 + word], '.');  // no zero byte after the bytes
    // DestLen comes back as the data bytes written, 3 or 6, without the word.
    EXPECT_EQ(info.DestLen, word);
  }
  // A zero-terminated source measured, an offset taken in bytes.
  const WideChar text[] = u"xyz";
  uint8_t buf[8] = {};
  TConvertInfo info;
  info.Source = text;
  // A length of -1 asks the converter to find the terminator. The three units make 6 bytes; an
  // offset of 2 bytes skips "x" and leaves 4.
  info.SourceLen = -1;
  info.SourceOffset = 2;
  info.Dest = buf;
  info.DestLen = 8;
  EXPECT_EQ(C::WideStringToBytes(info), csSuccess);
  EXPECT_EQ(info.DestLen, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string("y\0z\0", 4));
}

TEST(ConvTextBytesTest, ExtFormsKeepThePrefixAndReleaseTheOldBlock) {
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(KindName(kTextKinds[k]));
    const bool wide = TTextSourceConverterHelpers::IsWideSource(kTextKinds[k]);
    TextSource source;
    TConvertInfo info;
    info.StringHeap = &source.heap;

    void* block = source.heap.NewBuf(4);
    std::memcpy(block, "PQRS", 4);
    // The extra reference keeps the old block alive after the converter lets go of it, so its
    // count can be read and its address cannot be reused for the new block.
    source.heap.AddRef(block);
    void* old = block;
    source.Fill(info, kTextKinds[k], "ab");
    info.Dest = &block;
    // The offset keeps "PQ", and DestLen then covers the prefix and the new bytes: 2 + 2 = 4 for
    // narrow, 2 + 4 = 6 for wide.
    info.DestOffset = 2;
    info.DestLen = 10;
    EXPECT_EQ(kExtBytes[k](info), csSuccess);
    EXPECT_NE(block, old);
    EXPECT_EQ(RefCount(old), 1);
    EXPECT_EQ(std::string(static_cast<char*>(block), wide ? 6 : 4), wide ? std::string("PQa\0b\0", 6) : "PQab");
    EXPECT_EQ(info.DestLen, wide ? 6 : 4);
    // Gives up the test's own reference to the old block, then the one the slot holds to the new
    // block.
    source.heap.DisposeBuf(old);
    source.heap.DisposeBuf(block);

    block = source.heap.NewBuf(6);
    // The block starts with its little-endian length word, 4, followed by the four data bytes.
    std::memcpy(block, "\x04\x00PQRS", 6);
    source.heap.AddRef(block);
    old = block;
    source.Fill(info, kTextKinds[k], "ab");
    info.Dest = &block;
    // The offset is counted from the first data byte, after the word, so 1 keeps "P". The new word
    // is 1 + 2 = 3 for narrow and 1 + 4 = 5 for wide.
    info.DestOffset = 1;
    info.DestLen = 10;
    EXPECT_EQ(kExtVarBytes[k](info), csSuccess);
    EXPECT_NE(block, old);
    EXPECT_EQ(RefCount(old), 1);
    uint16_t word;
    std::memcpy(&word, block, 2);
    EXPECT_EQ(word, wide ? 5 : 3);
    EXPECT_EQ(std::string(static_cast<char*>(block) + 2, word), wide ? std::string("Pa\0b\0", 5) : "Pab");
    source.heap.DisposeBuf(old);
    source.heap.DisposeBuf(block);
  }
}

TEST(ConvTextVariantTest, StringKindFollowsTheSource) {
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(KindName(kTextKinds[k]));
    TextSource source;
    TConvertInfo info;
    TVariantObject* holder = new TVariantObject;
    holder->Value = Variant(int32_t{7});
    source.Fill(info, kTextKinds[k], "h\xC3\xA9llo");
    // Drops the final "o" in both forms: 6 bytes become 5 and 5 units become 4, which shows that
    // the length is respected and the text is not measured to its terminator.
    info.SourceLen -= 1;  // the first SourceLen units
    info.SourceOffset = 3;  // not applied
    info.Dest = &holder;
    EXPECT_EQ(kVariant[k](info), csSuccess);
    if (TTextSourceConverterHelpers::IsWideSource(kTextKinds[k])) {
      // Stops the test on a wrong type, because the next line dereferences the pointer to the wide
      // string.
      ASSERT_EQ(holder->Value.VType(), varOleStr);
      EXPECT_EQ(*holder->Value.WideStringPtr(), u"h\u00E9ll");
    } else {
      ASSERT_EQ(holder->Value.VType(), varString);
      EXPECT_EQ(*holder->Value.StringPtr(), "h\xC3\xA9ll");
    }
    // The converter changes the value inside the holder and takes no reference to it.
    EXPECT_EQ(holder->RefCount(), 1);
    holder->Release();
  }
}

struct GuidRow {
  const char* text;
  bool ignore;
  TConvertStatus status;
  const char* stored;  // nullptr: nothing written
};

TEST(ConvTextGuidTest, Table) {
  // A valid text may have spaces around it and lack the braces, which are added, and the case of
  // its digits is kept. A failure with errors ignored stores the all-zero GUID but still returns
  // the error status. The last row has the right shape and fails only because G is not a hex
  // digit.
  const GuidRow rows[] = {
      {" 01234567-89AB-CDEF-0123-456789ABCDEF ", false, csSuccess, "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {"{01234567-89ab-cdef-0123-456789abcdef}", false, csSuccess, "{01234567-89ab-cdef-0123-456789abcdef}"},
      {"01234567", false, csInvalidGUIDValue, nullptr},
      {"01234567", true, csInvalidGUIDValue, "{00000000-0000-0000-0000-000000000000}"},
      {"", true, csInvalidGUIDValue, "{00000000-0000-0000-0000-000000000000}"},
      {"{01234567-89AB-CDEF-0123-456789ABCDEG}", false, csInvalidGUIDValue, nullptr},
  };
  for (const GuidRow& row : rows) {
    for (size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(::testing::Message() << KindName(kTextKinds[k]) << " '" << row.text << "'");
      TextSource source;
      TConvertInfo info;
      // The stored form takes 38 characters, 32 digits, 4 hyphens and 2 braces, plus a terminator
      // at index 38. Index 39 is therefore the first byte that must keep its dot.
      char buf[41];
      std::memset(buf, '.', sizeof buf);
      source.Fill(info, kTextKinds[k], row.text);
      info.Dest = buf;
      info.DestOffset = 5;  // not used
      info.DestLen = 38;
      info.IgnoreConvertErrors = row.ignore;
      EXPECT_EQ(kGuid[k](info), row.status);
      if (row.stored != nullptr) {
        EXPECT_STREQ(buf, row.stored);
        EXPECT_EQ(info.DestLen, 38);
      } else {
        EXPECT_EQ(buf[0], '.');
      }
      EXPECT_EQ(buf[39], '.');
    }
  }
}

}  // namespace
}  // namespace kestro
