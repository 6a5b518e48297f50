// CRFunctions: the extra bit conversions and the unit's start-up and shut-down. (UTF
// conversions: CRFunctionsUtf.cpp; code pages: CRFunctionsCodePage.cpp; general
// routines: CRFunctionsGeneral.cpp; decimals, variants and GUIDs: CRFunctionsBcd.cpp.)
#include "core/CRFunctions.h"

#include <cstring>

#include "platform/Numbers.h"
#include "platform/Units.h"

namespace kestro {

// =====================================================================================
// CRBitConverter
// =====================================================================================

float CRBitConverter::Int32BitsToSingle(int32_t value) noexcept {
  float f;
  std::memcpy(&f, &value, sizeof(f));
  return f;
}

int32_t CRBitConverter::SingleToInt32Bits(float value) noexcept {
  int32_t i;
  std::memcpy(&i, &value, sizeof(i));
  return i;
}

Extended CRBitConverter::ToExtended(const void* bytes) noexcept {
  return ExtendedFromBytes(static_cast<const uint8_t*>(bytes));
}

Extended CRBitConverter::ToExtended(const TBytes& bytes) {
  if (bytes.size() < SizeOfExtended) throw Exception("Invalid buffer length");
  return ToExtended(bytes.data());
}

TBytes CRBitConverter::GetBytes(Extended value) {
  TBytes result(SizeOfExtended);
  ExtendedToBytes(value, result.data());
  return result;
}

// =====================================================================================
// The class test and the unit's start-up and shut-down
// =====================================================================================

namespace {

TIsClassOfFunc isClassOf = nullptr;

// This code always runs inside a loaded module, whose class records need not be the
// caller's: classes are told by name.
void InitCRFunctions() {
  if (isClassOf == nullptr) isClassOf = IsClassByName;
}

void FinalizeCRFunctions() { FreeLocaleCodePageConverter(); }

}  // namespace

bool IsClassOf(const TObject* object, const TClass* cls) {
  return (isClassOf != nullptr ? isClassOf : IsClassByName)(object, cls);
}

KESTRO_UNIT("CRFunctions", uoCRFunctions, InitCRFunctions, FinalizeCRFunctions);

}  // namespace kestro
