// The CMS processor component: one certificate, SignedData and EnvelopedData messages over
// bytes, streams and files, and the conversions between the transfer forms.
#include <algorithm>
#include <memory>

#include "platform/Scope.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

namespace {

void CheckNotNil(const void* argument) {
  if (argument == nullptr) RaiseScError(seInvalidInputArgs);
}

// Copies count bytes of the source from its position in pieces.
void CopyPieces(TStream* source, TStream* destination, int64_t count) {
  TBytes piece(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 0), TScCMSProcessor::CopyPieceSize)));
  while (count > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, TScCMSProcessor::CopyPieceSize));
    source->ReadBuffer(piece.data(), n);
    destination->WriteBuffer(piece.data(), n);
    count -= n;
  }
}

// A caller's stream, or a memory stream of its own when there is none.
class TIntermediate {
 public:
  explicit TIntermediate(TStream* given) : stream_(given) {
    if (stream_ == nullptr) {
      own_ = std::make_unique<TMemoryStream>();
      stream_ = own_.get();
    }
  }
  TStream* operator->() const { return stream_; }
  TStream* Get() const { return stream_; }

 private:
  std::unique_ptr<TMemoryStream> own_;
  TStream* stream_;
};

// A file opened for reading (others may read it, nobody may write), or created.
std::unique_ptr<TFileStream> OpenForReading(const AnsiString& name) {
  return std::make_unique<TFileStream>(name, fmOpenRead | fmShareDenyWrite);
}
std::unique_ptr<TFileStream> CreateFile(const AnsiString& name) { return std::make_unique<TFileStream>(name, fmCreate); }
// A named file created, or none.
std::unique_ptr<TFileStream> CreateOptional(const AnsiString& name) {
  return name.empty() ? nullptr : CreateFile(name);
}

}  // namespace

TScCMSProcessor::TScCMSProcessor(TComponent* owner)
    : TComponent(owner),
      content_type_oid_(std::make_unique<TScOId>()),
      enveloped_data_(std::make_unique<TScCMSEnvelopedData>()),
      recipient_(std::make_unique<TScCMSRecipient>()),
      signed_data_(std::make_unique<TScCMSSignedData>()),
      signer_info_(std::make_unique<TScCMSSignerInfo>()) {}

TScCMSProcessor::~TScCMSProcessor() {
  if (storage_ != nullptr) storage_->RemoveFreeNotification(this);
}

void TScCMSProcessor::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr && component == storage_) storage_ = nullptr;
  TComponent::Notification(component, operation);
}

void TScCMSProcessor::AssignTo(TPersistent* dest) const {
  if (IsA<TScCMSProcessor>(dest)) {
    auto* other = static_cast<TScCMSProcessor*>(dest);
    other->SetStorage(storage_);
    other->certificate_name_ = certificate_name_;
    other->certificate_ = certificate_;
    other->digest_algorithm_ = digest_algorithm_;
    other->encryption_algorithm_ = encryption_algorithm_;
    return;
  }
  TComponent::AssignTo(dest);
}

void TScCMSProcessor::SetStorage(TScStorage* value) {
  if (value == storage_) return;
  if (storage_ != nullptr) storage_->RemoveFreeNotification(this);
  storage_ = value;
  if (storage_ != nullptr) storage_->FreeNotification(this);
}

void TScCMSProcessor::SetCertificateName(std::string_view value) {
  if (value == certificate_name_) return;
  certificate_name_ = AnsiString(value);
  certificate_ = nullptr;
}

void TScCMSProcessor::SetCertificate(TScCertificate* value) {
  if (value == certificate_) return;
  certificate_ = value;
  certificate_name_.clear();
}

void TScCMSProcessor::SetDigestAlgorithm(TScHashAlgorithm value) {
  (void)CipherFactory::HashAlgorithmToOid(value);
  digest_algorithm_ = value;
}

