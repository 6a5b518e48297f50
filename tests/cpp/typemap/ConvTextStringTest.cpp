// Text to text: the 16 converters between the four string types.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ConvTextTestSupport.h"
#include "typemap/CRDataTypeMapConvTextString.h"

namespace kestro {
namespace {

using C = TTextStringConverters;
using convtest::kTextKinds;
using convtest::KindName;
using convtest::TextSource;

// [source][destination] in the order of kTextKinds.
const TConvertProcedure kPairs[4][4] = {
    {C::StringToString, C::StringToExtString, C::StringToWideString, C::StringToExtWideString},
    {C::ExtStringToString, C::ExtStringToExtString, C::ExtStringToWideString, C::ExtStringToExtWideString},
    {C::WideStringToString, C::WideStringToExtString, C::WideStringToWideString, C::WideStringToExtWideString},
    {C::ExtWideStringToString, C::ExtWideStringToExtString, C::ExtWideStringToWideString,
     C::ExtWideStringToExtWideString},
};

// A heap block's reference count (the 16-bit word before the data holds 100 + references).
int RefCount(const void* block) {
  // The word is copied out with memcpy, so the byte pointer is never read through as a 16-bit
  // type.
  uint16_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(block) - 2, sizeof word);
  return word - TStringHeap::FreeMark;
}

// A destination of one of the four forms, preset with `old` (a record buffer of 32 units
// filled with '#' after the old text, or a heap block holding it).
class TextDest {
 public:
  // The heap is held by reference and used again in the destructor, so it must outlive this
  // object. The tests declare the TextSource that owns the heap first, which destroys the
  // destination before it.
  TextDest(TTextSourceKind kind, TStringHeap& heap, const std::string& old) : kind_(kind), heap_(heap) {
    // The filler is not zero, so a converter that forgets the closing zero shows a '#' in Text()
    // where '|' is expected.
    std::memset(ansi_, '#', sizeof ansi_);
    for (WideChar& c : wide_) c = u'#';
    std::memcpy(ansi_, old.data(), old.size());
    for (size_t i = 0; i < old.size(); ++i) wide_[i] = static_cast<unsigned char>(old[i]);
    // An empty old text leaves the block pointer null, which gives the Ext forms a destination
    // without any block.
    if (kind == TTextSourceKind::ExtString && !old.empty()) {
      block_ = heap.AllocStr(old.c_str());
    } else if (kind == TTextSourceKind::ExtWideString && !old.empty()) {
      const std::u16string w(old.begin(), old.end());
      block_ = heap.AllocWideStr(w.c_str());
    }
  }
  // Disposes of whatever block the pointer holds by then, which may be one that a converter put
  // there through Dest().
  ~TextDest() { heap_.DisposeBuf(block_); }

  void* Dest() {
    switch (kind_) {
      case TTextSourceKind::String: return ansi_;
      case TTextSourceKind::WideString: return wide_;
      // The Ext forms get the address of the pointer, so that a converter can replace the block.
      // Block() therefore has to be called again after a conversion.
      default: return &block_;
    }
  }
  void* Block() const { return block_; }

  // The first `len` units and the unit after them, as UTF-8 text (wide units above 0x7F as '?').
  std::string Text(int32_t len) const {
    std::string out;
    // The bound is inclusive to show the closing zero as well. A record buffer has 32 units, so
    // `len` must stay below 32, and a block must hold len + 1 units.
    for (int32_t i = 0; i <= len; ++i) {
      uint32_t c;
      switch (kind_) {
        case TTextSourceKind::String: c = static_cast<unsigned char>(ansi_[i]); break;
        case TTextSourceKind::ExtString: c = static_cast<const unsigned char*>(block_)[i]; break;
        case TTextSourceKind::WideString: c = wide_[i]; break;
        default: c = static_cast<const WideChar*>(block_)[i]; break;
      }
      out += c == 0 ? '|' : static_cast<char>(c);
    }
    return out;
  }

