// The binding of the platform's keychain framework.
//
// The keychain storage reaches the platform keychain through a table of 29 framework
// functions and nine framework constants. This build runs where no such framework exists:
// the table is bound at load without opening anything, every entry is the not-linked
// routine, and the storage asks IsLinked before it takes a path that needs a function.
// Loading the module never depends on the framework.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestro {

// The bound functions, in table order.
enum TScSecFunction : int {
  sfCSSM_CSP_CreateDigestContext,
  sfCSSM_DeleteContext,
  sfSecCopyErrorMessageString,
  sfSecCertificateCopyData,
  sfSecCertificateCreateWithData,
  sfSecCertificateCopyCommonName,
  sfSecCertificateCopySubjectSummary,
  sfSecCertificateCopyPublicKey,
  sfSecKeyGetCSSMKey,
  sfSecIdentityCopyPrivateKey,
  sfSecIdentityCreateWithCertificate,
  sfSecKeychainItemImport,
  sfSecKeychainItemExport,
  sfSecKeychainCopyDefault,
  sfSecKeychainOpen,
  sfSecKeychainGetPath,
  sfSecItemCopyMatching,
  sfSecItemAdd,
  sfSecItemUpdate,
  sfSecKeychainSearchCreateFromAttributes,
  sfSecKeychainItemCopyAttributesAndData,
  sfSecKeychainSearchCopyNext,
  sfSecCertificateAddToKeychain,
  sfSecCertificateGetTypeID,
  sfSecKeyGetTypeID,
  sfSecPolicyCreateBasicX509,
  sfSecTrustCreateWithCertificates,
  sfSecTrustCopyPublicKey,
  sfSecTrustEvaluate,
};
inline constexpr int ScSecFunctionCount = 29;

// A table entry: the framework's function, or the not-linked routine.
using TScSecFunctionPtr = void (*)();

// The framework names of the table, in order.
extern const char* const ScSecFunctionNames[ScSecFunctionCount];

// Raises the plain Exception "Function is not linked".
[[noreturn]] void ScSecNotLinked();

// The table entry of a function (an index outside the table raises ERangeError).
TScSecFunctionPtr ScSecFunction(TScSecFunction function);
// Calls the entry of a function: here always "Function is not linked".
void CallScSecFunction(TScSecFunction function);
// True when the entry is not the not-linked routine.
bool IsLinked(TScSecFunction function);
// By framework name; a name that is not in the table is not linked either.
bool IsLinked(std::string_view name);

// The framework constants (CoreFoundation strings), looked up on first use. The framework
// exports none here: each getter raises "Function is not linked".
const void* kSecClass();
const void* kSecClassKey();
const void* kSecValueRef();
const void* kSecValueData();
const void* kSecReturnRef();
const void* kSecReturnData();
const void* kSecAttrKeyClass();
const void* kSecAttrKeyClassPublic();
const void* kSecAttrKeyClassPrivate();

// The unit's start-up (binds the table) and shut-down; tests run them again.
void InitializeScSecurityFramework();
void FinalizeScSecurityFramework();
// Whether the table is bound (between start-up and shut-down).
bool ScSecurityFrameworkBound();

}  // namespace kestro
