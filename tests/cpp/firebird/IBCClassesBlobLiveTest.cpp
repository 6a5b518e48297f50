// The Firebird blob against the embedded engine and the loopback server: real server blobs
// written and read back inside one transaction, checked segment by segment over the raw
// client API, with Python's UTF-8 encoder as the reference for Unicode text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "firebird/IBCClasses.h"

namespace kestro {
namespace {

using fbtest::EmbeddedTarget;
using fbtest::ServerTarget;
using fbtest::StatusText;

// Ends a smart pointer's hold on a blob with Release() instead of delete, so a test that leaves
// early through an ASSERT still gives its blobs up.
struct TBlobDeleter {
  void operator()(TIBCBlob* blob) const { blob->Release(); }
};
using TIBCBlobPtr = std::unique_ptr<TIBCBlob, TBlobDeleter>;

using fbtest::MessageOf;

// The standard fixes the output of mt19937 for a given seed, so the same n and seed give the same
// bytes on every run and a failing comparison can be repeated. Each byte is the low 8 bits of one
// draw.
TBytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  TBytes bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Walks the blob's piece list and returns the used bytes of each piece in order. The result is
// empty while the blob has no piece, so a test that expects loaded content has to read the blob
// first.
std::vector<uint32_t> PieceSizes(TIBCBlob& blob) {
  std::vector<uint32_t> used;
  for (PPieceHeader p = blob.FirstPiece(); p != nullptr; p = PieceHeader::Next(p)) used.push_back(PieceHeader::Used(p));
  return used;
}

// Runs every test twice, with the parameter choosing the engine: false for the embedded one, true
// for the test server. The blobs a test makes share one connection and one transaction, so an id
// written by one blob can be read by another without a commit.
class BlobLiveTest : public fbtest::FirebirdTest, public ::testing::WithParamInterface<bool>, public fbtest::TLiveDb {
 protected:
  void SetUp() override {
    // The skip returns before the base SetUp and before any connection is made, but GoogleTest
    // still calls TearDown afterwards.
    if (GetParam() && fbtest::TestServer() == nullptr) GTEST_SKIP() << "no test server (FB_TEST_PORT is not set)";
    FirebirdTest::SetUp();
    ConnectDb(GetParam() ? ServerTarget(CreateServerDb()) : EmbeddedTarget(CreateEmbeddedDb()));
  }

  void TearDown() override {
    // The connection is null when SetUp skipped or failed before connecting. Otherwise the open
    // transaction is rolled back before the disconnect, and both come before the base class's
    // TearDown. A test may end with or without an active transaction.
    if (connection_ != nullptr) {
      if (transaction_->GetInTransaction()) transaction_->Rollback();
      connection_->Disconnect();
      connection_.reset();
    }
    FirebirdTest::TearDown();
  }

  TIBCBlobPtr NewBlob(bool isUnicode = false) {
    return TIBCBlobPtr(new TIBCBlob(connection_.get(), transaction_, isUnicode));
  }

  TGDS* Gds() { return connection_->GetGDS(); }

  // A server blob made of exactly these segments, over the raw client API.
  ISC_QUAD WriteSegments(const std::vector<TBytes>& segments, const std::vector<uint8_t>& bpb = {}) {
    ISC_STATUS_ARRAY status = {};
    isc_blob_handle handle = 0;
    ISC_QUAD id{0, 0};
    // Failures here are recorded with ADD_FAILURE because the ASSERT macros need a function that
    // returns void. The helper therefore carries on and still returns an id after an error. With
    // the default empty bpb the length passed is 0.
    if (Gds()->isc_create_blob2(status, connection_->DatabaseHandlePtr(), transaction_->TransactionHandlePtr(), &handle,
                                &id, static_cast<short>(bpb.size()),
                                reinterpret_cast<const ISC_SCHAR*>(bpb.data())) != 0)
      ADD_FAILURE() << "create: " << StatusText(Gds(), status);
    // Each vector becomes exactly one segment, so its size has to fit the unsigned short length:
    // at most 65535 bytes. A vector of 70000 bytes would be passed as 4464.
    for (const TBytes& s : segments)
      if (Gds()->isc_put_segment(status, &handle, static_cast<unsigned short>(s.size()),
                                 reinterpret_cast<const ISC_SCHAR*>(s.data())) != 0)
        ADD_FAILURE() << "put: " << StatusText(Gds(), status);
    if (Gds()->isc_close_blob(status, &handle) != 0) ADD_FAILURE() << "close: " << StatusText(Gds(), status);
    return id;
  }

