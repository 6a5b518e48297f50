// The signed certificate timestamp list extension (RFC 6962, section 3.3): a TLS-encoded
// list of timestamps inside one OCTET STRING.
#include "core/CRFunctions.h"
#include "platform/DateTime.h"
#include "secure/pki/ScCertificateExtensions.h"

namespace kestro {

namespace {

// Fixed part of a serialized SCT: version 1, log id 32, timestamp 8, extensions length 2,
// hash 1, signature algorithm 1, signature length 2.
constexpr size_t kLogIdOffset = 1;
constexpr size_t kLogIdSize = 32;
constexpr size_t kTimestampOffset = 33;
constexpr size_t kExtensionsLengthOffset = 41;
constexpr size_t kExtensionsOffset = 43;
// 43 bytes up to the extensions plus 1 + 1 + 2 for the algorithms and the signature length. The
// extension bytes lie in between, so the signature starts at 47 plus their length.
constexpr size_t kFixedSize = 47;

// 1970-01-01 in the day count that starts at 1899-12-30.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kMillisecondsPerDay = 86400000.0;

// Big-endian, as TLS writes lengths: 0x01 0x2C gives 300. There is no bounds check here, so the
// caller must know that at + 1 lies inside the data.
size_t Word16(const TBytes& data, size_t at) { return (size_t{data[at]} << 8) | data[at + 1]; }

// Offsets past the limit are refused before they are added up, so nothing wraps.
void Require(bool condition) {
  if (!condition) RaiseScError(seWrongExtensionData);
}

// The hash codes of TLS 1.2. An unlisted code does not fail the parse but is kept as haNone.
TScHashAlgorithm HashOfCode(uint8_t code) {
  switch (code) {
    case 1: return TScHashAlgorithm::haMD5;
    case 2: return TScHashAlgorithm::haSHA1;
    case 3: return TScHashAlgorithm::haSHA2_224;
    case 4: return TScHashAlgorithm::haSHA2_256;
    case 5: return TScHashAlgorithm::haSHA2_384;
    case 6: return TScHashAlgorithm::haSHA2_512;
    default: return TScHashAlgorithm::haNone;
  }
}

// Code 1 and the codes not listed here all come out as aaRSA.
TScAsymmetricAlgorithm SignatureOfCode(uint8_t code) {
  switch (code) {
    case 2: return aaDSA;
    case 3: return aaEC;
    default: return aaRSA;
  }
}

}  // namespace

// ---- TScSignedCertificateTimestamp --------------------------------------------------------

std::unique_ptr<TScPersistent> TScSignedCertificateTimestamp::Clone() const {
  // Goes through Assign, so a new field has to be added there to reach the copy.
  auto clone = std::make_unique<TScSignedCertificateTimestamp>();
  clone->Assign(this);
  return clone;
}

void TScSignedCertificateTimestamp::Assign(const TScPersistent* source) {
  const auto* other = dynamic_cast<const TScSignedCertificateTimestamp*>(source);
  // The lines below dereference other, so they rely on AssignError not returning.
  if (other == nullptr) AssignError(source, this);
  if (other == this) return;
  version_ = other->version_;
  log_id_ = other->log_id_;
  timestamp_ = other->timestamp_;
  hash_algorithm_ = other->hash_algorithm_;
  signature_algorithm_ = other->signature_algorithm_;
  signature_ = other->signature_;
}

// Reads one entry from the bytes [position, limit) of the whole list; the offsets below count from
// position, not from the start of data. The fields are reset before anything is read, so neither a
// refused entry nor one of a later version keeps values of an earlier parse.
void TScSignedCertificateTimestamp::Parse(const TBytes& data, size_t position, size_t limit) {
  Require(limit <= data.size() && position < limit);
  log_id_.clear();
  timestamp_ = 0;
  hash_algorithm_ = TScHashAlgorithm::haNone;
  signature_algorithm_ = aaDSA;
  signature_.clear();
  version_ = data[position];
  // Later versions have a layout of their own; they are kept by version only.
  if (version_ != 0) return;
  // Cannot wrap, since position < limit was required above. With at least 47 bytes of room, the
  // fixed offsets can be read without further checks.
  const size_t room = limit - position;
  Require(room >= kFixedSize);
  const auto sct = data.begin() + static_cast<std::ptrdiff_t>(position);
  log_id_.assign(sct + kLogIdOffset, sct + kLogIdOffset + kLogIdSize);
  uint64_t millis = 0;
  for (size_t i = 0; i < 8; ++i) millis = (millis << 8) | data[position + kTimestampOffset + i];
  // Milliseconds since 1970 become a day count: 86400000 gives 1 + 25569 = 25570, which
  // GetTimeZoneBias then shifts. The cast to a signed value makes a timestamp with its top bit set
  // negative.
  timestamp_ = static_cast<double>(static_cast<int64_t>(millis)) / kMillisecondsPerDay + kUnixEpochDays +
               GetTimeZoneBias();
  const size_t extensions = Word16(data, position + kExtensionsLengthOffset);
  // Must come before algorithms is used as an index: it proves that the four bytes after the
  // extensions are still inside the entry.
  Require(extensions <= room - kFixedSize);
  // For an entry at position 4 without extensions this is 4 + 43 + 0 = 47, and the signature
  // starts four bytes later, at 51.
  const size_t algorithms = position + kExtensionsOffset + extensions;
  hash_algorithm_ = HashOfCode(data[algorithms]);
  signature_algorithm_ = SignatureOfCode(data[algorithms + 1]);
  const size_t length = Word16(data, algorithms + 2);
  // The subtraction cannot wrap after the check on extensions. With 120 bytes of room and no
  // extensions, a signature may have 1 to 73 bytes.
  Require(length != 0 && length <= room - kFixedSize - extensions);
  const auto signature = data.begin() + static_cast<std::ptrdiff_t>(algorithms + 4);
  signature_.assign(signature, signature + static_cast<std::ptrdiff_t>(length));
}

AnsiString TScSignedCertificateTimestamp::GetText() const {
  // The stored version counts from 0, so 0 is shown as v1. An entry of a later version shows empty
  // log id and signature lines.
  return "v" + AnsiString(std::to_string(int64_t{version_} + 1)) + "\r\n" + BytesToHexStr(log_id_) + "\r\n" +
         DateTimeToStr(timestamp_) + "\r\n" + CipherFactory::HashAlgorithmToText(hash_algorithm_) + "\r\n" +
         CipherFactory::PublicKeyAlgorithmToText(signature_algorithm_) + "\r\n" + BytesToHexStr(signature_) +
         "\r\n";
}

AnsiString TScSignedCertificateTimestampList::GetText() const {
  AnsiString text;
  // Each text already ends in a line break, so the added one leaves a blank line after the entry.
  for (int i = 0; i < GetCount(); ++i) text += GetItem(i)->GetText() + "\r\n";
  return text;
}

// ---- TScCertSignedCertificateTimestampListExtension ---------------------------------------

TScCertSignedCertificateTimestampListExtension::TScCertSignedCertificateTimestampListExtension(
    std::string_view oid, bool critical, const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  // Decoding here means that a malformed list raises out of the constructor.
  Decode();
}

// Starts from an empty list, so decoding again replaces the entries instead of adding to them.
void TScCertSignedCertificateTimestampListExtension::Decode() {
  timestamps_.Clear();
  TScASN1Compiler c;
  ParseRaw(c, asn1_SIGNED_CERTIFICATE_TIMESTAMP_LIST_DESC);
  const TBytes data = c.Root()->GetAsBytes();
  const size_t size = data.size();
  Require(size >= 2);
  const size_t listLength = Word16(data, 0);
  // The inner length has to cover exactly what follows its own two bytes: for 124 bytes of data it
  // must be 122.
  Require(listLength >= 2 && listLength == size - 2);
  size_t p = 2;
  while (p + 1 < size) {
    const size_t length = Word16(data, p);
    p += 2;
    // p is at most size here, because the loop condition left two bytes for the length, so size -
    // p cannot wrap.
    Require(length >= 1 && length <= size - p);
    auto entry = std::make_unique<TScSignedCertificateTimestamp>();
    // Taken before the move, because entry is null afterwards; the list owns the object from then
    // on. If Parse raises, the entry stays in the list until the next Clear.
    TScSignedCertificateTimestamp* sct = entry.get();
    timestamps_.Add(std::move(entry));
    sct->Parse(data, p, p + length);
    // Steps by the declared length and not by what Parse read, so an entry of a later version is
    // passed over whole.
    p += length;
  }
}

}  // namespace kestro
