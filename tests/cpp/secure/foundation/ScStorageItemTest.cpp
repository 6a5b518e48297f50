// The text helpers of storage items: PEM blocks and Base64 lines.
#include <gtest/gtest.h>

#include "../../common/ExpectError.h"
#include "platform/Streams.h"
#include "secure/foundation/ScVantor.h"

namespace kestro {
namespace {

// Checks exact text, since line breaks and end positions are what callers of these helpers depend
// on. TLineItem is an item with no content whose Lines method runs WriteBase64Lines into a memory
// stream and returns the bytes as a string. FindPEMBlock is static and is called without an item.
class TLineItem : public TScStorageItem {
 public:
  std::string Lines(std::string_view text, int32_t length, bool continuation) {
    TMemoryStream s;
    WriteBase64Lines(&s, text, length, continuation);
    std::string out(static_cast<size_t>(s.GetSize()), '\0');
    // Writing left the position at the end, so the stream is rewound before it is read back.
    s.SetPosition(0);
    s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
    return out;
  }

 protected:
  void InternalAssign(const TScStorageItem*) override {}
  void Clear() override {}
};

TEST(ScStorageItem, FindPEMBlock) {
  AnsiString block;
  int64_t end = -1;
  const std::string text = "junk\n-----BEGIN K-----\r\n AAAA\nBBBB \n-----END K-----\nrest";
  TScStorageItem::FindPEMBlock(text, "K", block, end);
  EXPECT_EQ(block, "AAAA\nBBBB");
  // The position counts from 1 and points just behind the END line, which leaves 0 free to mean
  // that no block was found.
  EXPECT_EQ(end, static_cast<int64_t>(text.find("\nrest")) + 1);
  EXPECT_EQ(text.substr(static_cast<size_t>(end - 1)), "\nrest");

  TScStorageItem::FindPEMBlock(text, "OTHER", block, end);
  EXPECT_EQ(block, "");
  EXPECT_EQ(end, 0);
  ExpectError<EScError>([&] { TScStorageItem::FindPEMBlock("-----BEGIN K-----\nAAAA\n", "K", block, end); },
                        "Unexpected end of storage item content");
}

TEST(ScStorageItem, WriteBase64Lines) {
  TLineItem item;
  EXPECT_EQ(item.Lines("abcdefgh", 4, false), "abcd\nefgh\n");
  EXPECT_EQ(item.Lines("abcdefghi", 4, false), "abcd\nefgh\ni\n");
  // With continuation the backslash counts towards the length, so 4 leaves three characters of
  // text, and the last line carries no backslash.
  EXPECT_EQ(item.Lines("abcdefgh", 4, true), "abc\\\ndef\\\ngh\n");
  EXPECT_EQ(item.Lines("abcdef", 4, true), "abc\\\ndef\n");
  EXPECT_EQ(item.Lines("", 4, false), "");
  // Longer than the line buffer: nothing is lost at the flushes.
  const std::string big(200000, 'x');
  const std::string lines = item.Lines(big, 64, false);
  // One line feed per started line: 200000 / 64 is exactly 3125, giving 203125 bytes.
  EXPECT_EQ(lines.size(), big.size() + (big.size() + 63) / 64);
  EXPECT_EQ(lines.back(), '\n');
}

}  // namespace
}  // namespace kestro
