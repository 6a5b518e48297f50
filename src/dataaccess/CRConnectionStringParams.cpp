// Connection strings: the value conversions of a parameter.
#include "dataaccess/CRConnectionString.h"
#include "platform/Numbers.h"
#include "platform/Secret.h"
#include "platform/StrUtils.h"

namespace kestro {

// --- TConnectionStringParam --------------------------------------------------------------------

namespace {

// Signed and unsigned integers of 8 to 64 bits and Booleans.
bool IsOrdinalValue(const Variant& value) {
  switch (value.VType()) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

// Plain case-sensitive search, so both arguments must be in upper case already.
bool ContainsAsciiUpper(std::string_view upperText, std::string_view word) {
  return upperText.find(word) != std::string_view::npos;
}

// The word may stand anywhere in the name: "PROXY PASSWORD" counts as secret, and so does
// "PASSWORDFILE".
bool IsSecretUpperName(std::string_view upper) {
  return ContainsAsciiUpper(upper, "PASSWORD") || ContainsAsciiUpper(upper, "PASSPHRASE");
}

}  // namespace

// The comparison is letter for letter, so the caller must upper-case the name first; "Server"
// would miss a parameter whose UpperName is "SERVER".
bool TConnectionStringParam::IsName(std::string_view upperName) const {
  if (upperName == UpperName) return true;
  for (const AnsiString& synonym : UpperSynonyms) {
    if (upperName == synonym) return true;
  }
  return false;
}

bool IsSecretParamName(std::string_view name) {
  AnsiString upper = UpperCase(name);  // the name may be a whole connection text
  // Declared after upper, so it is destroyed first and still finds the string to wipe.
  TWipeOnExit wipe{&upper};
  return IsSecretUpperName(upper);
}

// One secret name is enough: a synonym with PASSWORD in it makes the parameter secret under its
// other names too.
bool TConnectionStringParam::IsSecret() const {
  if (IsSecretUpperName(UpperName)) return true;
  for (const AnsiString& synonym : UpperSynonyms) {
    if (IsSecretUpperName(synonym)) return true;
  }
  return false;
}

// Text passes through unchecked for each known DataType, so "abc" for an integer parameter is
// returned as it is; the range and name checks are in ConvertTextToValue.
AnsiString TConnectionStringParam::ConvertValueToText(const Variant& value) const {
  switch (value.VType()) {
    case varEmpty:
      throw Exception("Value can't be Empty");
    case varNull:
      throw Exception("Value can't be Null");
    case varUnknown:
      throw Exception("Value can't be Unknown");
    default:
      break;
  }
  switch (DataType) {
    case cspInteger:
      if (VarIsStr(value)) return value.AsString();
      if (IsOrdinalValue(value)) return IntToStr(value.AsInteger());
      throw Exception("Could not convert into ordinal value");
    case cspBoolean:
      if (VarIsStr(value)) return value.AsString();
      if (value.VType() == varBoolean) return value.AsBoolean() ? "True" : "False";
      throw Exception("Could not convert into boolean value");
    case cspString:
      if (VarIsStr(value)) return value.AsString();
      return VarToStr(value);
    case cspEnum: {
      if (VarIsStr(value)) return value.AsString();
      AnsiString name;
      // The order matters: TryGetName is reached only with an ordinal value and existing type
      // information.
      if (!IsOrdinalValue(value) || EnumTypeInfo == nullptr || !EnumTypeInfo->TryGetName(value.AsInteger(), name)) {
        throw Exception("Could not convert into enumeration");
      }
      // With the prefix "sm", the name "smFast" is returned as "Fast", which ConvertTextToValue
      // can read back.
      if (!EnumPrefix.empty() && name.starts_with(EnumPrefix)) name.erase(0, EnumPrefix.size());
      return name;
    }
    default:
      throw Exception("Unknown parameter type");
  }
}

Variant TConnectionStringParam::ConvertTextToValue(const AnsiString& text) const {
  switch (DataType) {
    case cspInteger: {
      const int32_t value = StrToInt(text);
      // Both bounds are allowed values: with 0..10, 10 passes and 11 raises.
      if (value < MinValue || value > MaxValue) {
        throw Exception("Value out of range (" + IntToStr(MinValue) + ".." + IntToStr(MaxValue) + ")");
      }
      return Variant(value);
    }
    case cspBoolean:
      return Variant(StrToBool(text));
    case cspString:
      return Variant(text);
    case cspEnum: {
      if (EnumTypeInfo != nullptr) {
        int32_t ordinal = EnumTypeInfo->IndexOfName(text);
        // The name is tried as given first and with the prefix only after a miss, so "smFast" and
        // "Fast" both lead to the same ordinal.
        if (ordinal < 0 && !EnumPrefix.empty()) ordinal = EnumTypeInfo->IndexOfName(EnumPrefix + text);
        if (ordinal >= 0) return Variant(ordinal);
      }
      if (RejectUnknownNames) {
        AnsiString names;
        // Without type information the loop does not run and the message ends with an empty list.
        for (int32_t i = 0; EnumTypeInfo != nullptr && i < EnumTypeInfo->Count(); ++i) {
          AnsiString name;
          EnumTypeInfo->TryGetName(i, name);
          if (!EnumPrefix.empty() && name.starts_with(EnumPrefix)) name.erase(0, EnumPrefix.size());
          names += (i > 0 ? ", " : "") + name;
        }
        throw Exception("Unknown value; expected one of: " + names);
      }
      // With RejectUnknownNames off an unknown name is no error: the default takes its place.
      return DefaultValue;
    }
    default:
      throw Exception("Unknown parameter type");
  }
}

}  // namespace kestro
