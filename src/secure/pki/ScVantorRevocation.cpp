// The revocation check of a certificate against the CRLs of its distribution points, and
// the standard CRL source: the caller's storage, the CRL cache under the home folder and
// downloads over HTTP.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CRFunctions.h"
#include "crypto/CRHash.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/pki/ScVantorStorages.h"

namespace kestro {

namespace {

using S = TScCertificateStatus;

constexpr uint8_t kNoReason = 0xFF;
constexpr uint8_t kRemoveFromCRL = static_cast<uint8_t>(TScCRLReason::crRemoveFromCRL);

std::atomic<TScCRLHttpGet> crlHttpGet{nullptr};

// The source's CRL for the names; a failing source counts as one that has none.
TScCRL* ObtainCRL(TScObtainCRLEvent& onObtainCRL, TScCertificate* certificate, const TScGeneralNames& names,
                  bool update) {
  TScCRL* crl = nullptr;
  try {
    onObtainCRL(certificate, names, update, crl);
  } catch (const std::exception&) {
    return nullptr;
  }
  return crl;
}

bool OutOfDate(TScCRL* crl, TDateTime now) { return crl->GetNextUpdate() < now; }

// The replacement of one cached CRL by a download: one at a time, so that of two threads
// that downloaded the same CRL the second finds the first one's in place and uses it.
std::mutex& ReplacementLock() {
  static std::mutex lock;
  return lock;
}

// The CRLs that downloads took out of their lists while a scope was open: freed when the
// last scope ends. A CRL taken out with no scope open is freed at once.
struct TRetiredCRLs {
  std::mutex lock;
  int scopes = 0;
  std::vector<std::unique_ptr<TScStorageItem>> items;
};

// Never destroyed: a scope may end in a thread that outlives the static objects.
TRetiredCRLs& Retired() {
  static TRetiredCRLs* retired = new TRetiredCRLs;
  return *retired;
}

void Retire(std::unique_ptr<TScStorageItem> item) {
  if (item == nullptr) return;
  TRetiredCRLs& retired = Retired();
  std::lock_guard<std::mutex> guard(retired.lock);
  if (retired.scopes > 0) retired.items.push_back(std::move(item));
  // else freed here, at the end of the call: nobody can hold it.
}

TScCRL* FindQuietly(TScStorage* storage, const AnsiString& name) {
  if (storage == nullptr) return nullptr;
  try {
    return storage->CRLs()->FindCRL(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Puts the download in place of the CRLs seen before it (local in the caller's storage,
// cached in the default storage): the default storage keeps the download and the caller's
// storage a copy; without a default storage the caller's storage keeps it. Returns the CRL
// now in place, or nil when no list could take it.
TScCRL* ReplaceByDownload(TScStorage* storage, TScFileStorage* defaults, const AnsiString& name, TScCRL* seenLocal,
                          TScCRL* seenCached, std::unique_ptr<TScCRL> fresh) {
  std::lock_guard<std::mutex> guard(ReplacementLock());
  TScStorage* owner = defaults != nullptr ? static_cast<TScStorage*>(defaults) : storage;
  if (owner == nullptr) return nullptr;
  TScCRL* inPlace = FindQuietly(owner, name);
  if (inPlace != nullptr && inPlace != (owner == storage ? seenLocal : seenCached)) return inPlace;
  if (storage != nullptr) {
    TScCRLList* list = storage->CRLs();
    if (TScCRL* local = list->FindCRL(name)) Retire(list->Remove(local));
    if (defaults != nullptr) {
      auto copy = std::make_unique<TScCRL>();
      copy->Assign(fresh.get());
      copy->SetName(name);
      list->Add(copy.get());
      (void)copy.release();
    } else {
      list->Add(fresh.get());
      return fresh.release();
    }
  }
  TScCRLList* cache = defaults->CRLs();
  if (TScCRL* cached = cache->FindCRL(name)) Retire(cache->Remove(cached));
  cache->Add(fresh.get());
  return fresh.release();
}

}  // namespace

void SetCRLHttpGet(TScCRLHttpGet get) { crlHttpGet.store(get, std::memory_order_release); }

TScCRLHttpGet GetCRLHttpGet() { return crlHttpGet.load(std::memory_order_acquire); }

TScCRLList::TUseScope::TUseScope() {
  TRetiredCRLs& retired = Retired();
  std::lock_guard<std::mutex> guard(retired.lock);
  ++retired.scopes;
}

TScCRLList::TUseScope::~TUseScope() {
  std::vector<std::unique_ptr<TScStorageItem>> freed;
  {
    TRetiredCRLs& retired = Retired();
    std::lock_guard<std::mutex> guard(retired.lock);
    if (--retired.scopes == 0) freed.swap(retired.items);
  }
}

void TScCertificate::CheckRevocation(TScObtainCRLEvent onObtainCRL, TScCertificate* issuer,
                                     TScCertificateStatusSet& status) {
  uint8_t reason = kNoReason;
  CheckRevocation(onObtainCRL, issuer, status, reason);
  SetRevocationReason(reason);
}

void TScCertificate::CheckRevocation(TScObtainCRLEvent onObtainCRL, TScCertificate* issuer,
                                     TScCertificateStatusSet& status, uint8_t& revocationReason) {
  if (!onObtainCRL) RaiseScError(seInvalidInputArgs);
  // The CRLs the source hands back stay alive to the end, whatever updates run meanwhile.
  TScCRLList::TUseScope use;
  revocationReason = kNoReason;
  const TScCertCRLDistributionPointsExtension* extension = GetCRLDistributionPoints();
  if (extension == nullptr) return;
  const auto* freshest = GetExtensions().Find<TScCertFreshestCRLExtension>();
  const TDateTime now = NowUtc();
  const TScCRLDistributionPointList& points = extension->DistributionPoints();
  TScCRL* base = nullptr;
  for (int i = 0; i < points.GetCount(); ++i) {
    const TScCRLDistributionPoint* point = points.GetItem(i);
    revocationReason = kNoReason;
    if (point->DistributionPointName.GetCount() == 0) continue;
    TScCRL* crl = ObtainCRL(onObtainCRL, this, point->DistributionPointName, false);
    if (crl == nullptr) continue;
    if (OutOfDate(crl, now)) {
      crl = ObtainCRL(onObtainCRL, this, point->DistributionPointName, true);
      if (crl == nullptr) continue;
      // An old CRL may have been replayed to hide a revocation: it does not count as valid.
      if (OutOfDate(crl, now)) status.Include(S::csCRLIsNotValid);
    }
    base = crl;
    if (!crl->CheckScope(this, point)) status.Include(S::csCRLIsNotValid);
    if (freshest != nullptr && i < freshest->DistributionPoints().GetCount()) {
      const TScGeneralNames& names = freshest->DistributionPoints().GetItem(i)->DistributionPointName;
      if (names.GetCount() == 0) {
        status.Include(S::csCRLIsNotValid);
        continue;
      }
      CheckDeltaCRL(onObtainCRL, names, crl, issuer, status, revocationReason);
    }
    if (const auto* deltas = crl->GetCRLExtensions().Find<TScCertFreshestCRLExtension>()) {
      const TScCRLDistributionPointList& deltaPoints = deltas->DistributionPoints();
      for (int j = 0; j < deltaPoints.GetCount(); ++j) {
        const TScGeneralNames& names = deltaPoints.GetItem(j)->DistributionPointName;
        if (names.GetCount() == 0)
          status.Include(S::csCRLIsNotValid);
        else
          CheckDeltaCRL(onObtainCRL, names, crl, issuer, status, revocationReason);
      }
    }
    if (issuer != nullptr) crl->CheckIssuer(issuer, status);
    TScCRLReason reason;
    if (crl->IsRevoked(this, reason) && revocationReason != kRemoveFromCRL)
      revocationReason = static_cast<uint8_t>(reason);
    if (revocationReason != kNoReason && revocationReason != kRemoveFromCRL) {
      status.Include(S::csCertificateIsRevoked);
      return;
    }
  }
  if (base == nullptr && points.GetCount() > 0) status.Include(S::csCRLNotFound);
}

void TScCertificate::CheckDeltaCRL(TScObtainCRLEvent onObtainCRL, const TScGeneralNames& distributionPointName,
                                   TScCRL* baseCRL, TScCertificate* issuer, TScCertificateStatusSet& status) {
  uint8_t reason = RevocationReason();
  CheckDeltaCRL(onObtainCRL, distributionPointName, baseCRL, issuer, status, reason);
  SetRevocationReason(reason);
}

void TScCertificate::CheckDeltaCRL(TScObtainCRLEvent onObtainCRL, const TScGeneralNames& distributionPointName,
                                   TScCRL* baseCRL, TScCertificate* issuer, TScCertificateStatusSet& status,
                                   uint8_t& revocationReason) {
  if (!onObtainCRL || baseCRL == nullptr) RaiseScError(seInvalidInputArgs);
  TScCRLList::TUseScope use;
  const TDateTime now = NowUtc();
  TScCRL* delta = ObtainCRL(onObtainCRL, this, distributionPointName, false);
  if (delta == nullptr) return;
  if (OutOfDate(delta, now)) {
    delta = ObtainCRL(onObtainCRL, this, distributionPointName, true);
    if (delta == nullptr) {
      status.Include(S::csCRLNotFound);
      return;
    }
  }
  if (OutOfDate(delta, now)) status.Include(S::csCRLIsNotValid);
  if (!baseCRL->IsDeltaCompatible(delta)) status.Include(S::csCRLIsNotValid);
  if (issuer != nullptr) delta->CheckIssuer(issuer, status);
  TScCRLReason reason;
  // A delta entry may be removeFromCRL: the base CRL's entry no longer counts then.
  if (delta->IsRevoked(this, reason) && revocationReason != kRemoveFromCRL)
    revocationReason = static_cast<uint8_t>(reason);
}

AnsiString TScCRLList::GetCRLNameByUrl(std::string_view url) {
  const TBytes digest = THash_SHA1().ComputeHash(TBytes(url.begin(), url.end()));
  return BytesToHexStr(digest);
}

void TScCRLList::LoadByDistributionPoint(TObject* sender, TScStorage* storage, bool allowDownload,
                                         const TProxyOptions* proxyOptions,
                                         const TScGeneralNames& distributionPointName, TScObtainCRLEvent onObtainCRL,
                                         bool update, TScCRL*& crl) {
  crl = nullptr;
  const TScGeneralName* located = nullptr;
  for (int i = 0; i < distributionPointName.GetCount() && located == nullptr; ++i) {
    const TScGeneralName* name = distributionPointName.GetItem(i);
    if (name->Value.compare(0, 4, "http") == 0) located = name;
  }
  if (located != nullptr) {
    // The copies found here may be replaced by another thread while they are compared.
    TUseScope use;
    const AnsiString url = located->Value;
    const AnsiString name = GetCRLNameByUrl(url);
    TScFileStorage* defaults = DefaultCRLStorage();
    TScCRL* cached = FindQuietly(defaults, name);
    TScCRL* local = FindQuietly(storage, name);
    if (!update) {
      if (cached != nullptr && local != nullptr) {
        try {
          crl = cached->GetNextUpdate() > local->GetNextUpdate() ? cached : local;
        } catch (const std::exception&) {
          crl = local;
        }
      } else {
        crl = cached != nullptr ? cached : local;
      }
      if (crl != nullptr) return;
    }
    if (allowDownload) {
      try {
        crl = ReplaceByDownload(storage, defaults, name, local, cached, TScCRL::DownloadFromUrl(url, proxyOptions));
      } catch (const std::exception&) {
        crl = nullptr;
      }
      if (crl != nullptr) return;
    }
  }
  if (onObtainCRL) onObtainCRL(sender, distributionPointName, update, crl);
}

std::unique_ptr<TScCRL> TScCRL::DownloadFromUrl(const AnsiString& url, const TProxyOptions* proxyOptions) {
  const TScCRLHttpGet get = GetCRLHttpGet();
  if (get == nullptr) throw Exception("No HTTP client is linked to download the CRL at " + url);
  const TBytes body = get(url, proxyOptions);
  TMemoryStream stream;
  stream.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
  stream.Seek(0, soBeginning);
  auto crl = std::make_unique<TScCRL>();
  crl->SetName(TScCRLList::GetCRLNameByUrl(url));
  crl->ImportFrom(&stream);
  return crl;
}

}  // namespace kestro
