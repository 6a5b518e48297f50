// CMS EnvelopedData: encrypting for key-transport recipients, reading and writing, with
// contents of any size.
#include <algorithm>
#include <cstring>

#include "platform/Secret.h"
#include "platform/StrUtils.h"
#include "secure/foundation/ScRandom.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScCertificateExtensions.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

namespace {

// Encrypts content under one random content key and wraps that key for RSA recipients, and reads
// and decrypts such messages. To write, a caller runs an Init, then Encrypt once for each
// recipient, then Encode or EncodeToStream; the first Encrypt makes the key and IV, but the
// content itself is encrypted while the message is written out. To read, Decode or DecodeStream
// fills the object through ReadTree, and Decrypt then finds the entry that matches a certificate
// and unwraps the key. The key and IV stay in the object until EncodeToStream ends. Content in a
// stream is worked through in pieces.
constexpr char kRsaEncryptionOid[] = "1.2.840.113549.1.1.1";
constexpr char kRsaesOaepOid[] = "1.2.840.113549.1.1.7";
constexpr char kAuthEnvelopedDataOid[] = "1.2.840.113549.1.9.16.1.23";

void CheckNotNil(const void* argument) {
  if (argument == nullptr) RaiseScError(seInvalidInputArgs);
}

bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

// RSA keys shorter than this do not protect a content key.
constexpr int32_t MinRecipientKeyBits = 1024;

int32_t PieceLength(int64_t value) {
  if (value < 0 || value > TScCMSEnvelopedData::DecryptPieceSize) RaiseScError(seInternalError);
  return static_cast<int32_t>(value);
}

// The number of padding bytes at the end of decrypted data, checked: 1 to the block size,
// all equal to their number.
int32_t CheckedPadding(const uint8_t* data, int64_t count, int32_t blockSize) {
  if (count <= 0) RaiseScError(seIPCorruptData);
  const uint8_t k = data[count - 1];
  // The last byte says how many bytes to drop. With k no larger than count, the loop below starts
  // at index 0 or later.
  if (k == 0 || k > blockSize || k > count) RaiseScError(seIPCorruptData);
  uint8_t difference = 0;
  // With 8-byte blocks, data ending in 03 03 03 gives k = 3 and a difference of 0. An ending of 03
  // 02 03 gives 02 ^ 03 = 1, which stays set in difference and raises the error after the loop.
  for (int64_t i = count - k; i < count; ++i) difference |= static_cast<uint8_t>(data[i] ^ k);
  if (difference != 0) RaiseScError(seIPCorruptData);
  return k;
}

// Decrypts whole ciphertext in place and drops its padding.
void DecryptInPlace(TSymmetricAlgorithm& cipher, TBytes& data, int32_t blockSize) {
  // Padding adds 1 to blockSize bytes, so ciphertext is a whole number of blocks and at least one.
  // Even an empty plaintext has a block, and empty data fails here.
  if (data.empty() || data.size() % static_cast<size_t>(blockSize) != 0) RaiseScError(seIPCorruptData);
  if (data.size() > INT32_MAX) RaiseScError(seInvalidInputArgs);
  cipher.DecryptPtr(data.data(), data.data(), static_cast<int32_t>(data.size()));
  const int32_t k = CheckedPadding(data.data(), static_cast<int64_t>(data.size()), blockSize);
  data.resize(data.size() - static_cast<size_t>(k));
}

}  // namespace

// Lifts the read-only flags of the algorithm and the content info and sets them again when
// the scope ends.
class TScCMSEnvelopedData::TReadOnlyLift {
 public:
  // The destructor locks both objects whatever their flags were before, and also when an exception
  // leaves the scope. Lifts must not be nested: the end of the inner one would lock the objects
  // while the outer one is still at work.
  explicit TReadOnlyLift(TScCMSEnvelopedData& data) : data_(data) { Set(false); }
  ~TReadOnlyLift() { Set(true); }
  TReadOnlyLift(const TReadOnlyLift&) = delete;
  TReadOnlyLift& operator=(const TReadOnlyLift&) = delete;