void TScCMSProcessor::SetEncryptionAlgorithm(TScSymmetricAlgorithm value) {
  (void)CipherFactory::CipherToOid(value);
  encryption_algorithm_ = value;
}

TScCertificate* TScCMSProcessor::GetCertificate() {
  if (certificate_ != nullptr) return certificate_;
  if (storage_ == nullptr) RaiseScError(seStorageNoSet);
  TScCertificate* found = storage_->Certificates()->FindCertificate(certificate_name_);
  if (found == nullptr) RaiseScError(seCertificateNotDefined);
  return found;
}

// ---- Transfer forms ---------------------------------------------------------------------------

TBytes TScCMSProcessor::EncodeData(const TBytes& der, TScCMSEncoding encoding) {
  if (encoding == ceDER) return der;
  if (der.size() > static_cast<size_t>(INT32_MAX)) RaiseScError(seInvalidInputArgs);
  TScCMSData data;
  data.SetMessageEncoding(encoding);
  TBytes out = data.GetHeader();
  const TBytes body = data.WrapBytes(der, 0, static_cast<int32_t>(der.size()));
  const TBytes footer = data.GetFooter();
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

void TScCMSProcessor::EncodeStream(TStream* source, TStream* destination, TScCMSEncoding encoding) {
  CheckNotNil(source);
  CheckNotNil(destination);
  TScCMSData data;
  data.SetMessageEncoding(encoding);
  data.WriteHeader(destination);
  TBytes piece(static_cast<size_t>(TScCMSSignedData::ContentPieceSize));
  int64_t left = source->GetSize() - source->GetPosition();
  while (left > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(left, TScCMSSignedData::ContentPieceSize));
    source->ReadBuffer(piece.data(), n);
    left -= n;
    // Whole pieces are whole Base64 groups: nothing is handed back before the last.
    data.WriteWrapped(piece, 0, n, destination, left == 0);
  }
  data.WriteFooter(destination);
}

TBytes TScCMSProcessor::DecodeData(const TBytes& message) {
  TScCMSEncoding encoding;
  return TScCMSData::UnwrapBytes(message, encoding);
}

void TScCMSProcessor::DecodeStream(TStream* source, TStream* destination) {
  if (TScCMSData::UnwrapStream(source, destination) == ceDER)
    CopyPieces(source, destination, source->GetSize() - source->GetPosition());
}

// ---- Encryption -------------------------------------------------------------------------------

void TScCMSProcessor::EncryptFor(TScCertificate* certificate, TScCMSEncoding encoding) {
  recipient_->SetCertificate(certificate);
  enveloped_data_->Encrypt(recipient_.get());
  enveloped_data_->SetMessageEncoding(encoding);
}

TBytes TScCMSProcessor::Encrypt(const TBytes& data, TScCMSEncoding encoding) {
  TScCertificate* certificate = GetCertificate();
  ScopeExit drop([&] { enveloped_data_->Init(TBytes(), saTripleDES_cbc); });
  enveloped_data_->ClearCertificates();
  enveloped_data_->Init(data, encryption_algorithm_);
  EncryptFor(certificate, encoding);
  return enveloped_data_->Encode();
}

void TScCMSProcessor::EncryptStream(TStream* source, TStream* destination, TScCMSEncoding encoding) {
  TScCertificate* certificate = GetCertificate();
  CheckNotNil(destination);
  enveloped_data_->ClearCertificates();
  enveloped_data_->Init(source, encryption_algorithm_);
  EncryptFor(certificate, encoding);
  enveloped_data_->EncodeToStream(destination);
}

void TScCMSProcessor::EncryptFile(const AnsiString& sourceName, const AnsiString& destinationName,
                                  TScCMSEncoding encoding) {
  auto source = OpenForReading(sourceName);
  auto destination = CreateFile(destinationName);
  EncryptStream(source.get(), destination.get(), encoding);
}

TBytes TScCMSProcessor::Decrypt(const TBytes& message) {
  TScCertificate* certificate = GetCertificate();
  enveloped_data_->Decode(DecodeData(message));
  return enveloped_data_->Decrypt(certificate);
}

