// The signed certificate timestamp list over hand-built RFC 6962 structures: the length
// rules, the fields and the display text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../common/ExpectError.h"
#include "common/ScopedTimeZone.h"
#include "core/CRFunctions.h"
#include "platform/DateTime.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScExtensionsTestUtils.h"

namespace kestro {
namespace {

using sctest::FromHex;
using sctest::Hex;

constexpr std::string_view kOid = "1.3.6.1.4.1.11129.2.4.2";
// Every malformed list in these tests, whichever length is wrong, is reported with this one
// message.
const char kWrong[] = "Wrong extension data";

// Gives the low 16 bits as four hex digits, high byte first: 300 becomes 012c. Larger values wrap
// instead of widening the field.
std::string Word16(size_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%04zx", value & 0xffff);
  return text;
}

// One serialized SCT, as hex.
struct TSct {
  // The text fields hold hex, two digits to a byte, which is why lengths are size() / 2. With the
  // defaults the structure takes 1 + 32 + 8 + 2 + 0 + 1 + 1 + 2 + 8 = 55 bytes.
  std::string version = "00";
  std::string logId = std::string(64, 'a');
  uint64_t millis = 1700000000123;  // 2023-11-14 22:13:20.123 UTC
  std::string extensions;
  std::string hash = "04";
  std::string signature = "03";
  std::string sig = "3006020101020102";
  // Written in place of the extensions and signature lengths when set.
  std::optional<size_t> extensionsLength;
  // Being optional, it can also force a length of 0, which differs from leaving the length to be
  // computed.
  std::optional<size_t> sigLength;

