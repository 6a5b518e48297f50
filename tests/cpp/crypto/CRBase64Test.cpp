#include "core/CRBase64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "CryptoTestUtils.h"
#include "DigestReference.h"
#include "crypto/CRHash.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace kestro {
namespace {

using testutil::Bytes;
using testutil::Hex;
using testutil::TestBytes;

std::string Text(const TBytes& b) { return std::string(b.begin(), b.end()); }

void ExpectInvalidArguments(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid input arguments");
  }
}

TEST(Base64, EncodeMatchesPython) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="}};
  for (const auto& c : cases) EXPECT_EQ(Text(TBase64::Encode(Bytes(c.in))), c.out) << c.in;

  // Every length 0..kSweepMax, checked through the SHA-256 of all the texts.
  const TBytes sweep = TestBytes(testref::kSweepSeed, testref::kSweepMax);
  TBytes all;
  for (int n = 0; n <= testref::kSweepMax; ++n) {
    TBytes t = TBase64::EncodeRange(sweep, 0, n);
    EXPECT_EQ(t.size(), static_cast<size_t>((n + 2) / 3 * 4));
    EXPECT_EQ(TBase64::Decode(t), TBytes(sweep.begin(), sweep.begin() + n));
    all.insert(all.end(), t.begin(), t.end());
  }
  EXPECT_EQ(Hex(THash_SHA2_256().ComputeHash(all)), testref::kBase64SweepSha256);

  EXPECT_EQ(Text(TBase64::EncodeRange(Bytes("xxABCx"), 2, 3)), "QUJD");
  ExpectInvalidArguments([] { TBase64::EncodeRange(Bytes("abc"), 1, 3); });
  ExpectInvalidArguments([] { TBase64::EncodeRange(Bytes("abc"), -1, 1); });
}

TEST(Base64, DecodeMatchesPython) {
  for (const auto& c : testref::kBase64Decode) EXPECT_EQ(Hex(TBase64::Decode(Bytes(c.text))), c.hex) << c.text;
}

TEST(Base64, DecodeIsLenient) {
  const struct {
    const char* text;
    const char* hex;
  } cases[] = {
      {"QUJ", "4142"},         // no padding: the complete 8-bit units count
      {"QU", "41"},            //
      {"Q", ""},               //
      {"QUJD=QUJD", "414243"}, // "=" ends the text
      {"QU=JD", "41"},         //
      {"=QUJD", ""},           //
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(TBase64::Decode(Bytes(c.text))), c.hex) << c.text;
  EXPECT_EQ(Hex(TBase64::DecodeRange(Bytes("xQUJDx"), 1, 3)), "4142");
  ExpectInvalidArguments([] { TBase64::DecodeRange(Bytes("QUJD"), 2, 3); });
}

// A memory stream that hands out at most `limit` bytes per Read.
class TTrickleStream : public TMemoryStream {
 public:
  explicit TTrickleStream(int64_t limit) : limit_(limit) {}
  int64_t Read(void* buffer, int64_t count) override { return TMemoryStream::Read(buffer, std::min(count, limit_)); }

 private:
  int64_t limit_;
};

void Load(TMemoryStream& s, const TBytes& b) {
  s.SetSize(0);
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s.SetPosition(0);
}

TBytes Contents(TMemoryStream& s) { return TBytes(s.Memory(), s.Memory() + s.GetSize()); }

TEST(Base64, EncodeStream) {
  const TBytes data = TestBytes(testref::kBase64BigSeed, testref::kBase64BigLength);
  const TBytes text = TBase64::Encode(data);
  EXPECT_EQ(Hex(THash_SHA2_256().ComputeHash(text)), testref::kBase64BigSha256);
  for (int64_t limit : {int64_t(1) << 40, int64_t(1000)}) {
    TTrickleStream src(limit);
    TMemoryStream dst;
    Load(src, data);
    TBase64::EncodeStream(&src, &dst);
    EXPECT_EQ(Contents(dst), text) << "reads of " << limit;
  }
  // From the source's position to its end.
  TMemoryStream src, dst;
  Load(src, data);
  src.SetPosition(10);
  TBase64::EncodeStream(&src, &dst);
  EXPECT_EQ(Contents(dst), TBase64::EncodeRange(data, 10, static_cast<int32_t>(data.size()) - 10));
}

