// The field encryptor on blobs: stored values spread over pieces decrypt in place.
#include "dataaccess/CREncryptionBlob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/CREncryption.h"
#include "datavalues/MemDataBlob.h"

namespace kestro {
namespace {

// n bytes of a 64-bit linear congruential sequence.
TBytes Bytes(uint64_t seed, size_t n) {
  TBytes out(n);
  uint64_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    out[i] = static_cast<uint8_t>(x >> 56);
  }
  return out;
}

struct TBlobRef {
  TBlob* blob = new TBlob();
  ~TBlobRef() { blob->Release(); }
};

// The content cut into pieces at the given positions, each with some spare room.
void FillPieces(TBlob& blob, const TBytes& content, std::vector<int> cuts) {
  cuts.insert(cuts.begin(), 0);
  cuts.push_back(static_cast<int>(content.size()));
  TCRBlobData* data = blob.GetBlobData();
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const int used = cuts[i + 1] - cuts[i];
    PPieceHeader piece = nullptr;
    TCRBlobData::AllocPiece(piece, used + 7);
    std::memcpy(PieceHeader::Data(piece), content.data() + cuts[i], static_cast<size_t>(used));
    PieceHeader::SetUsed(piece, static_cast<uint32_t>(used));
    data->AppendPiece(piece);
  }
  data->IsNull = false;
}

std::vector<uint32_t> UsedLengths(const TBlob& blob) {
  std::vector<uint32_t> used;
  for (PPieceHeader p = blob.FirstPiece(); p != nullptr; p = PieceHeader::Next(p)) used.push_back(PieceHeader::Used(p));
  return used;
}

TBytes Stored(TCREncryptor& e, const TBytes& plain) {
  TBytes stored;
  int32_t count = static_cast<int32_t>(plain.size());
  e.EncryptData(stored, plain.data(), count);
  return stored;
}

TEST(CREncryptionBlob, StoredValueOverThreePiecesDecryptsInPlace) {
  TCREncryptor e;
  e.SetPassword("secret");  // Blowfish, SHA-1
  const TBytes plain = Bytes(1, 50);
  // Stored 104 bytes: region 24..84 (the block at 40 straddles the cut at 45), plain
  // 32..82, digest 84..104 (straddling the cut at 88).
  const TBytes stored = Stored(e, plain);
  ASSERT_EQ(stored.size(), 104u);
  TBlobRef ref;
  FillPieces(*ref.blob, stored, {45, 88});
  int32_t size = 0;
  TCRDecryptedDataType result = ddtError;
  TCREncryptorUtils::GetDecryptValueProc(&e)(ref.blob, ecBlob, size, result);
  EXPECT_EQ(result, ddtDecrypted);
  EXPECT_EQ(size, 50);
  EXPECT_EQ(ref.blob->AsBytes(), plain);
  EXPECT_EQ(UsedLengths(*ref.blob), (std::vector<uint32_t>{13, 37, 0}));  // the first shrank by 32
  EXPECT_EQ(ref.blob->GetSize(), 50);
}

TEST(CREncryptionBlob, ValuesRoundTripOverAlgorithmsAndHeaders) {
  const TCREncryptionAlgorithm algorithms[] = {eaTripleDES, eaBlowfish, eaAES128, eaAES192,
                                               eaAES256,    eaCast128,  eaRC4};
  for (TCREncryptionAlgorithm a : algorithms) {
    for (TCREncDataHeader header : {ehTagAndHash, ehTag, ehNone}) {
      TCREncryptor e;
      e.SetEncryptionAlgorithm(a);
      e.SetDataHeader(header);
      e.SetHashAlgorithm(haSHA2_512);
      e.SetPassword("pw");
      for (int n : {1, 31, 200}) {
        const TBytes plain = Bytes(static_cast<uint64_t>(n) + a, static_cast<size_t>(n));
        const TBytes stored = Stored(e, plain);
        TBlobRef ref;
        FillPieces(*ref.blob, stored, {static_cast<int>(stored.size()) / 3, static_cast<int>(stored.size()) / 2 + 1});
        int32_t size = 0;
        TCRDecryptedDataType result = ddtError;
        DecryptBlobValue(e, *ref.blob, size, result);
        ASSERT_EQ(result, ddtDecrypted) << a << " " << header << " " << n;
        EXPECT_EQ(size, n);
        EXPECT_EQ(ref.blob->AsBytes(), plain) << a << " " << header << " " << n;
      }
    }
  }
}

TEST(CREncryptionBlob, PlainAndEmptyBlobsStayAsTheyAre) {
  TCREncryptor e;
  e.SetPassword("secret");
  TBlobRef empty;
  int32_t size = -1;
  TCRDecryptedDataType result = ddtError;
  e.DecryptValue(empty.blob, ecBlob, size, result);
  EXPECT_EQ(result, ddtNonEncrypted);
  EXPECT_EQ(size, 0);

  TBlobRef plain;
  const TBytes content = Bytes(2, 90);
  FillPieces(*plain.blob, content, {10, 50});
  e.DecryptValue(plain.blob, ecBlob, size, result);
  EXPECT_EQ(result, ddtNonEncrypted);
  EXPECT_EQ(size, 90);
  EXPECT_EQ(plain.blob->AsBytes(), content);
  EXPECT_EQ(UsedLengths(*plain.blob), (std::vector<uint32_t>{10, 40, 40}));
}

TEST(CREncryptionBlob, BareCipherTextDecryptsWhole) {
  TCREncryptor e;
  e.SetEncryptionAlgorithm(eaAES128);
  e.SetDataHeader(ehNone);
  e.SetPassword("secret");
  const TBytes plain = Bytes(3, 70);
  TBlobRef ref;
  FillPieces(*ref.blob, Stored(e, plain), {7, 40});
  int32_t size = 0;
  TCRDecryptedDataType result = ddtError;
  e.DecryptValue(ref.blob, ecBlob, size, result);
  EXPECT_EQ(result, ddtDecrypted);
  EXPECT_EQ(size, 70);
  EXPECT_EQ(ref.blob->AsBytes(), plain);
  EXPECT_EQ(UsedLengths(*ref.blob), (std::vector<uint32_t>{7, 33, 30}));
}

}  // namespace
}  // namespace kestro
