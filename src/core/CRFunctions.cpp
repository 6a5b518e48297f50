// CRFunctions: the extra bit conversions and the unit's start-up and shut-down. (UTF
// conversions: CRFunctionsUtf.cpp; code pages: CRFunctionsCodePage.cpp; general
// routines: CRFunctionsGeneral.cpp.)
#include "core/CRFunctions.h"

#include <cstring>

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
  Extended value = 0;  // the bytes beyond the tenth are padding
  std::memcpy(&value, bytes, SizeOfExtended);
  return value;
}

Extended CRBitConverter::ToExtended(const TBytes& bytes) {
  if (bytes.size() < SizeOfExtended) throw Exception("Invalid buffer length");
  return ToExtended(bytes.data());
}

TBytes CRBitConverter::GetBytes(Extended value) {
  TBytes result(SizeOfExtended);
  std::memcpy(result.data(), &value, SizeOfExtended);
  return result;
}

// =====================================================================================
// Unit start-up and shut-down
// =====================================================================================

namespace {

void InitCRFunctions() {}

void FinalizeCRFunctions() { FreeLocaleCodePageConverter(); }

}  // namespace

KESTRO_UNIT("CRFunctions", uoCoreFunctions, InitCRFunctions, FinalizeCRFunctions);

}  // namespace kestro
