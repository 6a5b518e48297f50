// The Firebird blob without a server: the BPB byte for byte, crafted blob information
// replies, the mode switches and the misuse texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FbLiveFixture.h"
#include "firebird/IBCClasses.h"

namespace kestro {
namespace {

using Bytes = std::vector<int>;

struct TBlobDeleter {
  void operator()(TIBCBlob* blob) const { blob->Release(); }
};
using TIBCBlobPtr = std::unique_ptr<TIBCBlob, TBlobDeleter>;

TIBCBlobPtr NewBlob(bool isUnicode = false) { return TIBCBlobPtr(new TIBCBlob(nullptr, nullptr, isUnicode)); }

Bytes Bpb(TIBCBlob& blob) {
  blob.BuildBPB();
  return Bytes(blob.BPB(), blob.BPB() + blob.BPBLength());
}

using fbtest::MessageOf;

TEST(IBCClassesBlobTest, BlobParameterBuffer) {
  struct Case {
    const char* name;
    std::function<void(TIBCBlob&)> set;
    Bytes expected;
  } cases[] = {
      {"nothing set", [](TIBCBlob&) {}, {}},
      {"subtype assigned without the BPB mark", [](TIBCBlob& b) { b.AssignSubType(1); }, {}},
      {"charset 4", [](TIBCBlob& b) { b.SetCharsetId(4); }, {1, 4, 1, 4}},
      {"streamed", [](TIBCBlob& b) { b.SetStreamed(true); }, {1, 3, 1, 1}},
      {"target subtype and charset",
       [](TIBCBlob& b) {
         b.SetTargetSubType(1);
         b.SetTargetCharsetId(3);
       },
       {1, 2, 1, 1, 5, 1, 3}},
      {"every item, in item order",
       [](TIBCBlob& b) {
         b.SetStreamed(true);
         b.SetTargetCharsetId(4);
         b.SetCharsetId(3);
         b.SetSubType(1);
       },
       {1, 1, 1, 1, 4, 1, 3, 5, 1, 4, 3, 1, 1}},
      {"values keep their low byte", [](TIBCBlob& b) { b.SetSubType(0x1FF); }, {1, 1, 1, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIBCBlobPtr blob = NewBlob();
    c.set(*blob);
    EXPECT_EQ(Bpb(*blob), c.expected);
  }
}

TEST(IBCClassesBlobTest, BpbChangesMarkARebuild) {
  TIBCBlobPtr blob = NewBlob();
  EXPECT_TRUE(blob->BPBChanged());
  blob->SetCharsetId(4);
  EXPECT_TRUE(blob->BPBChanged());
  EXPECT_EQ(blob->BPBLength(), 0);  // built lazily
}

TEST(IBCClassesBlobTest, CloneCopiesModesButNoSubtypeItems) {
  TIBCBlobPtr blob = NewBlob(true);
  blob->SetSubType(1);
  blob->SetTargetSubType(1);
  blob->SetCharsetId(3);
  blob->SetTargetCharsetId(4);
  blob->SetStreamed(true);
  blob->SetCached(false);
  TIBCBlobPtr clone(static_cast<TIBCBlob*>(blob->CreateClone()));
  EXPECT_TRUE(clone->IsUnicode());
  EXPECT_FALSE(clone->GetCached());
  EXPECT_TRUE(clone->GetStreamed());
  EXPECT_EQ(clone->GetSubType(), 1);
  EXPECT_EQ(clone->GetTargetSubType(), 1);
  EXPECT_EQ(clone->GetCharsetId(), 3);
  EXPECT_EQ(clone->GetTargetCharsetId(), 4);
  EXPECT_FALSE(clone->SubTypeSet());
  EXPECT_FALSE(clone->TargetSubTypeSet());
  EXPECT_EQ(Bpb(*clone), (Bytes{1, 4, 1, 3, 5, 1, 4, 3, 1, 1}));
}

TEST(IBCClassesBlobTest, BlobInformationReplies) {
  struct Case {
    const char* name;
    Bytes reply;  // padded with zero bytes to 32
    bool streamedBefore;
    int32_t numSegments, maxSegment, totalLength;
    bool streamedAfter;
  } cases[] = {
      {"four items",
       {4, 4, 0, 3, 0, 0, 0, 5, 2, 0, 0xE8, 0x03, 6, 4, 0, 0x40, 0x0D, 0x03, 0, 7, 1, 0, 1, 1},
       true, 3, 1000, 200000, true},
      {"type 0 turns Streamed off", {7, 1, 0, 0, 1}, true, 0, 0, 0, false},
      {"type 1 does not turn Streamed on", {7, 1, 0, 1, 1}, false, 0, 0, 0, false},
      {"one-byte and eight-byte values", {4, 1, 0, 9, 6, 8, 0, 1, 2, 0, 0, 5, 0, 0, 0, 1}, false, 9, 0, 0x201, false},
      {"max segment keeps its low 16 bits", {5, 4, 0, 0x10, 0x00, 0x01, 0x00, 1}, false, 0, 16, 0, false},
      {"unknown codes are skipped", {9, 2, 0, 1, 1, 4, 2, 0, 7, 0, 1}, false, 7, 0, 0, false},
      {"an item past the reply ends the walk",
       {4, 4, 0, 2, 0, 0, 0, 9, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 4, 0},
       false, 2, 0, 0, false},
      {"a negative length ends the walk", {4, 0xFF, 0xFF, 6, 4, 0, 1, 0, 0, 0}, false, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIBCBlobPtr blob = NewBlob();
    if (c.streamedBefore) blob->SetStreamed(true);
    uint8_t reply[IBCBlobInfo::ReplySize] = {};
    for (size_t i = 0; i < c.reply.size(); ++i) reply[i] = static_cast<uint8_t>(c.reply[i]);
    blob->ParseBlobInfo(reply);
    EXPECT_TRUE(blob->InfoRead());
    EXPECT_EQ(blob->NumSegments(), c.numSegments);
    EXPECT_EQ(blob->MaxSegment(), c.maxSegment);
    EXPECT_EQ(blob->TotalLength(), c.totalLength);
    EXPECT_EQ(blob->GetStreamed(), c.streamedAfter);
  }
}

TEST(IBCClassesBlobTest, MisuseTexts) {
  TIBCBlobPtr blob = NewBlob();
  EXPECT_EQ(MessageOf([&] { blob->AllocBlob(true); }), "Connection is not defined");
  blob->SetDbHandle(1);
  EXPECT_EQ(MessageOf([&] { blob->AllocBlob(true); }), "Transaction not assigned");
  blob->SetTrHandle(1);
  EXPECT_EQ(MessageOf([&] { blob->AllocBlob(true); }), "Invalid BLOB ID");

  blob->SetAsString("content");
  EXPECT_EQ(MessageOf([&] { blob->SetCached(false); }), "Can't disable BLOB cache");
  EXPECT_TRUE(blob->GetCached());

  // An assertion failure is an exception, not an abort of the process.
  EXPECT_THROW(blob->GetSizeAsAnsi(), EAssertionFailed);

  TIBCBlobPtr direct = NewBlob();
  direct->SetCached(false);
  char buffer[4];
  EXPECT_EQ(MessageOf([&] { direct->Read(0, 4, buffer); }), "BLOB is not allocated");
}

TEST(IBCClassesBlobTest, MemoryContentWithoutAServer) {
  TIBCBlobPtr blob = NewBlob();
  blob->SetAsString("abcdef");
  EXPECT_TRUE(blob->WrittenToCache());
  EXPECT_EQ(blob->GetSize(), 6);
  blob->Truncate(3);
  EXPECT_EQ(blob->AsString(), "abc");
  blob->SetNeedRead(true);
  blob->Truncate(0);
  EXPECT_FALSE(blob->GetNeedRead());
  blob->SetNeedRead(true);
  blob->Clear();
  EXPECT_FALSE(blob->GetNeedRead());
  EXPECT_EQ(blob->GetCharSize(), 1);
  EXPECT_EQ(NewBlob(true)->GetCharSize(), 2);
}

TEST(IBCClassesBlobTest, StreamedBlobForgetsItsIdOnTruncate) {
  TIBCBlobPtr blob = NewBlob();
  blob->SetStreamed(true);
  blob->SetAsString("abc");
  ISC_QUAD id{1, 2};
  *blob->GetIDAddress() = id;
  blob->Truncate(1);
  EXPECT_FALSE(blob->HasID());
  EXPECT_EQ(blob->AsString(), "a");
}

}  // namespace
}  // namespace kestro