TEST(Base64, DecodeStreamAcrossChunks) {
  const TBytes data = TestBytes(5, 52500);
  const TBytes text = TBase64::Encode(data);
  ASSERT_EQ(text.size(), 70000u);

  // Blanks in front move the 65535-character chunk boundary through a group;
  // line breaks and a long run of blanks (longer than a chunk) change nothing.
  std::vector<TBytes> sources;
  for (size_t lead = 0; lead < 4; ++lead) {
    TBytes t(lead, ' ');
    t.insert(t.end(), text.begin(), text.end());
    sources.push_back(t);
  }
  TBytes broken;
  for (size_t i = 0; i < text.size(); i += 76) {
    broken.insert(broken.end(), text.begin() + i, text.begin() + std::min(i + 76, text.size()));
    broken.push_back('\r');
    broken.push_back('\n');
  }
  sources.push_back(broken);
  TBytes blanks(70000, ' ');
  blanks.insert(blanks.end(), text.begin(), text.end());
  sources.push_back(blanks);

  for (size_t i = 0; i < sources.size(); ++i) {
    for (int64_t limit : {int64_t(1) << 40, int64_t(4099)}) {
      TTrickleStream src(limit);
      TMemoryStream dst;
      Load(src, sources[i]);
      dst.SetSize(200000);  // longer than the result: cut to the position at the end
      TBase64::DecodeStream(&src, &dst);
      EXPECT_EQ(Contents(dst), data) << "source " << i << ", reads of " << limit;
      EXPECT_EQ(Contents(dst), TBase64::Decode(sources[i]));
    }
  }

  // "=" ends the decoding, even chunks before the end of the source.
  TBytes padded = TBase64::Encode(TBytes(data.begin(), data.begin() + 52000));
  padded.insert(padded.end(), text.begin(), text.end());
  TMemoryStream src, dst;
  Load(src, padded);
  TBase64::DecodeStream(&src, &dst);
  EXPECT_EQ(Contents(dst), TBytes(data.begin(), data.begin() + 52000));
}

TEST(Base64, StreamArguments) {
  TMemoryStream a, b;
  Load(a, Bytes("QUJD"));
  ExpectInvalidArguments([&] { TBase64::EncodeStream(&a, &a); });
  ExpectInvalidArguments([&] { TBase64::DecodeStream(&a, &a); });
  ExpectInvalidArguments([&] { TBase64::EncodeStream(nullptr, &b); });
  ExpectInvalidArguments([&] { TBase64::DecodeStream(&a, nullptr); });
  EXPECT_EQ(b.GetSize(), 0);
}

// The pieces of a text decoded one call at a time, the partial group carried in the state.
TEST(Base64, InternalEncodeAndDecodeInPieces) {
  TBytes data = TestBytes(5, 100);
  TBytes text(200, '#');
  EXPECT_EQ(TBase64::InternalEncode(data, 0, 48, text, 10), 64);
  EXPECT_EQ(TBytes(text.begin() + 10, text.begin() + 74), TBase64::EncodeRange(data, 0, 48));
  EXPECT_EQ(text[9], '#');
  EXPECT_EQ(text[74], '#');
  EXPECT_EQ(TBase64::InternalEncode(data, 0, 2, text, 0), 4);
  EXPECT_EQ(text[3], '=');
  ExpectInvalidArguments([&] { TBase64::InternalEncode(data, 0, 100, text, 100); });

  TBytes full = TBase64::Encode(data);
  for (int32_t piece : {1, 3, 5, 7, 64}) {
    SCOPED_TRACE(piece);
    TBytes out(200, 0);
    int32_t produced = 0, state = 0;
    bool finished = false;
    for (int32_t pos = 0; pos < static_cast<int32_t>(full.size()) && !finished; pos += piece) {
      int32_t n = std::min<int32_t>(piece, static_cast<int32_t>(full.size()) - pos);
      TBase64::InternalDecode(full, pos, n, out, 3, produced, state, finished);
    }
    EXPECT_TRUE(finished);  // the text ends with "="
    ASSERT_EQ(produced, 100);
    EXPECT_EQ(TBytes(out.begin() + 3, out.begin() + 103), data);
  }
  TBytes small(2);
  int32_t produced = 0, state = 0;
  bool finished = false;
  ExpectInvalidArguments([&] { TBase64::InternalDecode(full, 0, 8, small, 0, produced, state, finished); });
}

TEST(Base32, DecodesRfc4648) {
  struct TCase {
    const char* text;
    const char* plain;
  };
  const TCase cases[] = {{"", ""},
                         {"MY======", "f"},
                         {"MZXQ====", "fo"},
                         {"MZXW6===", "foo"},
                         {"MZXW6YQ=", "foob"},
                         {"MZXW6YTB", "fooba"},
                         {"MZXW6YTBOI======", "foobar"},
                         {"mzxw 6ytb\noi", "foobar"}};
  for (const auto& c : cases) EXPECT_EQ(TBase32::Decode(c.text), Bytes(c.plain)) << c.text;
  EXPECT_EQ(Hex(TBase32::Decode("77777777")), "ffffffffff");
}

}  // namespace
}  // namespace kestro