void TScCMSProcessor::DecryptStream(TStream* source, TStream* destination) {
  TScCertificate* certificate = GetCertificate();
  CheckNotNil(destination);
  const int64_t p = destination->GetPosition();
  if (TScCMSData::UnwrapStream(source, destination) == ceDER) {
    enveloped_data_->DecodeStream(source);
  } else {
    destination->SetPosition(p);
    enveloped_data_->DecodeStream(destination);
  }
  destination->SetPosition(p);
  enveloped_data_->Decrypt(certificate, destination);
  destination->SetPosition(p);
}

void TScCMSProcessor::DecryptFile(const AnsiString& sourceName, const AnsiString& destinationName) {
  auto source = OpenForReading(sourceName);
  auto destination = CreateFile(destinationName);
  DecryptStream(source.get(), destination.get());
}

// ---- Signatures -------------------------------------------------------------------------------

void TScCMSProcessor::PrepareSigner(TScCertificate* certificate) {
  signer_info_->SetCertificate(certificate);
  signer_info_->SetHashAlgorithm(digest_algorithm_);
  signed_data_->ClearCertificates();
}

TBytes TScCMSProcessor::Sign(const TBytes& data, bool withContent, TScCMSEncoding encoding) {
  TScCertificate* certificate = GetCertificate();
  PrepareSigner(certificate);
  ScopeExit drop([&] { signed_data_->SetContent(TBytes()); });
  signed_data_->SetContent(data);
  signed_data_->Sign(signer_info_.get());
  signed_data_->SetMessageEncoding(encoding);
  return signed_data_->Encode(withContent);
}

void TScCMSProcessor::SignStream(TStream* source, TStream* destination, bool withContent, TScCMSEncoding encoding) {
  TScCertificate* certificate = GetCertificate();
  CheckNotNil(destination);
  PrepareSigner(certificate);
  signed_data_->SetContent(source);
  signed_data_->Sign(signer_info_.get());
  signed_data_->SetMessageEncoding(encoding);
  signed_data_->EncodeToStream(destination, withContent);
}

void TScCMSProcessor::SignFile(const AnsiString& sourceName, const AnsiString& destinationName, bool withContent,
                               TScCMSEncoding encoding) {
  auto source = OpenForReading(sourceName);
  auto destination = CreateFile(destinationName);
  SignStream(source.get(), destination.get(), withContent, encoding);
}

void TScCMSProcessor::Verify(const TBytes& message, const TBytes& content) {
  TScCertificate* certificate = GetCertificate();
  signed_data_->Decode(DecodeData(message));
  if (content.empty())
    signed_data_->Verify(certificate);
  else
    signed_data_->Verify(certificate, content);
}

void TScCMSProcessor::VerifyStream(TStream* source, TStream* intermediate, TStream* content) {
  TScCertificate* certificate = GetCertificate();
  TIntermediate der(intermediate);
  // A message read from this call's own stream must not be referred to after it.
  ScopeExit drop([&] {
    if (intermediate == nullptr) signed_data_->SetContent(TBytes());
  });
  if (TScCMSData::UnwrapStream(source, der.Get()) == ceDER) {
    signed_data_->DecodeStream(source);
  } else {
    der->SetPosition(0);
    signed_data_->DecodeStream(der.Get());
  }
  if (content == nullptr)
    signed_data_->Verify(certificate);
  else
    signed_data_->Verify(certificate, content);
}

void TScCMSProcessor::VerifyFile(const AnsiString& sourceName, const AnsiString& intermediateName,
                                 const AnsiString& contentName) {
  auto source = OpenForReading(sourceName);
  auto intermediate = CreateOptional(intermediateName);
  auto content = contentName.empty() ? nullptr : OpenForReading(contentName);
  VerifyStream(source.get(), intermediate.get(), content.get());
}

// ---- Both -------------------------------------------------------------------------------------

TBytes TScCMSProcessor::SignAndEncrypt(const TBytes& data, TScCMSEncoding encoding) {
  TScCertificate* certificate = GetCertificate();
  const TBytes inner = Sign(data, true, ceDER);
  content_type_oid_->SetValue(OID_CMS_SIGNED_DATA);
  TScCMSContentInfo contentInfo;
  contentInfo.SetContent(content_type_oid_.get(), inner);
  ScopeExit drop([&] { enveloped_data_->Init(TBytes(), saTripleDES_cbc); });
  enveloped_data_->ClearCertificates();
  enveloped_data_->Init(&contentInfo, encryption_algorithm_);
  EncryptFor(certificate, encoding);
  return enveloped_data_->Encode();
}

void TScCMSProcessor::SignAndEncryptStream(TStream* source, TStream* destination, TStream* intermediate,
                                           TScCMSEncoding encoding) {
  TScCertificate* certificate = GetCertificate();
  CheckNotNil(destination);
  TIntermediate inner(intermediate);
  SignStream(source, inner.Get(), true, ceDER);
  inner->SetPosition(0);
  content_type_oid_->SetValue(OID_CMS_SIGNED_DATA);
  TScCMSContentInfo contentInfo;
  contentInfo.SetContent(content_type_oid_.get(), inner.Get());
  enveloped_data_->ClearCertificates();
  enveloped_data_->Init(&contentInfo, encryption_algorithm_);
  EncryptFor(certificate, encoding);
  // The content refers to the intermediate stream, which may be this call's own.
  ScopeExit drop([&] { enveloped_data_->Init(TBytes(), saTripleDES_cbc); });
  enveloped_data_->EncodeToStream(destination);
}

void TScCMSProcessor::SignAndEncryptFile(const AnsiString& sourceName, const AnsiString& destinationName,
                                         const AnsiString& intermediateName, TScCMSEncoding encoding) {
  auto source = OpenForReading(sourceName);
  auto intermediate = CreateOptional(intermediateName);
  auto destination = CreateFile(destinationName);
  SignAndEncryptStream(source.get(), destination.get(), intermediate.get(), encoding);
}

void TScCMSProcessor::CheckSignedContentType() const {
  if (enveloped_data_->ContentInfo().ContentType().GetValue() != OID_CMS_SIGNED_DATA) RaiseScError(seWrongDataFormat);
}

TBytes TScCMSProcessor::DecryptAndVerify(const TBytes& message) {
  TScCertificate* certificate = GetCertificate();
  const TBytes inner = Decrypt(message);
  CheckSignedContentType();
  signed_data_->Decode(inner);
  signed_data_->Verify(certificate);
  return signed_data_->EncapContentInfo().GetContent();
}

void TScCMSProcessor::DecryptAndVerifyStream(TStream* source, TStream* destination, TStream* intermediate) {
  TScCertificate* certificate = GetCertificate();
  CheckNotNil(destination);
  TIntermediate inner(intermediate);
  DecryptStream(source, inner.Get());
  CheckSignedContentType();
  inner->SetPosition(0);
  // The signed data refers to the intermediate stream, which may be this call's own.
  ScopeExit drop([&] { signed_data_->SetContent(TBytes()); });
  signed_data_->DecodeStream(inner.Get());
  signed_data_->Verify(certificate);
  const TScStreamInfo& content = signed_data_->EncapContentInfo().ContentStream();
  if (content.Stream() != nullptr) {
    content.Stream()->SetPosition(content.Position());
    CopyPieces(content.Stream(), destination, content.Count());
  }
}

void TScCMSProcessor::DecryptAndVerifyFile(const AnsiString& sourceName, const AnsiString& destinationName,
                                           const AnsiString& intermediateName) {
  auto source = OpenForReading(sourceName);
  auto intermediate = CreateOptional(intermediateName);
  auto destination = CreateFile(destinationName);
  DecryptAndVerifyStream(source.get(), destination.get(), intermediate.get());
}

}  // namespace kestro