  std::string Hex() const {
    char ts[17];
    std::snprintf(ts, sizeof ts, "%016llx", static_cast<unsigned long long>(millis));
    return version + logId + ts + Word16(extensionsLength.value_or(extensions.size() / 2)) + extensions + hash +
           signature + Word16(sigLength.value_or(sig.size() / 2)) + sig;
  }
};

// The extension contents: an OCTET STRING over the list length and the entries (each an
// SCT with its length prefix), list length adjusted by delta.
TBytes Contents(const std::string& entries, int delta = 0) {
  // Only the written list length is shifted by delta. The OCTET STRING header below is computed
  // from the real size, so the inner length is the only thing wrong.
  const size_t length = entries.size() / 2;
  const std::string body = Word16(length + delta) + entries;
  const size_t size = body.size() / 2;
  std::string header = "04";
  // DER lengths: below 128 a single byte, then 81 with one byte or 82 with two. 59 bytes give 3b,
  // 200 give 81c8 and 300 give 82012c.
  if (size < 0x80)
    header += Word16(size).substr(2);
  else
    header += (size < 0x100 ? "81" + Word16(size).substr(2) : "82" + Word16(size));
  return FromHex(header + body);
}

std::string Entry(const std::string& sct) { return Word16(sct.size() / 2) + sct; }

// Splits at each CRLF and keeps empty lines. Text after the last CRLF is not returned, so a final
// line has to be terminated to be counted.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(ScSignedCertificateTimestamps, LengthRules) {
  ScopedTimeZone zone("UTC0");
  const std::string good = TSct().Hex();
  TSct noSignature;
  noSignature.sig.clear();
  TSct unknown;
  unknown.hash = "09";
  unknown.signature = "00";
  // Ends right after its extensions: no room for the algorithms and the signature length.
  TSct withExtensions;
  withExtensions.extensions = "abcd";
  // The extensions end after 1 + 32 + 8 + 2 = 43 bytes plus the 2 bytes of abcd; doubled for hex
  // digits, that keeps 90 characters.
  const std::string cut = withExtensions.Hex().substr(0, 2 * (43 + 2));
  TSct sha512;
  sha512.hash = "06";
  // Extensions longer than what the SCT holds.
  TSct longExtensions;
  longExtensions.extensionsLength = 300;
  TSct longSignature;
  // One more than the 8 signature bytes present. When another SCT follows, the ninth byte would be
  // the first byte of that entry's length prefix.
  longSignature.sigLength = 9;
  // A single leftover byte is too short for a length prefix and is ignored, while two are read as
  // a length, here ffff, which runs past the list. In both rows the list length includes the extra
  // bytes.
  const struct {
    const char* what;
    TBytes contents;
    int count;  // -1: "Wrong extension data"
  } cases[] = {
      {"list length 0", FromHex("04020000"), -1},
      {"one byte", FromHex("040100"), -1},
      {"no octets", FromHex("0400"), -1},
      {"not an OCTET STRING", FromHex("0500"), -1},
      {"list length one more", Contents(Entry(good), 1), -1},
      {"list length one less", Contents(Entry(good), -1), -1},
      {"one SCT", Contents(Entry(good)), 1},
      {"two SCTs", Contents(Entry(good) + Entry(sha512.Hex())), 2},
      {"one trailing byte", Contents(Entry(good) + "ff"), 1},
      {"two trailing bytes", Contents(Entry(good) + "ffff"), -1},
      {"SCT length 0", Contents("0000"), -1},
      {"SCT length past the list", Contents(Word16(good.size() / 2 + 1) + good), -1},
      {"signature length 0", Contents(Entry(noSignature.Hex())), -1},
      {"ends after its extensions", Contents(Entry(cut)), -1},
      {"extensions past the SCT", Contents(Entry(longExtensions.Hex())), -1},
      {"signature past the SCT", Contents(Entry(longSignature.Hex())), -1},
      // Each SCT is read within its own length: a signature that would run into the next
      // SCT fails instead of taking its bytes.
      {"signature into the next SCT", Contents(Entry(longSignature.Hex()) + Entry(good)), -1},
      {"later version, fields unread", Contents(Entry("01")), 1},
      {"unknown codes", Contents(Entry(unknown.Hex())), 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    if (row.count < 0) {
      // The constructor decodes the contents, so building the object is already enough to raise
      // the error.
      ExpectError<EScError>([&] { TScCertSignedCertificateTimestampListExtension(kOid, false, row.contents); },
                            kWrong);
      continue;
    }
    TScCertSignedCertificateTimestampListExtension ext(kOid, false, row.contents);
    EXPECT_EQ(ext.Timestamps().GetCount(), row.count);
  }
}

TEST(ScSignedCertificateTimestamps, FieldsAndText) {
  // Timestamps are converted to local time, so the expected texts hold only with the zone fixed.
  ScopedTimeZone zone("UTC0");
  TSct sct;
  sct.extensions = "0102";
  // The first SCT carries extensions and the second does not, yet both produce the same text
  // below: extensions are stepped over and not displayed.
  TScCertSignedCertificateTimestampListExtension ext(kOid, true, Contents(Entry(sct.Hex()) + Entry(TSct{}.Hex())));
  ASSERT_EQ(ext.Timestamps().GetCount(), 2);
  const TScSignedCertificateTimestamp* first = ext.Timestamps().GetItem(0);
  EXPECT_EQ(first->Version(), 0);
  EXPECT_EQ(Hex(first->LogID()), std::string(64, 'a'));
  EXPECT_EQ(first->HashAlgorithm(), TScHashAlgorithm::haSHA2_256);
  EXPECT_EQ(first->SignatureAlgorithm(), aaEC);
  EXPECT_EQ(Hex(first->Signature()), "3006020101020102");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", first->Timestamp()), "2023-11-14 22:13:20.123");
  const std::string one = "v1\r\n" + std::string(64, 'a') + "\r\n" + DateTimeToStr(first->Timestamp()) +
                          "\r\nSHA256\r\nEC\r\n3006020101020102\r\n";
  EXPECT_EQ(first->GetText(), one);
  // The list adds a CRLF after each timestamp's own text, which leaves a blank line behind every
  // entry.
  EXPECT_EQ(ext.GetValueText(), one + "\r\n" + one + "\r\n");

  // A later version keeps its version only; its text counts from 2.
  TScCertSignedCertificateTimestampListExtension later(kOid, false, Contents(Entry("01")));
  const TScSignedCertificateTimestamp* v2 = later.Timestamps().GetItem(0);
  EXPECT_EQ(v2->Version(), 1);
  EXPECT_TRUE(v2->LogID().empty());
  EXPECT_TRUE(v2->Signature().empty());
  EXPECT_EQ(v2->Timestamp(), 0);
  EXPECT_EQ(v2->HashAlgorithm(), TScHashAlgorithm::haNone);
  EXPECT_EQ(v2->SignatureAlgorithm(), aaDSA);
  // The empty log ID and signature still take their lines, so a reader can rely on the position of
  // each line.
  EXPECT_EQ(v2->GetText(), "v2\r\n\r\n" + DateTimeToStr(0) + "\r\nNONE\r\nDSA\r\n\r\n");

  TSct codes;
  codes.hash = "09";
  codes.signature = "01";
  TScCertSignedCertificateTimestampListExtension other(kOid, false, Contents(Entry(codes.Hex())));
  const std::vector<std::string> lines = Lines(other.GetValueText());
  // Six lines come from the timestamp (version, log ID, time, hash, signature algorithm,
  // signature) and the seventh is the blank one added by the list.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], "NONE");
  EXPECT_EQ(lines[4], "RSA");
  EXPECT_EQ(lines[6], "");

  // Clone decodes afresh; a timestamp's own clone copies its fields.
  auto clone = ext.Clone();
  EXPECT_EQ(clone->ClassType(), TScCertSignedCertificateTimestampListExtension::StaticClass());
  EXPECT_EQ(static_cast<TScCertificateExtension*>(clone.get())->GetValueText(), ext.GetValueText());
  auto copy = first->Clone();
  EXPECT_EQ(static_cast<TScSignedCertificateTimestamp*>(copy.get())->GetText(), one);
  TScSignedCertificateTimestampList list;
  // With one item in the list index 0 is valid, so the error can only come from the null item.
  list.Add(std::make_unique<TScSignedCertificateTimestamp>());
  ExpectError<EScError>([&] { list.SetItem(0, nullptr); }, "Invalid input arguments");
  EXPECT_EQ(TScSignedCertificateTimestampList().GetText(), "");
}

TEST(ScSignedCertificateTimestamps, LocalTime) {
  // POSIX zone strings count west as positive, hence the minus sign. 22:13:20 plus 5:30 passes
  // midnight and gives 03:43:20 on the next day.
  ScopedTimeZone zone("XST-5:30");  // 5 h 30 min east of UTC
  TScCertSignedCertificateTimestampListExtension ext(kOid, false, Contents(Entry(TSct().Hex())));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", ext.Timestamps().GetItem(0)->Timestamp()),
            "2023-11-15 03:43:20.123");
}

TEST(ScSignedCertificateTimestamps, FactoryAndRedecode) {
  ScopedTimeZone zone("UTC0");
  const TBytes one = Contents(Entry(TSct().Hex()));
  TScExtensions list;
  ASSERT_TRUE(sctest::DecodeExtensions(list, {{std::string(kOid), false, one}}));
  // The lookup is by class, so it succeeds only if decoding chose this class from the identifier.
  auto* ext = list.Find<TScCertSignedCertificateTimestampListExtension>();
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->Timestamps().GetCount(), 1);

  // A later decode starts from an empty list; one that fails keeps the timestamps read
  // before the failure.
  TScCertSignedCertificateTimestampListExtension two(kOid, false,
                                                     Contents(Entry(TSct().Hex()) + Entry(TSct().Hex())));
  // The count is 2 and not 3: the timestamp read earlier is dropped before the new contents are
  // decoded.
  ext->Assign(&two);
  EXPECT_EQ(ext->Timestamps().GetCount(), 2);
  TSct bad;
  // The signature bytes are still written; only their declared length is 0, and that alone makes
  // the SCT invalid.
  bad.sigLength = 0;
  // The base class accepts these contents without parsing them, so the error appears only when
  // Assign makes the derived object decode them.
  const TScCertificateExtension broken("1.2.3.4", false, Contents(Entry(TSct().Hex()) + Entry(bad.Hex())));
  ExpectError<EScError>([&] { ext->Assign(&broken); }, kWrong);
  ASSERT_GE(ext->Timestamps().GetCount(), 1);
  EXPECT_EQ(Hex(ext->Timestamps().GetItem(0)->Signature()), "3006020101020102");
}

}  // namespace
}  // namespace kestro
