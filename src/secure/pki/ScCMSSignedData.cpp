// CMS SignedData: signing, verifying, reading and writing, with contents of any size.
#include <algorithm>
#include <cstring>

#include "platform/StrUtils.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

namespace {

void CheckNotNil(const void* argument) {
  if (argument == nullptr) RaiseScError(seInvalidInputArgs);
}

// Sets a content info's read-only flag again when the scope ends.
class TReadOnlyLift {
 public:
  // The destructor also runs when an exception leaves the scope, so a failed change still ends
  // locked. It sets the flag to true whatever it was before, so a nested lift would lock the
  // object for the outer one.
  explicit TReadOnlyLift(TScCMSContentInfo& info) : info_(info) { info_.SetReadOnly(false); }
  ~TReadOnlyLift() { info_.SetReadOnly(true); }
  TReadOnlyLift(const TReadOnlyLift&) = delete;
  TReadOnlyLift& operator=(const TReadOnlyLift&) = delete;

 private:
  TScCMSContentInfo& info_;
};

bool SameCertificate(TScCertificate* a, TScCertificate* b) {
  return a->GetSerialNumber() == b->GetSerialNumber() && a->GetIssuerName().IsEqual(&b->GetIssuerName());
}

}  // namespace

TScCMSSignedData::TScCMSSignedData()
    : encap_content_info_(std::make_unique<TScCMSContentInfo>()), signatures_(std::make_unique<TScCMSSignatures>()) {
  // The content info stays locked outside the methods that lift the flag, because changing the
  // content alone would leave signatures over the old content.
  encap_content_info_->SetReadOnly(true);
}

TScCMSSignedData::~TScCMSSignedData() = default;

// Existing signatures cover the former content, so every SetContent overload drops them once the
// new content is in place.
void TScCMSSignedData::SetContent(const TScCMSContentInfo* contentInfo) {
  CheckNotNil(contentInfo);
  TReadOnlyLift lift(*encap_content_info_);
  encap_content_info_->Assign(contentInfo);
  signatures_->Clear();
}

void TScCMSSignedData::SetContent(const TBytes& content) {
  TReadOnlyLift lift(*encap_content_info_);
  encap_content_info_->SetContent(content);
  signatures_->Clear();
}

void TScCMSSignedData::SetContent(TStream* stream) {
  CheckNotNil(stream);
  TReadOnlyLift lift(*encap_content_info_);
  encap_content_info_->SetContent(stream);
  signatures_->Clear();
}

// Returns the first signature whose identifier matches the certificate; the list still owns it. No
// match raises seSignatureNotFound, so callers need no null check.
TScCMSSignature* TScCMSSignedData::FindSignature(TScCertificate* certificate) {
  CheckNotNil(certificate);
  for (int i = 0; i < signatures_->GetCount(); ++i)
    if (signatures_->GetSignature(i)->Sid().CheckCertificateMatching(certificate)) return signatures_->GetSignature(i);
  RaiseScError(seSignatureNotFound);
}

// Works on a separate signature object that joins the list only after signing succeeds, so an
// exception while signing leaves the list as it was.
void TScCMSSignedData::Sign(const TScCMSSignerInfo* signerInfo) {
  if (signerInfo == nullptr || signerInfo->Certificate() == nullptr) RaiseScError(seInvalidInputArgs);
  auto signature = std::make_unique<TScCMSSignature>();
  // A new TScCMSSignature starts read-only, and Assign refuses a locked target.
  signature->SetReadOnly(false);
  signature->Assign(signerInfo);
  if (encap_content_info_->ContentStream().Stream() != nullptr)
    signature->SetContentStream(&encap_content_info_->ContentStream());
  else
    signature->SetContent(encap_content_info_->Content());
  signature->SetEncapContentType(encap_content_info_->ContentType().GetValue());
  signature->Sign();
  signature->SetReadOnly(true);
  signatures_->Add(std::move(signature));

  TScCertificate* signer = signerInfo->Certificate();
  TScCertificateList& certificates = Certificates();
  for (int i = 0; i < certificates.GetCount(); ++i)
    if (SameCertificate(certificates.GetCertificate(i), signer)) return;
  AddCertificate(signer);
}