 private:
  void Set(bool value) {
    data_.algorithm_->SetReadOnly(value);
    data_.content_info_->SetReadOnly(value);
  }
  TScCMSEnvelopedData& data_;
};

TScCMSEnvelopedData::TScCMSEnvelopedData()
    : algorithm_(std::make_unique<TScASN1AlgorithmIdentifier>()),
      content_info_(std::make_unique<TScCMSContentInfo>()),
      recipient_infos_(std::make_unique<TScCMSRecipientInfos>()),
      unprotected_attributes_(std::make_unique<TScCMSUnsignedAttributes>()) {
  const TScOId tripleDES(CipherFactory::CipherToOid(saTripleDES_cbc));
  algorithm_->SetAlgorithm(&tripleDES);
  algorithm_->SetReadOnly(true);
  content_info_->SetReadOnly(true);
}

TScCMSEnvelopedData::~TScCMSEnvelopedData() { ClearKeys(); }

// SecureZero must come before clear(), which sets the size to 0 but does not wipe the key bytes in
// the buffer. The empty content_key_ is also a signal: Encrypt then makes a new key, and
// EncodeToStream refuses to write.
void TScCMSEnvelopedData::ClearKeys() {
  if (!content_key_.empty()) SecureZero(content_key_.data(), content_key_.size());
  content_key_.clear();
  content_iv_.clear();
}

// The content info and the unprotected attributes are left alone. The Init methods set the new
// content themselves right after this call, under their own lift.
void TScCMSEnvelopedData::Clear() {
  ClearKeys();
  algorithm_->Clear();
  recipient_infos_->Clear();
}

TScSymmetricAlgorithm TScCMSEnvelopedData::GetCipherAlgorithm() const {
  return CipherFactory::OidToCipher(algorithm_->Algorithm().GetValue());
}

// ---- Starting a message -----------------------------------------------------------------------

void TScCMSEnvelopedData::Init(const TScCMSContentInfo* contentInfo, const TScASN1AlgorithmIdentifier* algorithm) {
  CheckNotNil(contentInfo);
  CheckNotNil(algorithm);
  TReadOnlyLift lift(*this);
  Clear();
  content_info_->Assign(contentInfo);
  algorithm_->Assign(algorithm);
}

void TScCMSEnvelopedData::Init(const TScCMSContentInfo* contentInfo, TScSymmetricAlgorithm algorithm) {
  CheckNotNil(contentInfo);
  // The OID is looked up before Clear, so if the lookup throws, the current message is still
  // whole. The two overloads below keep the same order.
  const TScOId oid(CipherFactory::CipherToOid(algorithm));
  TReadOnlyLift lift(*this);
  Clear();
  content_info_->Assign(contentInfo);
  algorithm_->SetAlgorithm(&oid);
}

void TScCMSEnvelopedData::Init(const TBytes& content, TScSymmetricAlgorithm algorithm) {
  const TScOId oid(CipherFactory::CipherToOid(algorithm));
  TReadOnlyLift lift(*this);
  Clear();
  content_info_->SetContent(content);
  algorithm_->SetAlgorithm(&oid);
}

void TScCMSEnvelopedData::Init(TStream* stream, TScSymmetricAlgorithm algorithm) {
  CheckNotNil(stream);
  const TScOId oid(CipherFactory::CipherToOid(algorithm));
  TReadOnlyLift lift(*this);
  Clear();
  content_info_->SetContent(stream);
  algorithm_->SetAlgorithm(&oid);
}

// ---- Encryption -------------------------------------------------------------------------------

TBytes TScCMSEnvelopedData::ParametersIV() const {
  const TBytes& p = algorithm_->Parameters();
  // Accepts an OCTET STRING: tag 04, a one-byte length, then the IV. For 04 08 and eight bytes,
  // the size is 10 and p[1] = 8 is not above 10 - 2, so the eight bytes are returned. Other
  // parameters give an empty result, which Encrypt answers with a new IV and CreateDecryptor with
  // an error. The size test comes first so that p.size() - 2 cannot wrap round.
  if (p.size() < 3 || p[0] != 0x04 || p[1] > p.size() - 2) return TBytes();
  return TBytes(p.begin() + 2, p.begin() + 2 + p[1]);
}

