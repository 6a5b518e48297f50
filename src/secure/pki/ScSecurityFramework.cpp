/*
 * Keeps a table of function entries in which start-up puts one raising routine everywhere, so
 * callers can ask whether a function is there, or call it and get an exception. Lookups by enum
 * value pass through one range check, and lookups by name first search the name array for an
 * index. The table and the bound flag are shared state, written by the unit's start-up and
 * shut-down and read without a lock. The flag only reports: no lookup consults it.
 */
#include "secure/pki/ScSecurityFramework.h"

#include <atomic>

#include "platform/Exceptions.h"
#include "platform/Units.h"

namespace kestro {

// The order must match TScSecFunction, because a position found here is cast straight to the enum:
// "SecItemCopyMatching" at index 16 becomes sfSecItemCopyMatching. A name too few would leave a
// null at the end, which the string comparison in IsLinked cannot take.
const char* const ScSecFunctionNames[ScSecFunctionCount] = {
    "CSSM_CSP_CreateDigestContext",
    "CSSM_DeleteContext",
    "SecCopyErrorMessageString",
    "SecCertificateCopyData",
    "SecCertificateCreateWithData",
    "SecCertificateCopyCommonName",
    "SecCertificateCopySubjectSummary",
    "SecCertificateCopyPublicKey",
    "SecKeyGetCSSMKey",
    "SecIdentityCopyPrivateKey",
    "SecIdentityCreateWithCertificate",
    "SecKeychainItemImport",
    "SecKeychainItemExport",
    "SecKeychainCopyDefault",
    "SecKeychainOpen",
    "SecKeychainGetPath",
    "SecItemCopyMatching",
    "SecItemAdd",
    "SecItemUpdate",
    "SecKeychainSearchCreateFromAttributes",
    "SecKeychainItemCopyAttributesAndData",
    "SecKeychainSearchCopyNext",
    "SecCertificateAddToKeychain",
    "SecCertificateGetTypeID",
    "SecKeyGetTypeID",
    "SecPolicyCreateBasicX509",
    "SecTrustCreateWithCertificates",
    "SecTrustCopyPublicKey",
    "SecTrustEvaluate",
};

namespace {

// Its address doubles as the marker that IsLinked compares with, so an unlinked entry has to be
// this routine and not another one that raises.
void NotLinkedEntry() { ScSecNotLinked(); }

// Written only at start-up and shut-down, read by any thread afterwards.
TScSecFunctionPtr functionTable[ScSecFunctionCount];
std::atomic<bool> bound{false};

// The enum has int as its underlying type, so a cast can carry any int; -1 and 29 are both refused
// before they index the table.
int CheckedIndex(TScSecFunction function) {
  const int index = static_cast<int>(function);
  if (index < 0 || index >= ScSecFunctionCount) throw ERangeError("Security framework function out of range");
  return index;
}

// A constant of the framework: nothing to look up without the framework.
const void* FrameworkConstant(const char* /*name*/) { ScSecNotLinked(); }

}  // namespace

void ScSecNotLinked() { throw Exception("Function is not linked"); }

TScSecFunctionPtr ScSecFunction(TScSecFunction function) {
  // The static table starts as nulls, so a call made before start-up also ends in the not-linked
  // routine instead of jumping through a null pointer.
  const TScSecFunctionPtr entry = functionTable[CheckedIndex(function)];
  return entry != nullptr ? entry : &NotLinkedEntry;
}

void CallScSecFunction(TScSecFunction function) { ScSecFunction(function)(); }

bool IsLinked(TScSecFunction function) { return ScSecFunction(function) != &NotLinkedEntry; }

bool IsLinked(std::string_view name) {
  // An exact, case-sensitive match; the index then goes through the enum overload, so both forms
  // give the same answer.
  for (int i = 0; i < ScSecFunctionCount; ++i)
    if (name == ScSecFunctionNames[i]) return IsLinked(static_cast<TScSecFunction>(i));
  return false;
}

const void* kSecClass() { return FrameworkConstant("kSecClass"); }
const void* kSecClassKey() { return FrameworkConstant("kSecClassKey"); }
const void* kSecValueRef() { return FrameworkConstant("kSecValueRef"); }
const void* kSecValueData() { return FrameworkConstant("kSecValueData"); }
const void* kSecReturnRef() { return FrameworkConstant("kSecReturnRef"); }
const void* kSecReturnData() { return FrameworkConstant("kSecReturnData"); }
const void* kSecAttrKeyClass() { return FrameworkConstant("kSecAttrKeyClass"); }
const void* kSecAttrKeyClassPublic() { return FrameworkConstant("kSecAttrKeyClassPublic"); }
const void* kSecAttrKeyClassPrivate() { return FrameworkConstant("kSecAttrKeyClassPrivate"); }

void InitializeScSecurityFramework() {
  // No framework to open: every name gets the not-linked routine, and nothing on disk is
  // touched.
  for (auto& entry : functionTable) entry = &NotLinkedEntry;
  // Set after the table is filled, so a thread that reads true also sees the filled entries.
  bound = true;
}

// The entries stay in the table; lookups give the same answers after shut-down as before it.
void FinalizeScSecurityFramework() { bound = false; }

bool ScSecurityFrameworkBound() { return bound; }

KESTRO_UNIT("ScSecurityFramework", uoScSecurityFramework, InitializeScSecurityFramework, FinalizeScSecurityFramework);

}  // namespace kestro
