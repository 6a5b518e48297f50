// The small value classes that certificates, CRLs, CMS messages and keys share: object
// identifiers with their display names, algorithm identifiers (plain and for signatures)
// and the RSASSA-PSS and RSAES-OAEP parameters with their DER forms.
#pragma once

#include <memory>
#include <string_view>

#include "platform/Methods.h"
#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"
#include "secure/foundation/ScVantor.h"
#include "secure/pki/ScASN1.h"

namespace kestro {

// =====================================================================================
// RSASSA-PSS and RSAES-OAEP parameters (RFC 8017)
// =====================================================================================

// The DER form of TScPSSParams (RSASSA-PSS-params).
class TScPSSParamsCodec {
 public:
  TScPSSParamsCodec() = delete;

  // Empty bytes raise seInvalidInputArgs, bytes that are no RSASSA-PSS-params
  // seWrongDataFormat, a mask generation function other than MGF1 seUnknownMGFId, a hash
  // identifier the factory does not know seUnknownHashAlgorithm. Absent elements give their
  // DEFAULT values (trailer field 0).
  static void Decode(TScPSSParams& params, const TBytes& data);
  // Only the values that differ from the defaults are written; with every value at its
  // default the output is empty (no octets at all).
  static void Encode(const TScPSSParams& params, TBytes& data);
};

class TScOAEPParams : public TObject {
  KESTRO_CLASS(TScOAEPParams, TObject)
 public:
  TScOAEPParams() = default;

  // Copies the hash, the mask generation function and its hash; nil raises
  // seInvalidInputArgs.
  void Assign(const TScOAEPParams* source);
  // The digest of the empty label under the hash algorithm, made on first use and kept.
  const TBytes& GetLabelHash();
  TScHashAlgorithm GetHashAlgorithm() const { return hash_algorithm_; }
  // A different value drops the kept label hash.
  void SetHashAlgorithm(TScHashAlgorithm value);
  // As TScPSSParamsCodec, over RSAES-OAEP-params (the label source is not examined).
  void Decode(const TBytes& data);
  void Encode(TBytes& data) const;

  AnsiString MaskGenerationFunction{TScPSSParams::MGF1Oid};
  TScHashAlgorithm MGF1HashAlgorithm = TScHashAlgorithm::haSHA1;

 private:
  TScHashAlgorithm hash_algorithm_ = TScHashAlgorithm::haSHA1;
  TBytes label_hash_;
};

// =====================================================================================
// Object identifiers
// =====================================================================================

class TScOId;
using TScOIdEvent = TMethod<void(TScOId* Sender)>;

// One object identifier: its dotted text and its display name from the OID name table.
class TScOId : public TScPersistent {
  KESTRO_CLASS(TScOId, TScPersistent)
 public:
  TScOId() = default;
  explicit TScOId(std::string_view value) { SetValue(value); }

  std::unique_ptr<TScPersistent> Clone() const override;
  // From another TScOId only (else seAssignError): the value and the friendly name.
  void Assign(const TScPersistent* source) override;

  const AnsiString& GetValue() const { return value_; }
  // A changed value takes its friendly name from the table (empty when it has none).
  void SetValue(std::string_view value);
  // The friendly name, or the value when there is none.
  const AnsiString& GetFriendlyName() const { return friendly_name_.empty() ? value_ : friendly_name_; }
  // A changed name also sets the value, when the table knows the name.
  void SetFriendlyName(std::string_view name);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }

  // Called before and after each change; either may be unset.
  TScOIdEvent OnChanging;
  TScOIdEvent OnChanged;

 private:
  // seChangingReadOnlyObject when read-only.
  void CheckReadOnly() const;
  void Changing() { if (OnChanging) OnChanging(this); }
  void Changed() { if (OnChanged) OnChanged(this); }

  AnsiString value_;
  AnsiString friendly_name_;
  bool read_only_ = false;
};

class TScOIds : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScOIds, TScPersistentObjectList, TScItemClassMeta<TScOId>)
 public:
  TScOId* GetItem(int index) const { return static_cast<TScOId*>(TScPersistentObjectList::GetItem(index)); }
};

// =====================================================================================
// Algorithm identifiers
// =====================================================================================

// An AlgorithmIdentifier: the algorithm's identifier and the complete DER encoding of its
// parameters (empty when there are none).
class TScASN1AlgorithmIdentifier : public TScPersistent {
  KESTRO_CLASS(TScASN1AlgorithmIdentifier, TScPersistent)
 public:
  TScASN1AlgorithmIdentifier() = default;

  // A plain TScASN1AlgorithmIdentifier, also for a descendant.
  std::unique_ptr<TScPersistent> Clone() const override;
  // From a TScASN1AlgorithmIdentifier or a descendant (else seAssignError).
  void Assign(const TScPersistent* source) override;

  // From a decoded node holding "Algorithm" and "Parameters" (an AlgorithmIdentifier
  // SEQUENCE); allowed while read-only, which it restores also on failure.
  void Decode(TScLexemInfo* node);
  void Clear();
  // rsaEncryption with NULL parameters.
  void SetRSAEncryption();
  void SetAlgorithm(const TScOId* oid);
  void SetParameters(const TBytes& parameters);
  // Also makes the algorithm's TScOId read-only or writable.
  void SetReadOnly(bool value);

  const TScOId& Algorithm() const { return algorithm_; }
  const TBytes& Parameters() const { return parameters_; }
  bool ReadOnly() const { return read_only_; }

 protected:
  // After every change; nothing here.
  virtual void Changed() {}
  // seChangingReadOnlyObject when read-only.
  void CheckReadOnly() const;

  TScOId algorithm_;
  TBytes parameters_;
  bool read_only_ = false;
};

// A signature AlgorithmIdentifier: also the hash algorithm and padding mode its identifier
// names, and for RSASSA-PSS the parameters. An identifier outside the known signature
// algorithms raises seUnknownHashAlgorithm when it is set.
class TScSignatureAlgorithmIdentifier : public TScASN1AlgorithmIdentifier {
  KESTRO_CLASS(TScSignatureAlgorithmIdentifier, TScASN1AlgorithmIdentifier)
 public:
  TScSignatureAlgorithmIdentifier() = default;

  TScHashAlgorithm HashAlgorithm() const { return hash_algorithm_; }
  TScPaddingMode PaddingMode() const { return padding_mode_; }
  // For RSASSA-PSS the hash that signing uses is the one in these parameters.
  const TScPSSParams& PSSParams() const { return pss_params_; }

 protected:
  void Changed() override;

 private:
  TScHashAlgorithm hash_algorithm_ = TScHashAlgorithm::haNone;
  TScPaddingMode padding_mode_ = pmNone;
  TScPSSParams pss_params_;
};

class TScASN1AlgorithmIdentifiers : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScASN1AlgorithmIdentifiers, TScPersistentObjectList,
                    TScItemClassMeta<TScASN1AlgorithmIdentifier>)
 public:
  TScASN1AlgorithmIdentifier* GetItem(int index) const {
    return static_cast<TScASN1AlgorithmIdentifier*>(TScPersistentObjectList::GetItem(index));
  }
};

}  // namespace kestro

#include "secure/pki/ScCertificateNames.h"
