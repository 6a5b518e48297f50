#include "secure/foundation/ScVantor.h"

namespace kestro {

// --- TScPSSParams ---------------------------------------------------------------------------

void TScPSSParams::SetDefaults() {
  HashAlgorithm = TScHashAlgorithm::haSHA1;
  MaskGenerationFunction = MGF1Oid;
  MGF1HashAlgorithm = TScHashAlgorithm::haSHA1;
  SaltLength = 20;
  TrailerField = 0;
}

void TScPSSParams::Assign(const TScPSSParams* source) {
  if (source == nullptr) RaiseScError(seInvalidInputArgs);
  HashAlgorithm = source->HashAlgorithm;
  MaskGenerationFunction = source->MaskGenerationFunction;
  MGF1HashAlgorithm = source->MGF1HashAlgorithm;
  SaltLength = source->SaltLength;
  TrailerField = source->TrailerField;
}

// --- TScStorageItem -------------------------------------------------------------------------

void TScStorageItem::Assign(const TScStorageItem* source) {
  if (source == nullptr || source->ClassType() != ClassType()) TScPersistent::AssignError(source, this);
  if (source == this) return;
  TLock guard(lock_);
  ready_ = false;
  InternalAssign(source);
  SaveIfReady();
}

void TScStorageItem::SaveIfReady() {
  // Saving goes through the list's storage; an item outside a list keeps its contents.
}

void TScStorageItem::SetReady(bool value) {
  TLock guard(lock_);
  if (value) {
    if (ready_) return;
    if (storage_list_ == nullptr) RaiseScError(seStorageNoSet);
    LoadThroughStorage();
    if (!ready_) RaiseScError(seStorageNoSet);
  } else {
    Clear();
    ready_ = false;
  }
}

void TScStorageItem::CheckReady() {
  SetReady(true);
  if (!ready_) RaiseScErrorFmt(seObjNotReady, {ClassName()});
}

}  // namespace kestro