// Uses the content the signature already holds from Sign or from decoding. A detached message has
// none, so one of the overloads with content is needed.
void TScCMSSignedData::Verify(TScCertificate* certificate) {
  CheckNotNil(certificate);
  TScCMSSignature* signature = FindSignature(certificate);
  // Written directly because SetCertificate raises on a locked signature and would also rebuild
  // the identifier.
  signature->certificate_ = certificate;
  signature->Verify();
}

void TScCMSSignedData::Verify(TScCertificate* certificate, const TBytes& content) {
  CheckNotNil(certificate);
  TScCMSSignature* signature = FindSignature(certificate);
  signature->certificate_ = certificate;
  signature->SetContent(content);
  signature->Verify();
}

void TScCMSSignedData::Verify(TScCertificate* certificate, TStream* content) {
  CheckNotNil(certificate);
  CheckNotNil(content);
  TScCMSSignature* signature = FindSignature(certificate);
  signature->certificate_ = certificate;
  const int64_t position = content->GetPosition();
  // The window runs from the current position to the end. With 100 bytes and position 40 it covers
  // 60 bytes; at position 100 it is empty and verification raises.
  const TScStreamInfo window(content, position, content->GetSize() - position);
  signature->SetContentStream(&window);
  signature->Verify();
}

// Keeps the list sorted as text and free of duplicates. lower_bound finds the first entry not
// below oid, which is either oid itself or the place to insert. With 1.2 and 1.4 held, 1.3 goes
// between them and a second 1.4 is ignored.
void TScCMSSignedData::AddDigestAlgorithm(const AnsiString& oid) {
  const auto at = std::lower_bound(digest_algorithms_.begin(), digest_algorithms_.end(), oid);
  if (at == digest_algorithms_.end() || *at != oid) digest_algorithms_.insert(at, oid);
}

void TScCMSSignedData::Decode(const TBytes& data) {
  if (data.empty()) RaiseScError(seInvalidInputArgs);
  TScASN1Compiler c;
  if (!c.ParseData(asn1_SIGNED_DATA_DESC, data))
    RaiseMismatch(&data, nullptr, 0, OID_CMS_SIGNED_DATA, seNotSignedData);
  ReadTree(c, false);
}

void TScCMSSignedData::DecodeStream(TStream* stream) {
  CheckNotNil(stream);
  TScASN1Compiler c;
  // Parsing moves the stream, so the start is kept for RaiseMismatch.
  const int64_t start = stream->GetPosition();
  if (!c.ParseStream(asn1_SIGNED_DATA_DESC, stream))
    RaiseMismatch(nullptr, stream, start, OID_CMS_SIGNED_DATA, seNotSignedData);
  // The content is recorded as a window on the stream, not loaded, so the stream must stay open
  // and unchanged for a later Verify or EncodeToStream.
  ReadTree(c, true);
}

