/*
 * Drives TBlob and its chain of memory pieces through gtest cases and checks both the visible
 * content and the exact piece layout. Most cases put a new blob in a BlobRef, change it with
 * WriteText or direct calls, then compare Content for the bytes and Pieces for the size and used
 * count of the chain. Failing calls go through ExpectAssertion or ExpectMessage, which tell
 * assertion failures apart from ordinary errors with a fixed text. Further cases cover rollback
 * copies in cached mode, UTF-8 and UTF-16 conversion, line breaks, streams and files. The last
 * test runs 10000 seeded random operations on one blob and on a plain string side by side, so a
 * change in blob behaviour must be matched in that model.
 */
#include "datavalues/MemDataBlob.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace kestro {
namespace {

template <class T>
T At(const uint8_t* p, int offset) {
  // Copying through memcpy keeps the read valid for an address that is not aligned for T and
  // avoids aliasing trouble with the raw bytes.
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

// One link of the chain reduced to its two counts: the room it has and the bytes in use. The
// defaulted comparison lets whole chains be compared as vectors.
struct Piece {
  uint32_t size, used;
  bool operator==(const Piece&) const = default;
};

// gtest uses this to print chains such as (10,7) when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Piece& p) { return os << "(" << p.size << "," << p.used << ")"; }

// The chain as raw header bytes show it: Size at 8, Used at 12, Next at 24.
std::vector<Piece> Pieces(const TBlob& blob) {
  std::vector<Piece> pieces;
  // Reads the links by byte offset, not through the PieceHeader helpers, so a changed header
  // layout shows up here as a failure. A blob without pieces has a null first piece and gives an
  // empty vector.
  for (PPieceHeader p = blob.FirstPiece(); p != nullptr; p = At<PPieceHeader>(p, 24))
    pieces.push_back({At<uint32_t>(p, 8), At<uint32_t>(p, 12)});
  return pieces;
}

// Reads the whole blob into a string sized by GetSize. A count of 0 asks Read for everything from
// the position on, so the returned count also checks that GetSize and the chain agree. Null and
// empty blobs both give "", so tests that care must ask IsNull as well.
std::string Content(TBlob& blob) {
  std::string s(static_cast<size_t>(blob.GetSize()), '\0');
  if (!s.empty()) {
    EXPECT_EQ(blob.Read(0, 0, s.data()), static_cast<int64_t>(s.size()));
  }
  return s;
}

void WriteText(TBlob& blob, int64_t position, std::string_view text) {
  blob.Write(position, static_cast<int64_t>(text.size()), text.data());
}

// Holds a blob for the test and releases it at the end.
struct BlobRef {
  // Takes over the reference the caller got from new or Clone and adds none of its own, so the
  // pointer must not be released anywhere else.
  explicit BlobRef(TBlob* b) : blob(b) {}
  ~BlobRef() { TSharedObject::Release(blob); }
  TBlob* operator->() const { return blob; }
  TBlob& operator*() const { return *blob; }
  TBlob* blob;
};

// Passes only if the call throws EAssertionFailed and the exception names the unit "MemData".
// Another exception type is not caught here and fails the test by escaping.
void ExpectAssertion(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no assertion failure";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.UnitName(), "MemData");
  }
}

void ExpectMessage(const std::function<void()>& call, const char* message) {
  try {
    call();
    // ADD_FAILURE only records the failure and does not throw, so none of the handlers below sees
    // it.
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const EAssertionFailed&) {
    // Handlers are tried in order, so this one stands before the general Exception handler; an
    // assertion failure must not pass as the expected message.
    ADD_FAILURE() << "an assertion failure, expected " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// --- pieces and basics -----------------------------------------------------------------------

TEST(MemDataBlob, PieceHeadersOnRawBytes) {
  BlobRef blob(new TBlob());
  WriteText(*blob, 0, "abc");
  // Starts at the current size, and the first piece was made exactly 3 bytes long, so these 5
  // bytes go to a second piece.
  WriteText(*blob, 3, "defgh");
  const PPieceHeader first = blob->FirstPiece();
  ASSERT_NE(first, nullptr);
  const PPieceHeader second = At<PPieceHeader>(first, 24);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(At<const void*>(first, 0), blob->GetBlobData());  // Owner
  EXPECT_EQ(At<uint32_t>(first, 8), 3u);
  EXPECT_EQ(At<uint32_t>(first, 12), 3u);
  EXPECT_EQ(At<PPieceHeader>(first, 16), nullptr);
  // The data follows the 34 header bytes directly, with no padding up to an aligned address.
  EXPECT_EQ(std::memcmp(first + 34, "abc", 3), 0);
  EXPECT_EQ(At<PPieceHeader>(second, 16), first);
  EXPECT_EQ(At<PPieceHeader>(second, 24), nullptr);
  EXPECT_EQ(std::memcmp(second + 34, "defgh", 5), 0);
  EXPECT_EQ(TCRBlobData::PieceData(first), first + 34);
  EXPECT_EQ(TCRBlobData::PieceUsedAddress(first), first + 12);
  EXPECT_EQ(TCRBlobData::NextPiece(first), second);
  EXPECT_EQ(TCRBlobData::NextPiece(nullptr), nullptr);
  // The default sizes count data only. With the 34-byte header they come to 65536 and 1114112
  // bytes, the second being 17 times the first.
  EXPECT_EQ(blob->GetPieceSize(), 65502);
  EXPECT_EQ(blob->GetLargePieceSize(), 1114078);
}

TEST(MemDataBlob, NullAndEmpty) {
  BlobRef blob(new TBlob());
  EXPECT_TRUE(blob->IsNull());
  EXPECT_TRUE(blob->IsEmpty());
  // Writing zero bytes still turns a null blob into an empty one that is not null. Clear below
  // goes the other way and drops the pieces too.
  blob->Write(0, 0, "");
  EXPECT_FALSE(blob->IsNull());
  EXPECT_TRUE(blob->IsEmpty());
  EXPECT_EQ(blob->GetSize(), 0);
  WriteText(*blob, 0, "x");
  blob->Clear();
  EXPECT_TRUE(blob->IsNull());
  EXPECT_TRUE(Pieces(*blob).empty());
}

TEST(MemDataBlob, ReadsAndWrites) {
  BlobRef blob(new TBlob());
  WriteText(*blob, 0, "0123456789");
  char buf[32] = {};
  struct Read {
    int64_t position, count;
    const char* expected;
  };
  // A count of 0 reads to the end, and a longer count is cut at the end: position 8 with count 5
  // gives the 2 bytes "89". At or past the size, Read returns 0 and raises no error.
  const Read reads[] = {{0, 0, "0123456789"}, {4, 0, "456789"}, {8, 5, "89"}, {2, 3, "234"},
                        {10, 0, ""},          {10, 4, ""},       {11, 1, ""}};
  for (const Read& r : reads) {
    std::memset(buf, 0, sizeof buf);
    const int64_t n = blob->Read(r.position, r.count, buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), r.expected) << r.position << "," << r.count;
  }
  WriteText(*blob, 3, "ab");  // inside: in place
  WriteText(*blob, 50, "XY");  // beyond the size: at the end
  EXPECT_EQ(Content(*blob), "012ab56789XY");
  // The overwrite at 3 kept the first piece as it was; only the two appended bytes needed a new
  // piece.
  EXPECT_EQ(Pieces(*blob), (std::vector<Piece>{{10, 10}, {2, 2}}));
}

TEST(MemDataBlob, TruncatedRoomIsReused) {
  BlobRef blob(new TBlob());
  WriteText(*blob, 0, "0123456789");
  blob->Truncate(3);
  EXPECT_EQ(blob->GetSize(), 3);
  // The cut left the piece at (10,3) with 7 bytes free, so these 4 bytes fill it to (10,7) and no
  // piece is added.
  WriteText(*blob, 3, "abcd");
  EXPECT_EQ(Content(*blob), "012abcd");
  EXPECT_EQ(Pieces(*blob), (std::vector<Piece>{{10, 7}}));
  blob->Truncate(100);  // beyond the content: nothing
  EXPECT_EQ(blob->GetSize(), 7);
}

TEST(MemDataBlob, SetSizeAppendsZerosInOnePiece) {
  BlobRef blob(new TBlob());
  WriteText(*blob, 0, "0123456789");
  blob->SetSize(20);
  EXPECT_EQ(Pieces(*blob), (std::vector<Piece>{{10, 10}, {10, 10}}));
  EXPECT_EQ(Content(*blob), std::string("0123456789") + std::string(10, '\0'));
  // Cuts inside the first piece and leaves the second in the chain with nothing used, which sets
  // up the gap for the steps below.
  blob->SetSize(4);
  EXPECT_EQ(Content(*blob), "0123");

  // Room left inside by a cut never shifts the bytes after it.
  blob->SetSize(6);  // pieces (10,4) (10,0) (2,2)
  // Bytes 2 and 3 go to the end of the first piece. Byte 4 skips the empty second piece and lands
  // in the third, because positions count used bytes and not room.
  WriteText(*blob, 2, "abc");
  EXPECT_EQ(Content(*blob), std::string("01abc") + std::string(1, '\0'));
  WriteText(*blob, 6, "Z");
  EXPECT_EQ(Content(*blob), std::string("01abc") + std::string(1, '\0') + "Z");
}

// Defrag packs the content into pieces of the given size, with 0 meaning one piece for all. A
// piece is no larger than the content left: 20 bytes at size 100 give one piece of 20, and at size
// 7 they give 7, 7 and 6.
TEST(MemDataBlob, Defrag) {
  struct Case {
    int64_t pieceSize;
    std::vector<Piece> expected;
  };
  const Case cases[] = {
      {0, {{20, 20}}},
      {100, {{20, 20}}},
      {7, {{7, 7}, {7, 7}, {7, 6}}},
      {3, {{3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {2, 2}}},  // already packed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieceSize);
    BlobRef blob(new TBlob());
    // Both limits are lowered to 3 so that the 20 letters start as six full pieces and one of 2.
    blob->SetPieceSize(3);
    blob->SetLargePieceSize(3);
    const std::string text = "abcdefghijklmnopqrst";
    for (size_t i = 0; i < text.size(); i += 3) WriteText(*blob, static_cast<int64_t>(i), text.substr(i, 3));
    blob->SetSize(25);
    blob->Truncate(20);  // an empty piece at the end
    blob->Defrag(c.pieceSize);
    EXPECT_EQ(Pieces(*blob), c.expected);
    EXPECT_EQ(Content(*blob), text);
  }
  BlobRef empty(new TBlob());
  empty->Defrag(0);
  EXPECT_TRUE(Pieces(*empty).empty());
}

TEST(MemDataBlob, PieceOperations) {
  BlobRef blob(new TBlob());
  TCRBlobData* data = blob->GetBlobData();
  ExpectAssertion([] {
    // AllocPiece takes the pointer by reference and writes the new piece to it, so a variable is
    // needed even for the refused size 0.
    PPieceHeader p = nullptr;
    TCRBlobData::AllocPiece(p, 0);
  });
  ExpectAssertion([&] { blob->SetPieceSize(0); });

  PPieceHeader a = nullptr, b = nullptr;
  TCRBlobData::AllocPiece(a, 4);
  TCRBlobData::AllocPiece(b, 8);
  std::memcpy(a + 34, "abcd", 4);
  std::memcpy(b + 34, "efgh", 4);
  // Copying bytes into a piece does not count them. Without SetUsed the content would not include
  // them.
  PieceHeader::SetUsed(a, 4);
  PieceHeader::SetUsed(b, 4);
  data->AppendPiece(a);
  data->AppendPiece(b);
  EXPECT_EQ(Content(*blob), "abcdefgh");

  // Another chain's piece cannot be deleted here.
  TCRBlobData other;
  ExpectAssertion([&] { other.DeletePiece(b); });

  // The pointer is passed by reference and updated, so a is valid afterwards although the memory
  // moved. Only the room grows; the used count stays 4.
  data->ReallocPiece(a, 100);  // moves, stays linked in its place
  EXPECT_EQ(blob->FirstPiece(), a);
  EXPECT_EQ(Pieces(*blob), (std::vector<Piece>{{100, 4}, {8, 4}}));
  blob->ShrinkPieces();
  EXPECT_EQ(Pieces(*blob), (std::vector<Piece>{{4, 4}, {4, 4}}));
  EXPECT_EQ(Content(*blob), "abcdefgh");
  // The head is fetched again because ShrinkPieces is not given a and so cannot update it if the
  // piece moves.
  PPieceHeader head = blob->FirstPiece();
  data->DeletePiece(head);  // unlinked, memory kept
  EXPECT_EQ(Content(*blob), "efgh");
  EXPECT_EQ(At<const void*>(head, 0), nullptr);
  // DeletePiece cleared the owner and left the memory to the caller, so this call is what gives it
  // back.
  data->FreePiece(head);
  EXPECT_EQ(Content(*blob), "efgh");
}

// --- cached mode ----------------------------------------------------------------------------

TEST(MemDataBlob, CachedChangesCanBeCancelled) {
  BlobRef blob(new TBlob());
  WriteText(*blob, 0, "old");
  ExpectMessage([&] { blob->EnableRollback(); }, "Blob must be in cached mode");
  blob->SetCached();
  // Cached mode alone takes no copy; the first change after it does.
  EXPECT_FALSE(blob->CanRollback());

  WriteText(*blob, 0, "NEW!");
  EXPECT_TRUE(blob->CanRollback());
  WriteText(*blob, 4, "?");  // later changes keep the first copy
  EXPECT_EQ(Content(*blob), "NEW!?");
  // Switches reading to the saved copy and back. The changed content is kept meanwhile, which is
  // why "NEW!?" returns after the switch is turned off.
  blob->SetUseRollback(true);
  EXPECT_TRUE(blob->GetUseRollback());
  EXPECT_EQ(Content(*blob), "old");
  blob->SetUseRollback(false);
  EXPECT_EQ(Content(*blob), "NEW!?");
  blob->Cancel();
  EXPECT_EQ(Content(*blob), "old");
  EXPECT_FALSE(blob->CanRollback());

  WriteText(*blob, 0, "kept");
  // Commit drops the saved copy, so the Cancel after it has nothing to go back to and leaves
  // "kept" in place.
  blob->Commit();
  blob->Cancel();
  EXPECT_EQ(Content(*blob), "kept");

  blob->Truncate(1);  // a truncate takes a copy too
  blob->Cancel();
  EXPECT_EQ(Content(*blob), "kept");
  blob->Clear();  // so does clearing a value
  EXPECT_TRUE(blob->IsNull());
  blob->Cancel();
  EXPECT_FALSE(blob->IsNull());
  EXPECT_EQ(Content(*blob), "kept");
}

TEST(MemDataBlob, ClearingANullBlobTakesNoCopy) {
  BlobRef blob(new TBlob());
  blob->SetCached();
  blob->Clear();
  EXPECT_FALSE(blob->CanRollback());
  // Writing nothing still changes null to empty, so it does take a copy, and that copy remembers
  // the null state.
  blob->Write(0, 0, "");
  blob->Cancel();  // back to null
  EXPECT_TRUE(blob->IsNull());
}

TEST(MemDataBlob, ClonesShareTheirContent) {
  BlobRef blob(new TCompressedBlob(true));
  blob->SetCached();
  blob->SetAsWideString(u"old");
  blob->Commit();
  // The blob now has two contents: "old" in the rollback copy and "new" as the current data. The
  // clones below tell them apart.
  blob->SetAsWideString(u"new");

  // Clone(true) shares the rollback data, Clone(false, true) shares the current data, and Clone()
  // gives a null blob. The count of 2 on the current data stands for blob and shared.
  BlobRef fromRollback(blob->Clone(true));
  BlobRef shared(blob->Clone(false, true));
  BlobRef empty(blob->Clone());
  EXPECT_TRUE(fromRollback->IsUnicode());
  EXPECT_EQ(fromRollback->GetBlobData(), blob->RollbackData());
  EXPECT_EQ(fromRollback->AsWideString(), u"old");
  EXPECT_EQ(shared->GetBlobData(), blob->GetBlobData());
  EXPECT_EQ(blob->GetBlobData()->RefCount(), 2);
  EXPECT_TRUE(empty->IsNull());
  EXPECT_FALSE(blob->GetUseRollback());
  EXPECT_EQ(blob->AsWideString(), u"new");

  blob->Cancel();  // the rollback copy now serves blob and fromRollback
  EXPECT_EQ(blob->GetBlobData(), fromRollback->GetBlobData());
  // Cancel gives up only blob's own reference to the current data, so the clone that shares it
  // still reads "new".
  EXPECT_EQ(shared->AsWideString(), u"new");

  ExpectAssertion([&] { empty->SetBlobData(nullptr); });
}

// Gives the test access to the mark that TBlob checks before it works on its content. The casts
// below are valid because the object was created as this type.
class TBrokenBlob : public TBlob {
 public:
  void Invalidate() { check_ = 0; }
  void Restore() { check_ = ValidMark; }
};

TEST(MemDataBlob, ABlobMarkedInvalidIsRefused) {
  BlobRef blob(new TBrokenBlob());
  WriteText(*blob, 0, "abc");
  static_cast<TBrokenBlob&>(*blob).Invalidate();
  char buf[4];
  ExpectMessage([&] { blob->Read(0, 0, buf); }, "Invalid BLOB");
  ExpectMessage([&] { WriteText(*blob, 0, "x"); }, "Invalid BLOB");
  ExpectMessage([&] { blob->AddCR(); }, "Invalid BLOB");
  ExpectMessage([&] { blob->RemoveCR(); }, "Invalid BLOB");
  // With the mark back, the content proves that none of the refused calls changed anything.
  static_cast<TBrokenBlob&>(*blob).Restore();
  EXPECT_EQ(Content(*blob), "abc");
}

// --- texts -----------------------------------------------------------------------------------

TEST(MemDataBlob, KindChangesConvertTheText) {
  BlobRef blob(new TBlob());
  blob->SetAsString("abc");
  blob->SetIsUnicode(true);
  EXPECT_EQ(blob->GetSize(), 6);
  // Each character becomes two bytes, low byte first. The explicit length 6 is needed because the
  // literal contains zeros.
  EXPECT_EQ(Content(*blob), std::string("a\0b\0c\0", 6));
  EXPECT_EQ(blob->AsString(), "abc");
  blob->SetIsUnicode(false);
  EXPECT_EQ(Content(*blob), "abc");

  // Without content only the kind changes.
  BlobRef empty(new TBlob());
  empty->SetIsUnicode(true);
  EXPECT_TRUE(empty->IsUnicode());
  EXPECT_TRUE(empty->IsNull());

  // 8-bit content holds UTF-8.
  blob->SetAsWideString(u"\u00e9\u20ac");
  EXPECT_EQ(Content(*blob), "\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(blob->AsWideString(), u"\u00e9\u20ac");
  // The zero in the middle shows that bytes are stored by count and not as terminated text.
  blob->SetAsBytes(TBytes{1, 0, 2});
  EXPECT_EQ(blob->AsBytes(), (TBytes{1, 0, 2}));
}

// "a" U+00E9 U+20AC U+1F600: 1, 2, 3 and 4 bytes of UTF-8; 1, 1, 1 and 2 UTF-16 units.
const char* const MixedUtf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
const char16_t* const MixedUtf16 = u"a\u00e9\u20ac\U0001F600";

TEST(MemDataBlob, TextSizesAndPositionsConvert) {
  BlobRef wide(new TBlob(true));
  wide->SetAsWideString(MixedUtf16);
  BlobRef narrow(new TBlob());
  narrow->SetAsString(MixedUtf8);
  // Both forms happen to take 10 bytes: 1+2+3+4 in UTF-8, and 5 units of 2 bytes in UTF-16. The
  // sizes alone would not show a missing conversion, so the position tables below matter more.
  EXPECT_EQ(wide->GetSize(), 10);
  EXPECT_EQ(narrow->GetSize(), 10);
  EXPECT_EQ(wide->GetSizeAsAnsi(), 10);
  EXPECT_EQ(narrow->GetSizeAsUnicode(), 10);

  struct Case {
    int64_t position, expected;  // -1: "Invalid BLOB position"
  };
  // Positions are byte offsets and must fall between characters. Offset 3 lies after 1+2 UTF-8
  // bytes, which is two UTF-16 units, so it maps to 4. Offset 2 lies inside U+00E9 and is refused,
  // as is 11, which is past the end.
  const Case ansiToUnicode[] = {{0, 0}, {1, 2}, {2, -1}, {3, 4}, {4, -1}, {5, -1}, {6, 6},
                                {7, -1}, {8, -1}, {9, -1}, {10, 10}, {11, -1}};
  for (const Case& c : ansiToUnicode) {
    SCOPED_TRACE(c.position);
    if (c.expected >= 0)
      EXPECT_EQ(wide->AnsiToUnicodePosition(c.position), c.expected);
    else
      ExpectMessage([&] { wide->AnsiToUnicodePosition(c.position); }, "Invalid BLOB position");
  }
  // Odd offsets split a UTF-16 unit, and 8 falls between the two halves of the surrogate pair, so
  // both are refused.
  const Case unicodeToAnsi[] = {{0, 0}, {1, -1}, {2, 1}, {4, 3}, {6, 6}, {8, -1}, {10, 10}, {12, -1}};
  for (const Case& c : unicodeToAnsi) {
    SCOPED_TRACE(c.position);
    if (c.expected >= 0)
      EXPECT_EQ(narrow->UnicodeToAnsiPosition(c.position), c.expected);
    else
      ExpectMessage([&] { narrow->UnicodeToAnsiPosition(c.position); }, "Invalid BLOB position");
  }

  // Each conversion belongs to one kind of content.
  ExpectAssertion([&] { narrow->GetSizeAsAnsi(); });
  ExpectAssertion([&] { wide->GetSizeAsUnicode(); });
  ExpectAssertion([&] { narrow->AnsiToUnicodePosition(1); });
  ExpectAssertion([&] { wide->UnicodeToAnsiPosition(2); });
}

TEST(MemDataBlob, TextIsConvertedPieceByPiece) {
  // "a" U+00E9 in the first piece, U+20AC and half a surrogate pair in the second, the
  // other half in the third.
  BlobRef wide(new TBlob(true));
  wide->SetPieceSize(4);
  wide->SetLargePieceSize(4);
  const std::u16string text = MixedUtf16;
  wide->Write(0, 4, text.data());
  wide->Write(4, 6, text.data() + 2);
  EXPECT_EQ(Pieces(*wide), (std::vector<Piece>{{4, 4}, {4, 4}, {4, 2}}));
  EXPECT_EQ(wide->GetSizeAsAnsi(), 1 + 2 + 3);  // the broken halves count nothing
  EXPECT_EQ(wide->AnsiToUnicodePosition(3), 4);
  // The first two pieces convert to 3 bytes each, so 6 is used up at the end of the second piece.
  // The result is 8 and not 6 because the lone surrogate half there adds no bytes and is passed
  // over.
  EXPECT_EQ(wide->AnsiToUnicodePosition(6), 8);
  ExpectMessage([&] { wide->AnsiToUnicodePosition(7); }, "Invalid BLOB position");
}

// AddCR puts a CR before an LF that has none, and RemoveCR drops only the CR directly before an
// LF, so "\r\r\n" keeps one CR. A CR without an LF after it stays in both directions.
TEST(MemDataBlob, LineBreaks) {
  struct Case {
    std::vector<std::string> pieces;  // written one by one with piece sizes of 3
    std::string added, removed;
  };
  const Case cases[] = {
      {{"a\nb"}, "a\r\nb", "a\nb"},
      {{"a\r\nb"}, "a\r\nb", "a\nb"},
      {{"\n\n"}, "\r\n\r\n", "\n\n"},
      {{"a\rb"}, "a\rb", "a\rb"},
      {{"\r\r\n"}, "\r\r\n", "\r\n"},
      {{"x\r"}, "x\r", "x\r"},
      {{"ab\r", "\ncd"}, "ab\r\ncd", "ab\ncd"},  // the pair split between two pieces
      {{"abc", "\n\n\n", "\n"}, "abc\r\n\r\n\r\n\r\n", "abc\n\n\n\n"},
      {{""}, "", ""},
  };
  for (const bool unicode : {false, true}) {
    for (const Case& c : cases) {
      std::string all;
      for (const std::string& p : c.pieces) all += p;
      SCOPED_TRACE(testing::PrintToString(all) + (unicode ? " as UTF-16" : ""));
      for (const bool add : {true, false}) {
        BlobRef blob(new TBlob(unicode));
        const int unit = unicode ? 2 : 1;
        // The limits grow with the unit size so that the pieces break at the same characters in
        // both kinds of text.
        blob->SetPieceSize(3 * unit);
        blob->SetLargePieceSize(3 * unit);
        int64_t position = 0;
        for (const std::string& p : c.pieces) {
          // Widening char by char is enough because the test texts are plain ASCII.
          const std::u16string w(p.begin(), p.end());
          blob->Write(position, static_cast<int64_t>(p.size()) * unit, unicode ? static_cast<const void*>(w.data()) : p.data());
          position += static_cast<int64_t>(p.size()) * unit;
        }
        if (add)
          blob->AddCR();
        else
          blob->RemoveCR();
        const std::string& expected = add ? c.added : c.removed;
        if (unicode)
          EXPECT_EQ(blob->AsWideString(), std::u16string(expected.begin(), expected.end()));
        else
          EXPECT_EQ(Content(*blob), expected);
        // The calls rewrite text inside pieces of limited room, so no piece may claim more bytes
        // than it has.
        for (const Piece& p : Pieces(*blob)) EXPECT_LE(p.used, p.size);
      }
    }
  }
}

TEST(MemDataBlob, LineBreaksInCachedModeCanBeCancelled) {
  BlobRef blob(new TBlob());
  blob->SetCached();
  WriteText(*blob, 0, "a\nb");
  blob->Commit();
  blob->AddCR();
  EXPECT_EQ(Content(*blob), "a\r\nb");
  blob->Cancel();
  EXPECT_EQ(Content(*blob), "a\nb");
}

// --- streams and files -----------------------------------------------------------------------

TBytes RandomBytes(size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(seed);
  TBytes bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST(MemDataBlob, StreamsRoundTrip) {
  // One byte more than three default pieces, so the content cannot end on a piece boundary.
  const TBytes bytes = RandomBytes(3 * 65502 + 1, 1);
  TMemoryStream in;
  in.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  BlobRef blob(new TBlob());
  blob->LoadFromStream(in);
  EXPECT_EQ(blob->AsBytes(), bytes);
  EXPECT_FALSE(blob->IsNull());

  TMemoryStream out;
  // Leaves old bytes and a position of 19 in the stream. The save must replace them and not
  // append, or the size check fails.
  out.WriteBuffer("old content, longer", 19);
  blob->SaveToStream(out);
  ASSERT_EQ(out.GetSize(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(std::memcmp(out.Memory(), bytes.data(), bytes.size()), 0);

  TMemoryStream nothing;
  // Loading from an empty stream gives null, not an empty value.
  blob->LoadFromStream(nothing);
  EXPECT_TRUE(blob->IsNull());
}

// Says it has size bytes, gives at most chunk bytes a call and nothing after limit.
class TShortStream : public TStream {
 public:
  TShortStream(int64_t size, int64_t chunk, int64_t limit) : size_(size), chunk_(chunk), limit_(limit) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min({count, chunk_, limit_ - position_});
    if (n <= 0) return 0;
    // Each byte is its position modulo 256, so the test can check any byte without keeping a copy
    // of the data.
    for (int64_t i = 0; i < n; ++i) static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(position_ + i);
    position_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Only a seek from the beginning moves the position; the other origins just report it. The
    // size comes from GetSize, not from seeking to the end.
    if (origin == soBeginning) position_ = offset;
    return position_;
  }
  int64_t GetSize() override { return size_; }
  void SetSize(int64_t) override {}

 private:
  int64_t size_, chunk_, limit_, position_ = 0;
};

TEST(MemDataBlob, ShortReadsLoadWhatTheStreamGave) {
  struct Case {
    int64_t size, chunk, limit;
  };
  // The claimed size may exceed what arrives, and the blob must end up with the limit. In the
  // third case a call gives at most 7 bytes, so 300 bytes need at least 43 calls before a read
  // returns 0.
  const Case cases[] = {{200000, 1000, 200000}, {200000, 65502, 70000}, {5000, 7, 300}, {100, 100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    TShortStream stream(c.size, c.chunk, c.limit);
    BlobRef blob(new TBlob());
    blob->LoadFromStream(stream);
    const TBytes content = blob->AsBytes();
    ASSERT_EQ(static_cast<int64_t>(content.size()), c.limit);
    for (int64_t i = 0; i < c.limit; ++i) ASSERT_EQ(content[static_cast<size_t>(i)], static_cast<uint8_t>(i));
  }
}

TEST(MemDataBlob, FilesRoundTrip) {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char dir[] = "/tmp/memdatablobXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string source = std::string(dir) + "/source.bin";
  const std::string copy = std::string(dir) + "/copy.bin";
  const TBytes bytes = RandomBytes(3 * 65502 + 1, 2);
  {
    // The inner scope closes the file before the blob opens it by name.
    TFileStream file(source, fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  {
    TFileStream file(copy, fmCreate);
    file.WriteBuffer("a longer file that the save must cut", 36);
  }
  BlobRef blob(new TBlob());
  blob->LoadFromFile(source);
  EXPECT_EQ(blob->AsBytes(), bytes);
  blob->SaveToFile(copy);
  EXPECT_EQ(std::system(("cmp -s " + source + " " + copy).c_str()), 0);
  EXPECT_THROW(blob->LoadFromFile(std::string(dir) + "/missing"), Exception);
  EXPECT_EQ(blob->AsBytes(), bytes);  // a file that cannot be opened changes nothing
  std::remove(source.c_str());
  std::remove(copy.c_str());
  // rmdir removes only an empty directory, so both files have to go first.
  rmdir(dir);
}

TEST(MemDataBlob, AssignCopiesKindAndContent) {
  BlobRef source(new TBlob(true));
  source->SetAsWideString(std::u16string(70000, u'x'));
  BlobRef target(new TBlob());
  target->SetAsString("old");
  target->Assign(*source);
  EXPECT_TRUE(target->IsUnicode());
  EXPECT_EQ(target->AsWideString(), std::u16string(70000, u'x'));
  // Assigning a blob to itself must not clear the content before copying it. The size stays at
  // 70000 units of 2 bytes.
  target->Assign(*target);
  EXPECT_EQ(target->GetSize(), 140000);
}

// --- random operations against a byte-string model -------------------------------------------

std::string AddCRModel(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Looks at the previous character of the input, not of the output, so an LF that already
    // follows a CR is left alone.
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

std::string RemoveCRModel(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The length test keeps a CR at the very end, where no LF can follow.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

// Each operation is applied to the blob and to three model values: the string, a null flag and an
// optional saved state for rollback. The flag counts only while the string is empty, so SetSize
// can leave it set.
TEST(MemDataBlob, RandomOperationsAgreeWithTheModel) {
  std::mt19937 random(99);
  // Gives 0 to n-1, and 0 when n is not positive. All random choices come from this one generator,
  // so adding a call anywhere changes every later step.
  auto below = [&](int64_t n) { return n <= 0 ? 0 : static_cast<int64_t>(random() % static_cast<uint64_t>(n)); };
  BlobRef blob(new TBlob());
  blob->SetCached();
  std::string model;
  bool nullFlag = true;
  std::optional<std::pair<std::string, bool>> rollback;
  auto beforeChange = [&] {
    // Saves the state only if none is saved yet, as the blob does. It must run before the model is
    // changed, or the changed state would be saved.
    if (!rollback) rollback = std::make_pair(model, nullFlag);
  };
  const char alphabet[] = "ab\r\n";
  for (int step = 0; step < 10000; ++step) {
    SCOPED_TRACE(step);
    const int64_t size = static_cast<int64_t>(model.size());
    switch (below(13)) {
      case 0:
      case 1:
      case 2: {  // write, anywhere up to a little beyond the end
        const int64_t position = below(size + 6);
        std::string text(static_cast<size_t>(below(300)), ' ');
        for (char& ch : text) ch = alphabet[below(4)];
        blob->Write(position, static_cast<int64_t>(text.size()), text.data());
        beforeChange();
        const size_t at = static_cast<size_t>(std::min(position, size));
        // Overwrites what overlaps and appends the rest. With size 5, position 3 and 4 new bytes,
        // 2 are replaced and the size becomes 7. A position past the end was already moved back to
        // the size.
        model.replace(at, std::min(text.size(), model.size() - at), text);
        nullFlag = false;
        break;
      }
      case 3: {
        const int64_t n = below(size + 4);
        blob->Truncate(n);
        beforeChange();
        if (n < size) model.resize(static_cast<size_t>(n));
        break;
      }
      case 4: {
        const int64_t n = below(size + 40);
        blob->SetSize(n);
        // No beforeChange here: the model expects SetSize to take no rollback copy, unlike
        // Truncate, and the CanRollback check after the switch holds the blob to that.
        model.resize(static_cast<size_t>(n), '\0');
        break;
      }
      case 5: {  // read a range
        const int64_t position = below(size + 3);
        const int64_t count = below(50);
        // A count of 0 reads up to the whole content, so the buffer must have room for all of it;
        // at least 1 keeps data() usable for an empty blob.
        std::vector<char> buf(static_cast<size_t>(std::max<int64_t>(size, 1)));
        const int64_t n = blob->Read(position, count, buf.data());
        std::string expected;
        if (position < size) expected = model.substr(static_cast<size_t>(position), count == 0 ? std::string::npos : static_cast<size_t>(count));
        ASSERT_EQ(std::string(buf.data(), static_cast<size_t>(n)), expected);
        break;
      }
      case 6:
        // Defrag and ShrinkPieces rearrange pieces only, so the model stays as it is and no
        // rollback copy is expected.
        blob->Defrag(below(100));
        break;
      case 7:
        blob->ShrinkPieces();
        break;
      case 8: {
        // Clears in one of four draws, which lets the content grow between clears.
        if (below(4) != 0) break;
        // Taken before the model changes, because clearing a value that is already null makes no
        // copy.
        const bool wasNull = nullFlag && model.empty();
        blob->Clear();
        if (!wasNull) beforeChange();
        model.clear();
        nullFlag = true;
        break;
      }
      case 9:
        if (below(2) == 0) {
          blob->Commit();
          rollback.reset();
        } else {
          blob->Cancel();
          // Without a saved state Cancel must leave the blob alone, so the model keeps its values
          // too.
          if (rollback) {
            model = rollback->first;
            nullFlag = rollback->second;
            rollback.reset();
          }
        }
        break;
      case 10: {
        const bool add = below(2) == 0;
        if (add)
          blob->AddCR();
        else
          blob->RemoveCR();
        // The copy is expected even if the text has no line break to change.
        beforeChange();
        model = add ? AddCRModel(model) : RemoveCRModel(model);
        break;
      }
      case 11: {  // small pieces make long chains
        const int32_t n = static_cast<int32_t>(1 + below(64));
        blob->SetPieceSize(n);
        blob->SetLargePieceSize(static_cast<int32_t>(1 + below(64)));
        break;
      }
      default: {
        if (below(8) != 0) break;
        const std::string text = blob->AsString();
        ASSERT_EQ(text, model);
        break;
      }
    }
    ASSERT_EQ(blob->GetSize(), static_cast<int64_t>(model.size()));
    ASSERT_EQ(blob->IsNull(), nullFlag && model.empty());
    ASSERT_EQ(blob->CanRollback(), rollback.has_value());
    // Sizes and flags are compared after every step, the full content only at every 50th. The last
    // such step is 9950, so the check after the loop covers the remaining 49.
    if (step % 50 == 0) {
      ASSERT_EQ(Content(*blob), model);
    }
  }
  ASSERT_EQ(Content(*blob), model);
}

}  // namespace
}  // namespace kestro