 private:
  TTextSourceKind kind_;
  TStringHeap& heap_;
  char ansi_[32];
  WideChar wide_[32];
  void* block_ = nullptr;
};

// DestLen goes both ways: on entry it is the room counted from the start of the destination, on
// return the length of the text there, each including DestOffset.
struct CopyRow {
  const char* text;
  int32_t sourceOffset, destOffset, destLen;
  bool ignore;
  TConvertStatus status;
  const char* stored;  // the destination's units 0 .. DestLen, zero shown as '|'; nullptr: unchanged
  int32_t outDestLen, outSourceLen;
};

// Room 7 with offset 3 leaves four units, so "abcd" lands after "old" and DestLen stays 7. The
// closing zero is not part of the room: six characters fit into room 6. On return SourceLen is the
// length after the source offset, 6 - 2 = 4, or 0 when the offset lies past the end, and
// truncation does not lower it. Without ignore a truncated copy writes nothing at all.
const CopyRow kCopyRows[] = {
    {"abc", 0, 0, 10, false, csSuccess, "abc|", 3, 3},
    {"abcdef", 0, 0, 4, false, csStringTruncated, nullptr, 4, 6},
    {"abcdef", 0, 0, 4, true, csStringTruncated, "abcd|", 4, 6},
    {"abcdef", 0, 0, 6, false, csSuccess, "abcdef|", 6, 6},
    {"abcdef", 2, 0, 10, false, csSuccess, "cdef|", 4, 4},
    {"abcdef", 0, 3, 10, false, csSuccess, "oldabcdef|", 9, 6},
    {"abcdef", 0, 3, 7, true, csStringTruncated, "oldabcd|", 7, 6},
    {"abcdef", 9, 0, 10, false, csSuccess, "|", 0, 0},
    {"", 0, 0, 10, false, csSuccess, "|", 0, 0},
};

TEST(ConvTextStringTest, CopyTableForEveryPair) {
  for (const CopyRow& row : kCopyRows) {
    for (size_t s = 0; s < 4; ++s) {
      for (size_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(::testing::Message() << KindName(kTextKinds[s]) << " to " << KindName(kTextKinds[d]) << " '"
                                          << row.text << "' offsets " << row.sourceOffset << "/" << row.destOffset
                                          << " room " << row.destLen << " ignore " << row.ignore);
        TextSource source;
        TConvertInfo info;
        source.Fill(info, kTextKinds[s], row.text);
        TextDest dest(kTextKinds[d], source.heap, "old");
        const std::string before = dest.Text(row.destLen);
        // Source and destination share one heap, so a block allocated by the converter can be
        // released by the destructor of TextDest.
        info.StringHeap = &source.heap;
        info.SourceOffset = row.sourceOffset;
        info.Dest = dest.Dest();
        info.DestOffset = row.destOffset;
        info.DestLen = row.destLen;
        info.IgnoreConvertErrors = row.ignore;
        EXPECT_EQ(kPairs[s][d](info), row.status);
        EXPECT_EQ(info.DestLen, row.outDestLen);
        EXPECT_EQ(info.SourceLen, row.outSourceLen);
        if (row.stored != nullptr) {
          EXPECT_EQ(dest.Text(info.DestLen), row.stored);
        } else if (!TTextSourceConverterHelpers::IsExtSource(kTextKinds[d])) {
          EXPECT_EQ(dest.Text(row.destLen), before);
        } else {
          EXPECT_EQ(dest.Text(3), "old|");
        }
      }
    }
  }
}

TEST(ConvTextStringTest, NegativeSourceLen) {
  // Same width: measured up to the zero; across widths: an empty text.
  for (size_t s = 0; s < 4; ++s) {
    for (size_t d = 0; d < 4; ++d) {
      SCOPED_TRACE(::testing::Message() << KindName(kTextKinds[s]) << " to " << KindName(kTextKinds[d]));
      TextSource source;
      TConvertInfo info;
      source.Fill(info, kTextKinds[s], "xy");
      info.SourceLen = -1;
      TextDest dest(kTextKinds[d], source.heap, "");
      info.StringHeap = &source.heap;
      info.Dest = dest.Dest();
      info.DestLen = 10;
      EXPECT_EQ(kPairs[s][d](info), csSuccess);
      // String to ExtString is a plain copy of equal units and measures the text, while String to
      // WideString has to convert and takes the negative length as 0.
      const bool sameWidth = TTextSourceConverterHelpers::IsWideSource(kTextKinds[s]) ==
                             TTextSourceConverterHelpers::IsWideSource(kTextKinds[d]);
      // DestLen has been set by the converter, to 2 or 0 here, so Text() reads just the result and
      // its zero.
      EXPECT_EQ(dest.Text(info.DestLen), sameWidth ? "xy|" : "|");
    }
  }
}

TEST(ConvTextStringTest, ExtDestinationGetsANewBlock) {
  TextSource source;
  TConvertInfo info;
  for (TTextSourceKind kind : {TTextSourceKind::ExtString, TTextSourceKind::ExtWideString}) {
    source.Fill(info, TTextSourceKind::String, "abc");
    TextDest dest(kind, source.heap, "xyz");
    void* old = dest.Block();
    // The extra reference raises the count to 2, so the converter's release leaves 1 and the block
    // stays readable for RefCount. It also keeps the address from being reused, without which a
    // different pointer would prove nothing.
    source.heap.AddRef(old);  // a second holder keeps the old block
    info.StringHeap = &source.heap;
    info.Dest = dest.Dest();
    info.SourceLen = 3;
    // The first two characters of the old block must be carried over into the new one, which then
    // holds "xy" followed by "abc".
    info.DestOffset = 2;
    info.DestLen = 10;
    EXPECT_EQ(kPairs[0][static_cast<int>(kind)](info), csSuccess);
    EXPECT_NE(dest.Block(), old);
    EXPECT_EQ(RefCount(old), 1);
    EXPECT_EQ(RefCount(dest.Block()), 1);
    EXPECT_EQ(dest.Text(5), "xyabc|");
    // Gives up the reference that the test took, the last one on the old block.
    source.heap.DisposeBuf(old);
    // The same text again at offset 0 still makes a new block.
    old = dest.Block();
    source.heap.AddRef(old);
    info.SourceLen = 3;
    info.DestOffset = 0;
    // The first call left DestLen at 5, the length of its result, so the room has to be set again.
    info.DestLen = 10;
    source.Fill(info, TTextSourceKind::String, "xya");
    EXPECT_EQ(kPairs[0][static_cast<int>(kind)](info), csSuccess);
    EXPECT_NE(dest.Block(), old);
    EXPECT_EQ(RefCount(old), 1);
    source.heap.DisposeBuf(old);
  }
}

TEST(ConvTextStringTest, WideningAndNarrowing) {
  TStringHeap heap;
  // An invalid UTF-8 byte widens to '?'; 'é' is one unit.
  {
    // The literal is split because b would be read as part of the hex escape. The five bytes are
    // 'a', an invalid byte, 'b' and the two bytes of one character.
    const char src[] = "a\xFF" "b\xC3\xA9";
    WideChar out[8];
    TConvertInfo info;
    info.Source = src;
    info.SourceLen = 5;
    info.Dest = out;
    // One unit less than the array, which leaves a place for the closing zero.
    info.DestLen = 7;
    EXPECT_EQ(C::StringToWideString(info), csSuccess);
    // SourceLen comes back in units of the destination, not in bytes: five bytes became four wide
    // units.
    EXPECT_EQ(info.SourceLen, 4);
    EXPECT_EQ(info.DestLen, 4);
    EXPECT_EQ(std::u16string(out), u"a?b\u00E9");
  }
  // Narrowing counts bytes: 'é' needs two.
  struct Row {
    const char16_t* text;
    int32_t destLen;
    bool ignore;
    TConvertStatus status;
    const char* stored;  // nullptr: unchanged
    int32_t outDestLen;
  };
  // Copying stops at the first character that does not fit whole. Two euro signs take three bytes
  // each, so room 5 holds one and DestLen becomes 3. The surrogate pair needs four bytes, so room
  // 3 stores nothing, not even the "z" that would fit. A lone surrogate that turns into '?' is no
  // error.
  const Row rows[] = {
      {u"\u00E9", 1, false, csStringTruncated, nullptr, 1},
      {u"\u00E9", 1, true, csStringTruncated, "", 0},  // no half character
      {u"a\u00E9", 2, true, csStringTruncated, "a", 1},
      {u"a\u00E9", 3, false, csSuccess, "a\xC3\xA9", 3},
      {u"\u20AC\u20AC", 5, true, csStringTruncated, "\xE2\x82\xAC", 3},
      {u"\xD83D\xDE00z", 3, true, csStringTruncated, "", 0},
      {u"a\xD800", 2, false, csSuccess, "a?", 2},
  };
  for (const Row& row : rows) {
    for (TTextSourceKind sk : {TTextSourceKind::WideString, TTextSourceKind::ExtWideString}) {
      for (TTextSourceKind dk : {TTextSourceKind::String, TTextSourceKind::ExtString}) {
        SCOPED_TRACE(::testing::Message() << KindName(sk) << " to " << KindName(dk) << " room " << row.destLen);
        TextSource source;
        TConvertInfo info;
        source.FillWide(info, sk, row.text);
        TextDest dest(dk, source.heap, "old");
        info.StringHeap = &source.heap;
        info.Dest = dest.Dest();
        info.DestLen = row.destLen;
        info.IgnoreConvertErrors = row.ignore;
        EXPECT_EQ(kPairs[static_cast<int>(sk)][static_cast<int>(dk)](info), row.status);
        // With ignore on this is the number of bytes really stored, which may be less than the
        // room; when nothing is written the room comes back unchanged.
        EXPECT_EQ(info.DestLen, row.outDestLen);
        if (row.stored != nullptr) {
          // Text() also reads the unit after the result, so the added '|' checks that the
          // shortened text is closed by a zero.
          EXPECT_EQ(dest.Text(info.DestLen), std::string(row.stored) + "|");
        } else {
          EXPECT_EQ(dest.Text(2).substr(0, 3), "old");
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestro
