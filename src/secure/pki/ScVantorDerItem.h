// What certificates and CRLs share: an item of a storage held as one DER structure, its file
// forms (PEM or DER) and the reading, decoding and assigning around them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/Streams.h"
#include "platform/Types.h"
#include "secure/foundation/ScVantor.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/pki/ScASN1.h"

namespace kestro {

class TScCertificate;
class TScExtensions;
class TScSignatureAlgorithmIdentifier;

enum TScCertificateEncoding : uint8_t { cfCER, cfPEM };

// The PEM block of one of the labels (in that order of preference) at the stream's position,
// or, when there is none, all the bytes from there as DER. After a block the stream stands
// just after its end marker; without one at its end. Markers are searched in the bytes and
// positions are byte offsets, whatever bytes come before a block.
TBytes ReadPEMOrDER(TStream* stream, std::span<const std::string_view> labels);

// A new tree holding the decode of the bytes by the description; empty bytes or a mismatch
// raise the error code given.
std::unique_ptr<TScASN1Compiler> DecodeOrRaise(TScASN1Description description, const TBytes& data,
                                               TScErrorCode error);
// Drops the bytes that follow the tree's outer element from the data it was decoded from.
void DropBytesAfterRoot(const TScASN1Compiler& tree, TBytes& data);

// The source of an assignment as a T; another class raises seInvalidObjectClass.
template <class T>
const T& AssignSourceOf(const TScStorageItem* source) {
  if (!IsA<T>(source))
    RaiseScErrorFmt(seInvalidObjectClass,
                    {T::StaticClass()->Name(), source != nullptr ? source->ClassName() : AnsiString("nil")});
  return static_cast<const T&>(*source);
}

// An item held as its DER bytes. Files, streams and the text storages read it from a PEM
// block under one of its labels or from DER, and write it as PEM under its first label or
// as DER; every import replaces the contents through the class's own SetRawData.
class TScDerItem : public TScStorageItem {
  KESTRO_CLASS(TScDerItem, TScStorageItem)
 public:
  TBytes GetRawData() const;

  // A PEM block of one of the labels at the stream's position, else the rest of the stream
  // as DER; then saved when it belongs to a storage.
  void ImportFrom(TStream* stream);
  void ImportFrom(const AnsiString& fileName);
  // The class's not-ready error unless ready.
  void ExportTo(TStream* stream, TScCertificateEncoding encoding);
  void ExportTo(const AnsiString& fileName, TScCertificateEncoding encoding);

  // The outer signature and its algorithm (seObjNotReady when not ready).
  virtual const TScSignatureAlgorithmIdentifier& GetSignatureAlgorithm() = 0;
  virtual TBytes GetSignature() = 0;

 protected:
  // labels: read in this order, the first written; notReady: what an export before the
  // item is ready raises. labels must outlive the item.
  TScDerItem(TScStorageList* list, std::span<const std::string_view> labels, TScErrorCode notReady)
      : TScStorageItem(list), labels_(labels), not_ready_(notReady) {}

  // Replaces the contents with the DER of an import or an assignment.
  virtual void ReplaceRawData(const TBytes& der) = 0;
  // InternalAssign: the source's DER, and not ready when the source is not.
  void AssignRawData(const TScDerItem& source);
  // Equals: both made ready (else seObjNotReady) and the same DER.
  bool SameRawData(const TScDerItem& other) const;
  // The DER of the part the signature covers (seObjNotReady when not ready).
  virtual TBytes SignedPart() = 0;
  // CheckSignature: the algorithm, the signed part and the signature taken under the item's
  // lock, then checked with the issuer's key (VerifyIssuerSignature) outside it.
  bool SignedBy(TScCertificate& issuer);
  // The extensions at node (none when it is absent or null), decoded.
  static std::unique_ptr<TScExtensions> DecodeExtensions(TScLexemInfo* node);
  // The version in a signed part: 1 when the field is absent, else its value + 1.
  static int32_t VersionOf(TScLexemInfo* signedPart);

  TBytes raw_data_;

 private:
  std::span<const std::string_view> labels_;
  TScErrorCode not_ready_;
};

// The typed accessors of a list of certificates or of CRLs, each under the list's lock.
template <class TItem>
class TScDerItemList : public TScStorageList {
 public:
  using TScStorageList::TScStorageList;

 protected:
  TItem* TypedItem(int index) {
    TLock guard(Lock());
    return static_cast<TItem*>(GetItem(index));
  }
  TItem* TypedFind(std::string_view name) {
    TLock guard(Lock());
    return static_cast<TItem*>(FindItem(name));
  }
  TItem* TypedByName(std::string_view name) {
    TLock guard(Lock());
    return static_cast<TItem*>(ItemByName(name));
  }
};

}  // namespace kestro