void TScCMSEnvelopedData::Encrypt(const TScCMSRecipient* recipient) {
  IScRandom& random = RequireScRandom();
  if (recipient == nullptr || recipient->Certificate() == nullptr) RaiseScError(seInvalidInputArgs);
  TScCertificate* certificate = recipient->Certificate();
  TScKey* key = certificate->GetKey();
  if (key->Algorithm() != aaEC && key->GetBitCount() < MinRecipientKeyBits) RaiseScError(seSmallCertificateKeyLength);

  // The first recipient brings the content key and the IV into being. Later calls find
  // content_key_ filled and wrap the same key, so that several recipients can open the one
  // content.
  if (content_key_.empty()) {
    const TScSymmetricAlgorithm cipher = GetCipherAlgorithm();
    const int32_t blockSize = CipherFactory::GetBlockSize(cipher);
    TBytes iv = ParametersIV();
    // An IV of the right length that came with the algorithm is kept. Otherwise a random one is
    // made and written into the parameters, where the reader will look for it.
    if (static_cast<int32_t>(iv.size()) != blockSize) {
      iv.assign(static_cast<size_t>(blockSize), 0);
      random.Random(iv, 0, blockSize);
      // The IV is stored as a DER OCTET STRING. An 8-byte block gives ten bytes, 04 08 and the IV;
      // the single length byte holds for block sizes up to 127.
      TBytes parameters(iv.size() + 2);
      parameters[0] = 0x04;
      parameters[1] = static_cast<uint8_t>(blockSize);
      std::memcpy(parameters.data() + 2, iv.data(), iv.size());
      TReadOnlyLift lift(*this);
      algorithm_->SetParameters(parameters);
    }
    const int32_t keySize = CipherFactory::GetKeySize(cipher);
    content_key_.assign(static_cast<size_t>(keySize), 0);
    random.Random(content_key_, 0, keySize);
    content_iv_ = iv;
  }

  TScCMSKeyTransRecipientInfo* entry = nullptr;
  for (int i = 0; i < recipient_infos_->GetCount() && entry == nullptr; ++i) {
    TScCMSRecipientInfo* info = recipient_infos_->GetRecipientInfo(i);
    if (!IsA<TScCMSKeyTransRecipientInfo>(info)) continue;
    auto* ktri = static_cast<TScCMSKeyTransRecipientInfo*>(info);
    // The identifier type must agree as well as the certificate, so one certificate named first by
    // issuer and serial number and then by key identifier gets two entries.
    if (ktri->RecipientIdentifier().SubjectIdentifierType() == recipient->IdentifierType() &&
        ktri->RecipientIdentifier().CheckCertificateMatching(certificate))
      entry = ktri;
  }
  if (entry != nullptr && !entry->EncryptedKey.empty()) return;

  // The key is encrypted before an entry is added, so that a key that cannot encrypt
  // leaves nothing behind.
  TBytes encryptedKey = certificate->Encrypt(content_key_);
  // A matching entry that has no encrypted key yet is completed in place, and no second one is
  // added.
  if (entry != nullptr) {
    entry->EncryptedKey = std::move(encryptedKey);
    return;
  }
  auto added = std::make_unique<TScCMSKeyTransRecipientInfo>();
  added->InitFromRecipient(recipient, encryptedKey);
  recipient_infos_->Add(std::move(added));
}

// ---- Writing ----------------------------------------------------------------------------------