// Old state is cleared before the type check, so a failed read leaves nothing of the earlier
// message. Certificates must be read before the signer infos, whose Decode searches them.
void TScCMSSignedData::ReadTree(TScASN1Compiler& c, bool fromStream) {
  TReadOnlyLift lift(*encap_content_info_);
  ClearCertificates();
  digest_algorithms_.clear();
  encap_content_info_->Clear();
  signatures_->Clear();

  if (c.LexemByName("ContentType")->GetAsOID() != OID_CMS_SIGNED_DATA) RaiseScError(seNotSignedData);
  TScLexemInfo* digests = c.LexemByName("DigestAlgorithms");
  for (int i = 0; i < digests->GetCount(); ++i)
    AddDigestAlgorithm(digests->GetItem(i)->LexemByName("Algorithm")->GetAsOID());

  const TScOId contentType(c.LexemByName("eContentType")->GetAsOID());
  TScLexemInfo* content = c.LexemByName("eContent");
  if (content != nullptr && !content->GetIsNull()) {
    if (fromStream) {
      const TScStreamInfoRec window = content->GetValueLocation();
      encap_content_info_->SetContentWindow(&contentType, window.Stream, window.Position, window.Count);
    } else {
      encap_content_info_->SetContent(&contentType, content->GetAsBytes());
    }
  } else {
    // No eContent means a detached signature: the type is kept, the content stays empty.
    encap_content_info_->SetContent(&contentType, TBytes());
  }

  TScLexemInfo* certificates = c.LexemByName("Certificates");
  if (certificates != nullptr && !certificates->GetIsNull()) {
    for (int i = 0; i < certificates->GetCount(); ++i) {
      TScLexemInfo* choice = certificates->GetItem(i)->FindLexem("CertificateDesc")->GetActualLexem();
      if (!SameText(choice->Name(), "Certificate")) RaiseScError(seUnknownCertFormat);
      CreateOwnCertificate(choice->GetEncodedData());
    }
  }

  TScLexemInfo* signerInfos = c.LexemByName("SignerInfos");
  for (int i = 0; i < signerInfos->GetCount(); ++i) {
    auto signature = std::make_unique<TScCMSSignature>();
    TScCMSSignature& added = *signature;
    signatures_->Add(std::move(signature));
    // Source and content are in place before Decode, which uses the source at once to find the
    // signer certificate. Digests are compared later, in Verify.
    added.SetCertificateSource(&Certificates());
    if (encap_content_info_->ContentStream().Stream() != nullptr)
      added.SetContentStream(&encap_content_info_->ContentStream());
    else
      added.SetContent(encap_content_info_->Content());
    added.SetEncapContentType(contentType.GetValue());
    added.Decode(signerInfos->GetItem(i));
  }
}

TBytes TScCMSSignedData::Encode(bool withContent) {
  TMemoryStream stream;
  EncodeToStream(&stream, withContent);
  return TBytes(stream.Memory(), stream.Memory() + stream.GetSize());
}

