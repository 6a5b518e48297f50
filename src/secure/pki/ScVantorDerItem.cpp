/*
 * Implements the shared behaviour of items stored as one DER structure. An import turns a stream
 * into DER bytes and hands them to the class's own ReplaceRawData, an export writes the kept bytes
 * back as PEM or DER, and an assignment passes through the same ReplaceRawData. The free functions
 * do the reading and decoding, with failures mapped to the caller's error code. Access to the
 * bytes goes through the item lock, and signature checks copy what they need before they leave it.
 */
#include "secure/pki/ScVantorDerItem.h"

#include <limits>

#include "core/CRBase64.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

TBytes ReadPEMOrDER(TStream* stream, std::span<const std::string_view> labels) {
  if (stream == nullptr) RaiseScError(seInvalidInputArgs);
  const int64_t start = stream->GetPosition();
  const int64_t size = stream->GetSize();
  TBytes bytes;
  if (size > start) {
    // Matters where size_t is narrower than 64 bits: the resize below would otherwise get a
    // truncated length.
    if (static_cast<uint64_t>(size - start) > std::numeric_limits<size_t>::max()) RaiseScError(seWrongDataFormat);
    bytes.resize(static_cast<size_t>(size - start));
    stream->ReadBuffer(bytes.data(), size - start);
  }
  // The markers are ASCII: they are found in the bytes, and the positions are byte offsets.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::string_view label : labels) {
    AnsiString block;
    int64_t end = 0;
    TScStorageItem::FindPEMBlock(text, label, block, end);
    if (end <= 0) continue;
    // The end offset counts from 1 within the text, hence the minus 1: with start 10 and end 101
    // the stream is set to 110. Several blocks in one stream can so be read one after another.
    stream->SetPosition(start + end - 1);
    return TBase64::Decode(TBytes(block.begin(), block.end()));
  }
  return bytes;
}

std::unique_ptr<TScASN1Compiler> DecodeOrRaise(TScASN1Description description, const TBytes& data,
                                               TScErrorCode error) {
  if (data.empty()) RaiseScError(error);
  auto tree = std::make_unique<TScASN1Compiler>();
  bool parsed = false;
  try {
    // A parser exception and a plain false both end in the caller's error code; exceptions other
    // than EScError pass through.
    parsed = tree->ParseData(description, data);
  } catch (const EScError&) {
    parsed = false;
  }
  if (!parsed || tree->Root() == nullptr) RaiseScError(error);
  return tree;
}

void DropBytesAfterRoot(const TScASN1Compiler& tree, TBytes& data) {
  const TScLexemInfo* root = tree.Root();
  // Header and content together give the encoded size: a 4-byte header with 600 content bytes
  // keeps 604 of 610 bytes. A length that is not positive or not below the data size leaves the
  // data as it is.
  const int64_t length = root->HeaderLen() + root->Size();
  if (length > 0 && static_cast<uint64_t>(length) < data.size()) data.resize(static_cast<size_t>(length));
}

// --- TScDerItem -------------------------------------------------------------------------------

TBytes TScDerItem::GetRawData() const {
  TLock guard(ItemLock());
  return raw_data_;
}

void TScDerItem::ImportFrom(TStream* stream) {
  // One change: replaced and saved under the list's lock and then the item's.
  TChangeLock guard(*this);
  ReplaceRawData(ReadPEMOrDER(stream, labels_));
  SaveIfReady();
}

void TScDerItem::ImportFrom(const AnsiString& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  ImportFrom(&stream);
}

void TScDerItem::ExportTo(TStream* stream, TScCertificateEncoding encoding) {
  TLock guard(ItemLock());
  if (!Ready()) RaiseScError(not_ready_);
  WriteEncoded(stream, encoding == cfPEM ? labels_.front() : std::string_view(), raw_data_);
}

void TScDerItem::ExportTo(const AnsiString& fileName, TScCertificateEncoding encoding) {
  TLock guard(ItemLock());
  // Tested before the file is created, so an item that is not ready does not wipe an existing
  // file. The inner ExportTo takes the item lock again on the same thread.
  if (!Ready()) RaiseScError(not_ready_);
  TFileStream stream(fileName, fmCreate);
  ExportTo(&stream, encoding);
}

void TScDerItem::AssignRawData(const TScDerItem& source) {
  ReplaceRawData(source.GetRawData());
  if (!source.Ready()) SetReady(false);
}

bool TScDerItem::SameRawData(const TScDerItem& other) const {
  auto* self = const_cast<TScDerItem*>(this);
  auto* that = const_cast<TScDerItem*>(&other);
  self->CheckReady();
  that->CheckReady();
  // Each call returns a copy and releases its lock, so the comparison itself holds neither item's
  // lock.
  return self->GetRawData() == that->GetRawData();
}

bool TScDerItem::SignedBy(TScCertificate& issuer) {
  TScSignatureAlgorithmIdentifier algorithm;
  TBytes signedPart, signature;
  {
    // The three values are taken under one lock, so they belong to the same contents. The lock
    // ends with this block, before the issuer's key is used, so two items checked against each
    // other do not wait crosswise.
    const auto locked = LockReady();
    algorithm.Assign(&GetSignatureAlgorithm());
    signedPart = SignedPart();
    signature = GetSignature();
  }
  return VerifyIssuerSignature(issuer, algorithm, signedPart, signature);
}

std::unique_ptr<TScExtensions> TScDerItem::DecodeExtensions(TScLexemInfo* node) {
  auto extensions = std::make_unique<TScExtensions>();
  if (node != nullptr && !node->GetIsNull()) extensions->Decode(node);
  return extensions;
}

int32_t TScDerItem::VersionOf(TScLexemInfo* signedPart) {
  TScLexemInfo* version = signedPart->LexemByName("Version");
  if (version == nullptr || version->GetIsNull()) return 1;
  const int64_t value = version->GetAsInteger();
  // The largest int32 value is refused as well, because the + 1 below would overflow. A stored 2
  // gives version 3.
  if (value < 0 || value >= std::numeric_limits<int32_t>::max()) RaiseScError(seWrongDataFormat);
  return static_cast<int32_t>(value) + 1;
}

}  // namespace kestro