int TScCMSEnvelopedData::ComputeVersion() {
  // The version follows from what the message holds. A password recipient, or a recipient kept as
  // it stands that is not a key agreement, settles it at 3 at once. Otherwise one recipient with a
  // nonzero version, an originator certificate or an unprotected attribute makes it 2, and a
  // message with none of these gets 0.
  bool nonZero = false;
  for (int i = 0; i < recipient_infos_->GetCount(); ++i) {
    const TScCMSRecipientInfo* info = recipient_infos_->GetRecipientInfo(i);
    if (info->RecipientInfoType() == ritPassword) return 3;
    if (IsA<TScCMSOtherRecipientInfo>(info) &&
        !SameText(static_cast<const TScCMSOtherRecipientInfo*>(info)->Alternative(), "kari"))
      return 3;
    if (info->GetVersion() != 0) nonZero = true;
  }
  if (nonZero || Certificates().GetCount() > 0 || unprotected_attributes_->GetCount() > 0) return 2;
  return 0;
}

TBytes TScCMSEnvelopedData::Encode() {
  TMemoryStream stream;
  EncodeToStream(&stream);
  return TBytes(stream.Memory(), stream.Memory() + stream.GetSize());
}

void TScCMSEnvelopedData::EncodeToStream(TStream* stream) {
  CheckNotNil(stream);
  // Encrypt has to run first: without a content key there is nothing to encrypt with. As ClearKeys
  // runs at the end, writing the same message a second time also stops here.
  if (content_key_.empty()) RaiseScError(seDataNotEncrypted);
  TScASN1Compiler c;
  if (!c.Parse(asn1_ENVELOPED_DATA_DESC)) RaiseScError(seWrongDataFormat);
  c.LexemByName("ContentType")->SetAsOID(OID_CMS_ENVELOPED_DATA);

  TScCertificateList& certificates = Certificates();
  if (certificates.GetCount() > 0) {
    TScLexemInfo* list = c.LexemByName("OriginatorInfo")->FindLexem("Certificates");
    list->SetCount(certificates.GetCount());
    for (int i = 0; i < certificates.GetCount(); ++i) {
      TScLexemInfo* choice = list->GetItem(i)->FindLexem("CertificateDesc");
      choice->SelectChoice("Certificate");
      choice->GetActualLexem()->SetEncodedData(certificates.GetCertificate(i)->GetRawData());
    }
  }

  TScLexemInfo* recipients = c.LexemByName("RecipientInfos");
  recipients->SetCount(recipient_infos_->GetCount());
  for (int i = 0; i < recipient_infos_->GetCount(); ++i)
    recipients->GetItem(i)->SetEncodedData(recipient_infos_->GetRecipientInfo(i)->Encode());
  const int version = ComputeVersion();

  const TScSymmetricAlgorithm cipher = GetCipherAlgorithm();
  const int64_t blockSize = CipherFactory::GetBlockSize(cipher);
  TScLexemInfo* encrypted = c.LexemByName("EncryptedContentInfo");
  encrypted->FindLexem("ContentType")->SetAsOID(content_info_->ContentType().GetValue());
  const bool streamed = content_info_->ContentStream().Stream() != nullptr;
  const int64_t contentLength =
      streamed ? content_info_->ContentStream().Count() : static_cast<int64_t>(content_info_->Content().size());
  TScLexemInfo* content = encrypted->FindLexem("EncryptedContent");
  // The length of the ciphertext is declared here, before any of it exists, and must equal what
  // WriteEncryptedContent produces. With 16-byte blocks, 21 bytes of content give 16 * (1 + 1) =
  // 32, and 32 bytes give 16 * (2 + 1) = 48.
  content->SetPredefinedSize(blockSize * (contentLength / blockSize + 1));
  TScLexemInfo* algorithm = encrypted->FindLexem("ContentEncryptionAlgorithm");
  algorithm->FindLexem("Algorithm")->SetAsOID(algorithm_->Algorithm().GetValue());
  if (!algorithm_->Parameters().empty()) algorithm->FindLexem("Parameters")->SetEncodedData(algorithm_->Parameters());
  if (unprotected_attributes_->GetCount() > 0)
    c.LexemByName("UnprotectedAttributes")->SetEncodedData(unprotected_attributes_->Encode());
  c.LexemByName("Version")->SetAsInteger(version);

  TBytes der;
  c.Build(der);
  WriteHeader(stream);
  // der holds the message without the ciphertext, which belongs at offset place. The bytes before
  // place go out first; the last ones, which WriteWrapped did not write and counts in carried, are
  // passed on to stand before the ciphertext. With place = 100 and carried = 2, pending is der[98]
  // and der[99].
  const int64_t place = content->GetOffset();
  const int32_t carried = WriteWrapped(der, 0, place, stream, false);
  const TBytes pending(der.begin() + (place - carried), der.begin() + place);
  const TBytes tail = WriteEncryptedContent(stream, pending);
  const auto t = static_cast<int64_t>(tail.size());
  if (t > place) RaiseScError(seInternalError);
  // The unwritten end of the ciphertext is copied over header bytes that are no longer needed,
  // directly before the rest of der, so that one call can write both. With place = 100 and t = 1
  // it lands at der[99], and the last call starts there.
  if (t > 0) std::memcpy(der.data() + (place - t), tail.data(), tail.size());
  WriteWrapped(der, place - t, static_cast<int64_t>(der.size()) - (place - t), stream, true);
  WriteFooter(stream);
  ClearKeys();
}

TBytes TScCMSEnvelopedData::WriteEncryptedContent(TStream* stream, const TBytes& pending) {
  CheckNotNil(stream);
  const auto h = static_cast<int32_t>(pending.size());
  if (h > GroupSize) RaiseScError(seInvalidInputArgs);
  const TScSymmetricAlgorithm algorithm = GetCipherAlgorithm();
  const int32_t blockSize = CipherFactory::GetBlockSize(algorithm);
  // One cipher object is used for the whole content, so that the chaining can run on from one
  // piece to the next.
  std::unique_ptr<TSymmetricAlgorithm> cipher = CipherFactory::CreateCipher(algorithm, content_key_, content_iv_);

  TBytes buffer;
  int64_t used = 0;
  const TScStreamInfo& window = content_info_->ContentStream();
  if (window.Stream() != nullptr) {
    // The h pending bytes stand at the front and the plaintext is read in behind them, so they
    // reach the output first and are not encrypted again.
    buffer.resize(static_cast<size_t>(ContentPieceSize + GroupSize));
    if (h > 0) std::memcpy(buffer.data(), pending.data(), static_cast<size_t>(h));
    window.Stream()->SetPosition(window.Position());
    int64_t left = window.Count();
    while (left >= ContentPieceSize) {
      window.Stream()->ReadBuffer(buffer.data() + h, ContentPieceSize);
      left -= ContentPieceSize;
      cipher->EncryptPtr(buffer.data() + h, buffer.data() + h, ContentPieceSize);
      // The returned count is not used, so ContentPieceSize must be a whole number of groups. It
      // must also be a whole number of cipher blocks for the call above.
      WriteWrapped(buffer, 0, ContentPieceSize, stream, false);
      // The last h bytes of ciphertext lie past the part just written. They move to the front and
      // become the pending bytes of the next round.
      if (h > 0) std::memmove(buffer.data(), buffer.data() + ContentPieceSize, static_cast<size_t>(h));
    }
    const auto r = static_cast<int32_t>(left);
    if (r > 0) window.Stream()->ReadBuffer(buffer.data() + h, r);
    // Here r is below ContentPieceSize and may be 0. With 16-byte blocks, r = 21 gives k = 16 - 5
    // = 11 and 32 bytes to encrypt; r = 32 gives k = 16, a full block of padding.
    const int32_t k = blockSize - r % blockSize;
    std::memset(buffer.data() + h + r, k, static_cast<size_t>(k));
    cipher->EncryptPtr(buffer.data() + h, buffer.data() + h, r + k);
    used = h + r + k;
  } else {
    const TBytes& content = content_info_->Content();
    const auto n = static_cast<int64_t>(content.size());
    const int64_t k = blockSize - n % blockSize;
    buffer.resize(static_cast<size_t>(h + n + k));
    if (h > 0) std::memcpy(buffer.data(), pending.data(), static_cast<size_t>(h));
    if (n > 0) std::memcpy(buffer.data() + h, content.data(), content.size());
    std::memset(buffer.data() + h + n, static_cast<int>(k), static_cast<size_t>(k));
    if (n + k > INT32_MAX) RaiseScError(seInvalidInputArgs);
    cipher->EncryptPtr(buffer.data() + h, buffer.data() + h, static_cast<int32_t>(n + k));
    used = h + n + k;
  }
  const int32_t handedBack = WriteWrapped(buffer, 0, used, stream, false);
  return TBytes(buffer.begin() + (used - handedBack), buffer.begin() + used);
}

// ---- Reading ----------------------------------------------------------------------------------

void TScCMSEnvelopedData::Decode(const TBytes& data) {
  if (data.empty()) RaiseScError(seInvalidInputArgs);
  TScASN1Compiler c;
  if (!c.ParseData(asn1_ENVELOPED_DATA_DESC, data))
    RaiseMismatch(&data, nullptr, 0, OID_CMS_ENVELOPED_DATA, seNotEnvelopedData);
  ReadTree(c, false);
}

void TScCMSEnvelopedData::DecodeStream(TStream* stream) {
  CheckNotNil(stream);
  TScASN1Compiler c;
  // The start is noted because parsing moves the stream, and RaiseMismatch is given the place
  // where the message began.
  const int64_t start = stream->GetPosition();
  if (!c.ParseStream(asn1_ENVELOPED_DATA_DESC, stream))
    RaiseMismatch(nullptr, stream, start, OID_CMS_ENVELOPED_DATA, seNotEnvelopedData);
  ReadTree(c, true);
}

void TScCMSEnvelopedData::ReadTree(TScASN1Compiler& c, bool fromStream) {
  TReadOnlyLift lift(*this);
  // The old message is dropped before the new one is checked. If a later step raises, the object
  // holds just the parts read up to then.
  ClearKeys();
  ClearCertificates();
  algorithm_->Clear();
  content_info_->Clear();
  recipient_infos_->Clear();
  unprotected_attributes_->Clear();

  if (const AnsiString type = c.LexemByName("ContentType")->GetAsOID(); type != OID_CMS_ENVELOPED_DATA) {
    // AES-GCM and AES-CCM come as authenticated enveloped data, which is not read.
    if (type == kAuthEnvelopedDataOid)
      RaiseScErrorFmt(seCMSAlgorithmNotSupported, {AnsiString("authenticated enveloped data (AES-GCM, AES-CCM)")});
    RaiseScError(seNotEnvelopedData);
  }

  TScLexemInfo* originator = c.LexemByName("OriginatorInfo");
  if (Present(originator)) {
    TScLexemInfo* certificates = originator->FindLexem("Certificates");
    if (Present(certificates)) {
      for (int i = 0; i < certificates->GetCount(); ++i) {
        TScLexemInfo* choice = certificates->GetItem(i)->FindLexem("CertificateDesc")->GetActualLexem();
        if (!SameText(choice->Name(), "Certificate")) RaiseScError(seUnknownCertFormat);
        CreateOwnCertificate(choice->GetEncodedData());
      }
    }
  }

  TScLexemInfo* recipients = c.LexemByName("RecipientInfos");
  for (int i = 0; i < recipients->GetCount(); ++i) {
    TScLexemInfo* item = recipients->GetItem(i);
    TScLexemInfo* choice = item->FindLexem("RecipientInfo");
    const AnsiString alternative = choice->GetActualLexem()->Name();
    std::unique_ptr<TScCMSRecipientInfo> info;
    if (SameText(alternative, "ktri")) {
      info = std::make_unique<TScCMSKeyTransRecipientInfo>();
    } else if (SameText(alternative, "kari")) {
      // A key agreement for several recipients is kept as it stands.
      if (choice->GetActualLexem()->FindLexem("RecipientEncryptedKeys")->GetCount() > 1)
        info = std::make_unique<TScCMSOtherRecipientInfo>();
      else
        info = std::make_unique<TScCMSKeyAgreeRecipientInfo>();
    } else if (SameText(alternative, "kekri")) {
      info = std::make_unique<TScCMSKEKRecipientInfo>();
    } else if (SameText(alternative, "pwri")) {
      info = std::make_unique<TScCMSPasswordRecipientInfo>();
    } else if (SameText(alternative, "ori")) {
      info = std::make_unique<TScCMSOtherRecipientInfo>();
    } else {
      RaiseScError(seInvalidRecipientInfo);
    }
    // The reference is taken before the move. It stays good afterwards, since moving a unique_ptr
    // does not move the object it owns.
    TScCMSRecipientInfo& added = *info;
    recipient_infos_->Add(std::move(info));
    added.Decode(item);
  }

  TScLexemInfo* encrypted = c.LexemByName("EncryptedContentInfo");
  TScASNUtils::ParseAlgorithmIdentifier(*algorithm_, encrypted->FindLexem("ContentEncryptionAlgorithm"));
  const TScOId contentType(encrypted->FindLexem("ContentType")->GetAsOID());
  TScLexemInfo* content = encrypted->FindLexem("EncryptedContent");
  if (Present(content) && fromStream) {
    // Just the place and length of the ciphertext are handed on, and Decrypt reads it from there.
    // The stream must therefore stay alive and unchanged until then.
    const TScStreamInfoRec window = content->GetValueLocation();
    content_info_->SetContentWindow(&contentType, window.Stream, window.Position, window.Count);
  } else {
    // Missing content is stored as empty bytes, so reading succeeds and a later Decrypt raises
    // seIPCorruptData once it has its cipher.
    content_info_->SetContent(&contentType, Present(content) ? content->GetAsBytes() : TBytes());
  }

  TScLexemInfo* attributes = c.LexemByName("UnprotectedAttributes");
  if (Present(attributes)) TScASNUtils::ParsePKCS7Attributes(*unprotected_attributes_, attributes);
}