void TScCMSSignedData::EncodeToStream(TStream* stream, bool withContent) {
  CheckNotNil(stream);
  if (signatures_->GetCount() == 0) RaiseScError(seDataNotSigned);
  TScASN1Compiler c;
  if (!c.Parse(asn1_SIGNED_DATA_DESC)) RaiseScError(seWrongDataFormat);

  c.LexemByName("ContentType")->SetAsOID(OID_CMS_SIGNED_DATA);
  const AnsiString& contentType = encap_content_info_->ContentType().GetValue();
  // Plain data starts at version 1, other content at 3, and the loop over the signatures raises
  // this to the highest signer version. Plain data with one signer of version 3 gives 3.
  int version = contentType == OID_CMS_DATA ? 1 : 3;
  c.LexemByName("eContentType")->SetAsOID(contentType);

  TScLexemInfo* eContent = c.LexemByName("eContent");
  const bool streamed = withContent && encap_content_info_->HasStreamContent();
  // Only the size goes into the tree, so Build can work out the lengths around content that is not
  // in der.
  if (streamed)
    eContent->SetPredefinedSize(encap_content_info_->ContentStream().Count());
  else if (withContent && !encap_content_info_->Content().empty())
    eContent->SetAsBytes(encap_content_info_->Content());

  TScCertificateList& certificates = Certificates();
  if (certificates.GetCount() > 0) {
    TScLexemInfo* list = c.LexemByName("Certificates");
    list->SetCount(certificates.GetCount());
    for (int i = 0; i < certificates.GetCount(); ++i) {
      TScLexemInfo* choice = list->GetItem(i)->FindLexem("CertificateDesc");
      choice->SelectChoice("Certificate");
      choice->GetActualLexem()->SetEncodedData(certificates.GetCertificate(i)->GetRawData());
    }
  }

  // Rebuilt from the current signatures, so algorithms no longer in use drop out.
  digest_algorithms_.clear();
  TScLexemInfo* signerInfos = c.LexemByName("SignerInfos");
  signerInfos->SetCount(signatures_->GetCount());
  for (int i = 0; i < signatures_->GetCount(); ++i) {
    const TScCMSSignature* signature = signatures_->GetSignature(i);
    AddDigestAlgorithm(signature->DigestAlgorithm().Algorithm().GetValue());
    version = std::max(version, signature->GetVersion());
    signerInfos->GetItem(i)->SetEncodedData(signature->Encode());
  }
  TScLexemInfo* digests = c.LexemByName("DigestAlgorithms");
  digests->SetCount(static_cast<int>(digest_algorithms_.size()));
  for (size_t i = 0; i < digest_algorithms_.size(); ++i)
    digests->GetItem(static_cast<int>(i))->LexemByName("Algorithm")->SetAsOID(digest_algorithms_[i]);
  c.LexemByName("Version")->SetAsInteger(version);

  TBytes der;
  c.Build(der);
  WriteHeader(stream);
  if (streamed) {
    // The place where the content belongs in der, known only after Build.
    const int64_t place = eContent->GetOffset();
    const int32_t carried = WriteWrapped(der, 0, place, stream, false);
    const TBytes tail = WriteContentStream(stream, der, place - carried, carried);
    const auto t = static_cast<int64_t>(tail.size());
    // The tail is copied over the bytes just before place, so it must fit there.
    if (t > place) RaiseScError(seInternalError);
    // Those bytes are already written or part of the tail. With place 100 and a tail of 2, it goes
    // to 98 and 99, and the last call writes from 98 on.
    if (t > 0) std::memcpy(der.data() + (place - t), tail.data(), tail.size());
    WriteWrapped(der, place - t, static_cast<int64_t>(der.size()) - (place - t), stream, true);
  } else {
    WriteWrapped(der, 0, static_cast<int64_t>(der.size()), stream, true);
  }
  WriteFooter(stream);
}

// Writes the count bytes of der at offset and then the content window as one unbroken run. Returns
// the bytes that WriteWrapped left over, for the caller to put ahead of what follows.
TBytes TScCMSSignedData::WriteContentStream(TStream* stream, const TBytes& der, int64_t offset, int32_t count) {
  CheckNotNil(stream);
  const TScStreamInfo& window = encap_content_info_->ContentStream();
  if (window.Stream() == nullptr || count < 0 || count > GroupSize || offset < 0 ||
      offset + count > static_cast<int64_t>(der.size()))
    RaiseScError(seInvalidInputArgs);
  TBytes buffer(static_cast<size_t>(ContentPieceSize + GroupSize));
  if (count > 0) std::memcpy(buffer.data(), der.data() + offset, static_cast<size_t>(count));
  window.Stream()->SetPosition(window.Position());
  int64_t left = window.Count();
  int64_t filled = count;
  int32_t handedBack = 0;
  int64_t used = 0;
  while (filled + left > 0) {
    // Carried bytes count towards the first piece, so its total stays within ContentPieceSize.
    const int64_t take = std::min<int64_t>(left, ContentPieceSize - filled);
    if (take > 0) window.Stream()->ReadBuffer(buffer.data() + filled, take);
    left -= take;
    used = filled + take;
    handedBack = WriteWrapped(buffer, 0, used, stream, false);
    filled = 0;
    if (handedBack > 0) break;  // only the last piece leaves bytes over
  }
  // With used 10 and 1 byte handed back, this returns the byte at index 9.
  return TBytes(buffer.begin() + (used - handedBack), buffer.begin() + used);
}

}  // namespace kestro