  // Opens the blob in the fixture's transaction without a parameter block. The caller owns the
  // handle and has to close it.
  isc_blob_handle OpenRaw(ISC_QUAD id) {
    ISC_STATUS_ARRAY status = {};
    isc_blob_handle handle = 0;
    if (Gds()->isc_open_blob2(status, connection_->DatabaseHandlePtr(), transaction_->TransactionHandlePtr(), &handle,
                              &id, 0, nullptr) != 0)
      ADD_FAILURE() << "open: " << StatusText(Gds(), status);
    return handle;
  }

  // The segments of a server blob as the server keeps them.
  std::vector<TBytes> ReadSegments(ISC_QUAD id) {
    isc_blob_handle handle = OpenRaw(id);
    ISC_STATUS_ARRAY status = {};
    std::vector<TBytes> segments;
    // 65535 is the largest length the call can take, so every segment fits whole and the result
    // keeps the server's segment borders. A smaller buffer would return long segments in parts
    // with isc_segment, which the loop below would report as an error.
    std::vector<uint8_t> buffer(65535);
    for (;;) {
      unsigned short actual = 0;
      const ISC_STATUS r = Gds()->isc_get_segment(status, &handle, &actual, 65535,
                                                 reinterpret_cast<ISC_SCHAR*>(buffer.data()));
      // The end of the blob is a nonzero status too, so it has to be tested before the general
      // error check.
      if (r == isc_segstr_eof) break;
      if (r != 0) {
        ADD_FAILURE() << "get: " << StatusText(Gds(), status);
        break;
      }
      segments.emplace_back(buffer.begin(), buffer.begin() + actual);
    }
    Gds()->isc_close_blob(status, &handle);
    return segments;
  }

  static TBytes Joined(const std::vector<TBytes>& segments) {
    TBytes all;
    for (const TBytes& s : segments) all.insert(all.end(), s.begin(), s.end());
    return all;
  }