// ---- Decryption -------------------------------------------------------------------------------

TScCMSKeyTransRecipientInfo* TScCMSEnvelopedData::FindRecipientInfo(TScCertificate* certificate) {
  CheckNotNil(certificate);
  for (int i = 0; i < recipient_infos_->GetCount(); ++i) {
    TScCMSRecipientInfo* info = recipient_infos_->GetRecipientInfo(i);
    // The type test guards the static_cast. Recipients of other kinds are passed over, so a
    // message with none but those gives nullptr, which CreateDecryptor turns into
    // seRecipientInfoNotFound.
    if (!IsA<TScCMSKeyTransRecipientInfo>(info)) continue;
    auto* ktri = static_cast<TScCMSKeyTransRecipientInfo*>(info);
    if (ktri->RecipientIdentifier().CheckCertificateMatching(certificate)) return ktri;
  }
  return nullptr;
}

std::unique_ptr<TSymmetricAlgorithm> TScCMSEnvelopedData::CreateDecryptor(TScCertificate* certificate) {
  CheckNotNil(certificate);
  TScCMSKeyTransRecipientInfo* entry = FindRecipientInfo(certificate);
  if (entry == nullptr) RaiseScError(seRecipientInfoNotFound);
  // Key transport is RSA with PKCS #1 v1.5 padding only; another scheme (RSAES-OAEP) is named
  // before a key that cannot decrypt turns into a random one.
  if (const AnsiString& transport = entry->KeyEncryptionAlgorithm().Algorithm().GetValue();
      transport != kRsaEncryptionOid)
    RaiseScErrorFmt(seCMSAlgorithmNotSupported,
                    {AnsiString(transport == kRsaesOaepOid ? "RSAES-OAEP key transport" : "key transport ") +
                     (transport == kRsaesOaepOid ? AnsiString() : transport)});
  const TScSymmetricAlgorithm algorithm = GetCipherAlgorithm();
  const int32_t blockSize = CipherFactory::GetBlockSize(algorithm);
  const TBytes iv = ParametersIV();
  // Decryption cannot make up an IV as Encrypt does, so parameters without one of the block size
  // are an error in the message.
  if (static_cast<int32_t>(iv.size()) != blockSize) RaiseScError(seWrongDataFormat);

  TScKey* key = certificate->GetKey();
  if (!key->GetIsPrivate()) RaiseScError(seCannotDecryptData);
  const auto keySize = static_cast<size_t>(CipherFactory::GetKeySize(algorithm));
  TBytes contentKey;
  try {
    contentKey = certificate->Decrypt(entry->EncryptedKey);
  } catch (const EScError&) {
    contentKey.clear();
  }
  // A key that does not decrypt, or decrypts to the wrong length, is replaced by a random
  // one (RFC 3218): the failure shows as bad content, the same as for any wrong key.
  if (contentKey.size() != keySize) {
    if (!contentKey.empty()) SecureZero(contentKey.data(), contentKey.size());
    contentKey = ScRandomBytes(static_cast<int32_t>(keySize));
  }
  std::unique_ptr<TSymmetricAlgorithm> cipher;
  try {
    cipher = CipherFactory::CreateCipher(algorithm, contentKey, iv);
  } catch (...) {
    SecureZero(contentKey.data(), contentKey.size());
    throw;
  }
  SecureZero(contentKey.data(), contentKey.size());
  return cipher;
}

TBytes TScCMSEnvelopedData::Decrypt(TScCertificate* certificate) {
  std::unique_ptr<TSymmetricAlgorithm> cipher = CreateDecryptor(certificate);
  // data is a separate copy, so decrypting in place leaves the stored ciphertext as it was and
  // Decrypt can be called again.
  TBytes data = content_info_->GetContent();
  DecryptInPlace(*cipher, data, CipherFactory::GetBlockSize(GetCipherAlgorithm()));
  return data;
}

void TScCMSEnvelopedData::Decrypt(TScCertificate* certificate, TStream* output) {
  CheckNotNil(certificate);
  CheckNotNil(output);
  std::unique_ptr<TSymmetricAlgorithm> cipher = CreateDecryptor(certificate);
  const int32_t blockSize = CipherFactory::GetBlockSize(GetCipherAlgorithm());
  const TScStreamInfo& window = content_info_->ContentStream();
  if (window.Stream() == nullptr) {
    TBytes plain = content_info_->Content();
    DecryptInPlace(*cipher, plain, blockSize);
    if (!plain.empty()) output->WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    output->SetSize(output->GetPosition());
    return;
  }
  int64_t left = window.Count();
  if (left == 0 || left % blockSize != 0) RaiseScError(seIPCorruptData);
  TStream* input = window.Stream();
  int64_t readAt = window.Position();
  int64_t writeAt = output->GetPosition();
  TBytes piece(static_cast<size_t>(std::min<int64_t>(left, DecryptPieceSize)));
  // Reading and writing keep separate positions, set anew in each round, so input and output may
  // be one stream. That works if writing starts at or before the window: a round reads n bytes
  // before it writes at most n, so the writing does not reach unread ciphertext.
  while (left > 0) {
    const int32_t n = PieceLength(std::min<int64_t>(left, DecryptPieceSize));
    input->SetPosition(readAt);
    input->ReadBuffer(piece.data(), n);
    readAt += n;
    left -= n;
    cipher->DecryptPtr(piece.data(), piece.data(), n);
    // The padding sits at the end of the last piece; earlier pieces are written whole.
    // DecryptPieceSize must be a multiple of the block size, so that the cipher is given whole
    // blocks.
    const int32_t k = left == 0 ? CheckedPadding(piece.data(), n, blockSize) : 0;
    output->SetPosition(writeAt);
    if (n - k > 0) output->WriteBuffer(piece.data(), n - k);
    writeAt += n - k;
  }
  SecureZero(piece.data(), piece.size());
  // Whatever the output held beyond the plaintext is cut off, as in the branch for content in
  // memory.
  output->SetSize(writeAt);
  output->SetPosition(writeAt);
}

}  // namespace kestro