  // A second blob of the same connection and transaction, given the id as a fetch does.
  TIBCBlobPtr Fetched(ISC_QUAD id, bool isUnicode = false) {
    TIBCBlobPtr blob = NewBlob(isUnicode);
    blob->SetID(id);
    blob->SetNeedRead(true);
    return blob;
  }
};

// The generator replaces the default index in the test names, so a run can be filtered by the
// endings Embedded and Server.
INSTANTIATE_TEST_SUITE_P(Engines, BlobLiveTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "Embedded"; });

// Writes through the class and checks over the raw API, then reads back through a second blob, so
// that a mistake shared by the class's writer and reader can't hide itself.
TEST_P(BlobLiveTest, WriteBlobAndReadBlobRoundTrip) {
  const TBytes data = RandomBytes(200000, 1);
  TIBCBlobPtr writer = NewBlob();
  writer->SetAsBytes(data);
  EXPECT_TRUE(writer->WrittenToCache());
  writer->WriteBlob();
  ASSERT_TRUE(writer->HasID());
  EXPECT_EQ(writer->GetHandle(), 0u);
  EXPECT_EQ(writer->TotalLength(), 200000);
  const std::vector<TBytes> segments = ReadSegments(writer->GetID());
  for (const TBytes& s : segments) EXPECT_LE(s.size(), 65502u);
  // 200000 bytes at up to 65502 a segment are three full segments, 196506 bytes, and a last one of
  // 3494.
  EXPECT_EQ(segments.size(), 4u);
  EXPECT_EQ(Joined(segments), data);

  TIBCBlobPtr reader = Fetched(writer->GetID());
  // Length and segment counts come from the server while the content stays there: no piece exists
  // yet and the read is still pending until ReadBlob.
  EXPECT_EQ(reader->GetLength(), 200000);
  EXPECT_EQ(reader->FirstPiece(), nullptr);  // not loaded
  EXPECT_EQ(reader->GetSize(), 200000);
  EXPECT_TRUE(reader->GetNeedRead());
  EXPECT_EQ(reader->NumSegments(), 4);
  EXPECT_EQ(reader->MaxSegment(), 65502);
  reader->ReadBlob();
  EXPECT_FALSE(reader->GetNeedRead());
  EXPECT_EQ(reader->GetHandle(), 0u);
  EXPECT_EQ(PieceSizes(*reader), (std::vector<uint32_t>{65502, 65502, 65502, 3494}));
  EXPECT_EQ(reader->AsBytes(), data);
}

TEST_P(BlobLiveTest, PiecesFollowTheLongestSegment) {
  const TBytes data = RandomBytes(3300, 2);
  std::vector<TBytes> segments;
  // Cuts at 0, 1000, 2000 and 3000. The minimum in the end position keeps the last cut inside the
  // data, giving 300 bytes.
  for (size_t at = 0; at < data.size(); at += 1000)
    segments.emplace_back(data.begin() + at, data.begin() + std::min(at + 1000, data.size()));
  TIBCBlobPtr blob = Fetched(WriteSegments(segments));
  EXPECT_EQ(blob->AsBytes(), data);  // the read loads through EnsureLoaded
  EXPECT_EQ(blob->MaxSegment(), 1000);
  EXPECT_EQ(blob->NumSegments(), 4);
  EXPECT_EQ(PieceSizes(*blob), (std::vector<uint32_t>{1000, 1000, 1000, 300}));
}

TEST_P(BlobLiveTest, PartialSegmentsAndTheEndOfTheBlob) {
  // A handle that has already delivered half a segment: the read goes on from there, adds
  // the partial segments and ends the last piece when the blob ends.
  const TBytes data = RandomBytes(3000, 3);
  const ISC_QUAD id = WriteSegments({TBytes(data.begin(), data.begin() + 1000), TBytes(data.begin() + 1000, data.begin() + 2000),
                                     TBytes(data.begin() + 2000, data.end())});
  isc_blob_handle handle = OpenRaw(id);
  ISC_STATUS_ARRAY status = {};
  std::vector<uint8_t> half(500);
  unsigned short actual = 0;
  // The buffer holds half of the 1000-byte segment, so the call answers isc_segment and the other
  // 500 bytes stay waiting on this handle.
  EXPECT_EQ(Gds()->isc_get_segment(status, &handle, &actual, 500, reinterpret_cast<ISC_SCHAR*>(half.data())),
            isc_segment);

  TIBCBlobPtr blob = NewBlob();
  blob->SetHandle(handle);
  EXPECT_FALSE(blob->OwnsHandle());
  *blob->GetIDAddress() = id;  // as a fetch writes the id cell
  {
    // Counts the calls of the client's isc_close_blob made within this block, which is why the
    // test's own close comes after it.
    KESTRO_COUNT_ENTRY(isc_close_blob) closes;
    blob->ReadBlob();
    EXPECT_EQ(closes.Calls(), 0);  // a handle given from outside is not closed
  }
  EXPECT_EQ(blob->GetHandle(), 0u);
  // 2500 bytes are left: 500 of the first segment and two whole ones. Pieces are filled across
  // segment borders, so the first takes those 500 and 500 of the second segment, and the short
  // piece comes last.
  EXPECT_EQ(PieceSizes(*blob), (std::vector<uint32_t>{1000, 1000, 500}));
  EXPECT_EQ(blob->AsBytes(), TBytes(data.begin() + 500, data.end()));
  // The blob has let go of the handle without closing it, so this close by its owner has to
  // succeed.
  EXPECT_EQ(Gds()->isc_close_blob(status, &handle), 0) << StatusText(Gds(), status);
}

TEST_P(BlobLiveTest, EmptyBlobAndIdZero) {
  TIBCBlobPtr writer = NewBlob();
  writer->WriteBlob();
  ASSERT_TRUE(writer->HasID());
  EXPECT_TRUE(ReadSegments(writer->GetID()).empty());
  TIBCBlobPtr empty = Fetched(writer->GetID());
  // Asking for the size is enough to end the pending read of an empty blob. The ReadBlob that
  // follows must cope with having nothing to load.
  EXPECT_EQ(empty->GetSize(), 0);
  EXPECT_FALSE(empty->GetNeedRead());
  empty->ReadBlob();
  EXPECT_EQ(empty->NumSegments(), 0);
  EXPECT_TRUE(empty->AsBytes().empty());
  EXPECT_EQ(empty->GetHandle(), 0u);

  // The counters start only here, since the empty blob above does have an id and may need server
  // calls. An id of zero has to be answered as null without any.
  KESTRO_COUNT_ENTRY(isc_open_blob2) opens;
  KESTRO_COUNT_ENTRY(isc_blob_info) infos;
  TIBCBlobPtr none = Fetched(ISC_QUAD{0, 0});
  none->ReadBlob();
  EXPECT_FALSE(none->GetNeedRead());
  EXPECT_TRUE(none->IsNull());
  EXPECT_EQ(none->FirstPiece(), nullptr);
  // A fresh blob is needed because ReadBlob has already ended the pending read of the first. This
  // one takes the path through GetSize.
  TIBCBlobPtr none2 = Fetched(ISC_QUAD{0, 0});
  EXPECT_EQ(none2->GetSize(), 0);
  EXPECT_FALSE(none2->GetNeedRead());
  EXPECT_EQ(opens.Calls(), 0);
  EXPECT_EQ(infos.Calls(), 0);
}

TEST_P(BlobLiveTest, StreamBlobs) {
  const TBytes data = RandomBytes(200000, 4);
  TIBCBlobPtr writer = NewBlob();
  writer->SetStreamed(true);
  writer->SetAsBytes(data);
  writer->WriteBlob();
  EXPECT_FALSE(writer->BPBChanged());
  EXPECT_EQ(std::vector<int>(writer->BPB(), writer->BPB() + writer->BPBLength()), (std::vector<int>{1, 3, 1, 1}));
  EXPECT_TRUE(writer->GetStreamed());  // the server reports type 1

  TIBCBlobPtr reader = NewBlob();
  // Streamed mode has to be set before caching is turned off: a non-cached blob refuses the
  // change, as the last message check on this reader shows.
  reader->SetStreamed(true);
  reader->SetCached(false);
  reader->SetID(writer->GetID());
  reader->AllocBlob(true);
  EXPECT_TRUE(reader->GetStreamed());
  EXPECT_EQ(reader->TotalLength(), 200000);
  TBytes part(500);
  // The positions go forward to 150000 and then back to 1000, so the reads depend on seeking in
  // the server blob and not on reading on from the last place.
  EXPECT_EQ(reader->Read(150000, 500, part.data()), 500);
  EXPECT_EQ(part, TBytes(data.begin() + 150000, data.begin() + 150500));
  EXPECT_EQ(reader->Read(1000, 500, part.data()), 500);
  EXPECT_EQ(part, TBytes(data.begin() + 1000, data.begin() + 1500));
  // Reading past the end from elsewhere than 0 answers what was there.
  EXPECT_EQ(reader->Read(199800, 500, part.data()), 200);
  EXPECT_EQ(TBytes(part.begin(), part.begin() + 200), TBytes(data.begin() + 199800, data.end()));
  // Partial reads leave the blob uncached, unlike the complete read from 0 in
  // DirectWriteAndDirectRead.
  EXPECT_FALSE(reader->GetCached());
  EXPECT_EQ(MessageOf([&] { reader->Read(300000, 10, part.data()); }), "Can't set BLOB read position");
  EXPECT_EQ(MessageOf([&] { reader->SetStreamed(false); }), "Can't change Streamed mode with non-cached BLOB");

  // A segmented blob opened as a stream is told apart by the server's type.
  TIBCBlobPtr segmented = NewBlob();
  segmented->SetAsBytes(data);
  segmented->WriteBlob();
  TIBCBlobPtr asStream = Fetched(segmented->GetID());
  asStream->SetStreamed(true);
  // The length request also brings the server's blob type, which overrides the streamed mode set
  // just above.
  EXPECT_EQ(asStream->GetLength(), 200000);
  EXPECT_FALSE(asStream->GetStreamed());
}

TEST_P(BlobLiveTest, DirectWriteAndDirectRead) {
  const TBytes data = RandomBytes(200000, 5);
  TIBCBlobPtr writer = NewBlob();
  // Both steps are needed before Write: with caching off and a server blob created, the data goes
  // straight to the server and no piece is kept. CloseBlob then finishes the blob before its
  // segments are read by id.
  writer->SetCached(false);
  writer->CreateServerBlob();
  EXPECT_TRUE(writer->CreatedForWrite());
  writer->Write(0, static_cast<int64_t>(data.size()), data.data());
  EXPECT_FALSE(writer->WrittenToCache());
  EXPECT_EQ(writer->FirstPiece(), nullptr);
  writer->CloseBlob();
  const std::vector<TBytes> segments = ReadSegments(writer->GetID());
  EXPECT_EQ(segments.size(), 4u);
  EXPECT_EQ(Joined(segments), data);

  TIBCBlobPtr reader = NewBlob();
  reader->SetCached(false);
  reader->SetID(writer->GetID());
  reader->AllocBlob(true);
  TBytes all(250000);
  // The buffer is larger than the blob, so this read from 0 reaches the end and returns the 200000
  // bytes there are. Having delivered everything, the blob gives up its handle and returns to
  // cached mode.
  EXPECT_EQ(reader->Read(0, static_cast<int64_t>(all.size()), all.data()), 200000);
  EXPECT_EQ(TBytes(all.begin(), all.begin() + 200000), data);
  EXPECT_EQ(reader->GetHandle(), 0u);
  EXPECT_TRUE(reader->GetCached());

  // A blob not created for writing takes writes into memory.
  TIBCBlobPtr memory = NewBlob();
  memory->SetCached(false);
  memory->Write(0, 3, "abc");
  EXPECT_TRUE(memory->WrittenToCache());
  EXPECT_TRUE(memory->GetCached());
  EXPECT_EQ(memory->AsString(), "abc");
}

TEST_P(BlobLiveTest, SetCachedReadsTheServerContent) {
  const TBytes data = RandomBytes(70000, 6);
  const ISC_QUAD id = WriteSegments({TBytes(data.begin(), data.begin() + 40000), TBytes(data.begin() + 40000, data.end())});
  TIBCBlobPtr blob = NewBlob();
  blob->SetCached(false);
  blob->SetID(id);
  // Turning caching on loads the content from the server by the id and leaves no handle open.
  blob->SetCached(true);
  EXPECT_EQ(blob->GetHandle(), 0u);
  EXPECT_EQ(blob->AsBytes(), data);
  // Truncate to 0 ends a pending read.
  TIBCBlobPtr fetched = Fetched(id);
  fetched->Truncate(0);
  EXPECT_FALSE(fetched->GetNeedRead());
  EXPECT_EQ(fetched->GetSize(), 0);
}

TEST_P(BlobLiveTest, UnicodeText) {
  // 100,000 UTF-16 units: ASCII, Latin, CJK and non-BMP characters; a pair sits at units
  // 21833-21834, across the end of the first chunk.
  std::mt19937 random(7);
  std::u16string text;
  while (text.size() < 100000) {
    // Every other branch adds one unit or avoids jumping over 21833, so the size is certain to hit
    // this value once and the pair lands at the chunk border.
    if (text.size() == 21833) {
      text += u"\U0001F600";
      continue;
    }
    switch (random() % 4) {
      case 0: text += static_cast<char16_t>(u'a' + random() % 26); break;
      case 1: text += static_cast<char16_t>(0xE0 + random() % 32); break;
      case 2: text += static_cast<char16_t>(0x4E00 + random() % 1000); break;
      default:
        // A pair is added only if it fits into the 100000 units and doesn't step over the border:
        // at size 21832 it would lead to 21834, so a single z is added and the next round places
        // the fixed pair.
        if (text.size() + 2 <= 100000 && text.size() + 2 != 21834) text += u"\U0001F30D";
        else text += u'z';
    }
  }
  ASSERT_EQ(text.substr(21833, 2), std::u16string(u"\U0001F600"));

  // Python encodes the whole text and the first chunk.
  const std::string in = (TempDir() / "text.u16").string();
  const std::string out = (TempDir() / "text.u8").string();
  const std::string out1 = (TempDir() / "chunk.u8").string();
  {
    // The inner block closes the stream, and so flushes it, before Python opens the file. The
    // units are written in the machine's byte order, which has to be little-endian to match the
    // utf-16-le decoding.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(2 * text.size()));
  }
  // (Python indexes code points: the first 21833 units are cut from the UTF-16 bytes.)
  const std::string cmd = "/usr/bin/python3 -c \"import sys; b=open(sys.argv[1],'rb').read(); "
                          "open(sys.argv[2],'wb').write(b.decode('utf-16-le').encode('utf-8')); "
                          "open(sys.argv[3],'wb').write(b[:2*21833].decode('utf-16-le').encode('utf-8'))\" " +
                          in + " " + out + " " + out1;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto slurp = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  const TBytes utf8 = slurp(out);
  const TBytes firstChunk = slurp(out1);

  TIBCBlobPtr writer = NewBlob(true);
  writer->SetAsWideString(text);
  writer->WriteBlob();
  const std::vector<TBytes> segments = ReadSegments(writer->GetID());
  ASSERT_FALSE(segments.empty());
  // A chunk of 21834 units would end between the halves of the pair, so the first one stops after
  // 21833. The sizes are compared first to give a short message when the border is wrong.
  EXPECT_EQ(segments[0].size(), firstChunk.size());
  EXPECT_EQ(segments[0], firstChunk);  // the pair is not split: the chunk takes one unit less
  for (const TBytes& s : segments) EXPECT_LE(s.size(), 65502u);
  EXPECT_EQ(Joined(segments), utf8);

  TIBCBlobPtr bytes = Fetched(writer->GetID());
  // A blob without the Unicode flag returns the stored UTF-8 bytes unconverted.
  EXPECT_EQ(bytes->AsBytes(), utf8);

  TIBCBlobPtr reader = Fetched(writer->GetID(), true);
  // 100000 units of 2 bytes each. The server knows only the UTF-8 length, so the size can't be
  // answered without loading and converting the text.
  EXPECT_EQ(reader->GetSize(), 200000);  // loads first: the UTF-16 size
  EXPECT_FALSE(reader->GetNeedRead());
  EXPECT_EQ(PieceSizes(*reader).size(), 1u);
  EXPECT_EQ(reader->AsWideString(), text);
  TIBCBlobPtr ansi = Fetched(writer->GetID(), true);
  EXPECT_EQ(ansi->GetSizeAsAnsi(), static_cast<int64_t>(utf8.size()));
}

TEST_P(BlobLiveTest, ErrorsAndHandles) {
  // An id no blob has: the blob's own status vector, not the connection's processing.
  TIBCBlobPtr bogus = Fetched(ISC_QUAD{0x7FFF, 0x7FFFFFFF});
  try {
    bogus->ReadBlob();
    ADD_FAILURE() << "no error";
  } catch (const EIBCError& e) {
    // The second element of a status vector holds the main error code, and the exception has to
    // carry the same number. The connection's own vector stays at 0 and the connection stays open.
    EXPECT_NE(e.ErrorNumber, 0);
    EXPECT_EQ(bogus->StatusVector()[1], e.ErrorNumber);
  }
  EXPECT_EQ(connection_->StatusVector()[1], 0);
  EXPECT_TRUE(connection_->GetConnected());
  EXPECT_TRUE(bogus->GetNeedRead());  // tried again on the next access

  TIBCBlobPtr noId = NewBlob();
  EXPECT_EQ(MessageOf([&] { noId->AllocBlob(true); }), "Invalid BLOB ID");

  // The handles are taken once, at the first server operation.
  transaction_->Commit();
  transaction_->StartTransaction();
  // Only the transaction object is given here. The commit and restart that follow would leave the
  // blob with an ended transaction if it took the handle when it was made.
  TIBCBlobPtr blob = NewBlob();
  transaction_->Commit();
  transaction_->StartTransaction();
  blob->SetAsString("first");
  blob->WriteBlob();  // takes the current handle
  EXPECT_TRUE(blob->TrHandleTaken());
  EXPECT_EQ(blob->GetTrHandle(), transaction_->GetHandle());
  transaction_->Commit();
  transaction_->StartTransaction();
  // The transaction object is active again, but the blob still uses the handle it took for its
  // first write.
  EXPECT_THROW(blob->WriteBlob(), EIBCError);  // the old handle
  // Setting the transaction again, even the same object, makes the blob take the current handle at
  // the next write. Its text is still in memory after the failed write, so it isn't set again.
  blob->SetTransaction(transaction_);
  blob->WriteBlob();
  EXPECT_EQ(ReadSegments(blob->GetID()), (std::vector<TBytes>{TBytes{'f', 'i', 'r', 's', 't'}}));
}

}  // namespace
}  // namespace kestro
