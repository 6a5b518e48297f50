// MemData, value comparison: a typed value against a field value of a record, the null
// rules, and the compare options of a sort column.
#include <cmath>
#include <cstring>
#include <exception>

#include "core/CLRClasses.h"
#include "core/CRMemoryUtils.h"
#include "core/CRTimeStamp.h"
#include "dataaccess/CRVector.h"
#include "dataaccess/DAConsts.h"
#include "dataaccess/MemDataCompare.h"
#include "dataaccess/MemDataStore.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/Bcd.h"
#include "platform/Bytes.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

template <class T>
int CompareNumbers(const void* a, const void* b) {
  const T x = Load<T>(a), y = Load<T>(b);
  return x < y ? -1 : (y < x ? 1 : 0);
}

// Equal when the two lie within the tolerance; a NaN is equal to anything.
int CompareWithTolerance(double a, double b, double tolerance) {
  if (std::fabs(a - b) > tolerance) return a < b ? -1 : 1;
  return 0;
}

[[noreturn]] void RaiseCannotConvert() { throw EConvertError("Cannot convert type"); }

bool IsPointerType(Word dataType) {
  return dataType == dtExtString || dataType == dtExtWideString || dataType == dtExtVarBytes;
}

bool IsVectorType(Word dataType) { return dataType >= dtVectorVariant && dataType <= dtSparseVectorUInt8; }

// The value types whose comparison takes a nil text or byte pointer as the empty value.
bool ReadsNilAsEmpty(Word valueType) {
  switch (valueType) {
    case dtString:
    case dtExtString:
    case dtGuid:
    case dtWideString:
    case dtExtWideString:
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
      return true;
    default:
      return false;
  }
}

// The buffer a value of the type is read from: the heap block a pointer slot refers to
// (nil for a nil pointer), the buffer itself for every other type.
const void* FollowPointer(const void* buf, Word dataType) {
  return IsPointerType(dataType) ? Load<const void*>(buf) : buf;
}

template <class T>
T* SlotObject(const void* buf) {
  return dynamic_cast<T*>(TData::GetObjectFromBuf(buf));
}

AnsiString VariantText(const void* buf) {
  const auto* obj = SlotObject<TVariantObject>(buf);
  return obj != nullptr ? VarToStr(obj->Value) : AnsiString();
}

AnsiString DateText(const void* buf, Word dataType, bool hasParent) {
  double d = 0;
  TData::GetDateFromBuf(buf, &d, hasParent, dfDateTime);
  const TFormatSettings& fs = DefaultFormatSettings();
  switch (dataType) {
    case dtDate:
      return DateToStr(d, fs);
    case dtTime:
      return TimeToStr(d, fs);
    default:
      return DateTimeToStr(d, fs);
  }
}

AnsiString SQLTimeStampText(const void* buf) {
  const auto ts = Load<TSQLTimeStamp>(buf);
  const TFormatSettings& fs = DefaultFormatSettings();
  AnsiString format = fs.ShortDateFormat + " " + fs.LongTimeFormat;
  if (ts.Fractions != 0) {
    format += fs.DecimalSeparator;
    format += "zzz";
  }
  return SQLTimeStampToStr(format, ts, fs);
}

// The text of a field of one of the non-text types both text paths share; false for a
// type without one. Decimal texts set ignoreCase.
bool SharedFieldText(const void* fieldBuf, Word fieldType, bool hasParent, AnsiString& text, bool& ignoreCase) {
  const TFormatSettings& fs = DefaultFormatSettings();
  switch (fieldType) {
    case dtInt8: text = IntToStr(Load<int8_t>(fieldBuf)); return true;
    case dtInt16: text = IntToStr(Load<int16_t>(fieldBuf)); return true;
    case dtInt32: text = IntToStr(Load<int32_t>(fieldBuf)); return true;
    case dtInt64: text = IntToStr(Load<int64_t>(fieldBuf)); return true;
    case dtUInt8: text = IntToStr(Load<uint8_t>(fieldBuf)); return true;
    case dtUInt16: text = IntToStr(Load<uint16_t>(fieldBuf)); return true;
    case dtUInt32: text = IntToStr(Load<uint32_t>(fieldBuf)); return true;
    // The text of a dtUInt64 field is that of the signed 64-bit integer.
    case dtUInt64: text = IntToStr(Load<int64_t>(fieldBuf)); return true;
    case dtSingle:
      text = FloatToStrF(static_cast<double>(Load<float>(fieldBuf)), ffGeneral, 7, 0, fs);
      return true;
    case dtFloat:
    case dtCurrency:
      text = FloatToStr(Load<double>(fieldBuf), fs);
      return true;
    case dtDate:
    case dtTime:
    case dtDateTime:
      text = DateText(fieldBuf, fieldType, hasParent);
      return true;
    case dtSQLTimeStamp:
      text = SQLTimeStampText(fieldBuf);
      return true;
    case dtVariant:
      text = VariantText(fieldBuf);
      return true;
    case dtBCD:
      text = CurrToStr(Load<int64_t>(fieldBuf), fs);
      ignoreCase = true;
      return true;
    case dtFMTBCD:
      text = BcdToStr(Load<TBcd>(fieldBuf), fs);
      ignoreCase = true;
      return true;
    default:
      return false;
  }
}

// The counted 8-bit text of a buffer (nil: empty), trimmed of trailing blanks and zeros
// when asked; a count of 0 or less means up to the terminating zero when untrimmed.
std::string_view AnsiOf(const void* buf, int32_t len) {
  const char* p = static_cast<const char*>(buf);
  if (p == nullptr) return {};
  return len > 0 ? std::string_view(p, static_cast<size_t>(len)) : std::string_view(p);
}

std::u16string_view WideOf(const void* buf, int32_t len) {
  const auto* p = static_cast<const WideChar*>(buf);
  if (p == nullptr) return {};
  return len > 0 ? std::u16string_view(p, static_cast<size_t>(len)) : std::u16string_view(p);
}

AnsiString AnsiFieldText(const void* buf, int32_t len, bool trim) {
  if (buf == nullptr || len <= 0) return AnsiString();
  if (trim) return TrimRightBlanksToString(static_cast<const char*>(buf), len);
  return AnsiString(static_cast<const char*>(buf), static_cast<size_t>(len));
}

WideString WideFieldText(const void* buf, int32_t len, bool trim) {
  if (buf == nullptr || len <= 0) return WideString();
  if (trim) return TrimRightBlanksToWideString(static_cast<const WideChar*>(buf), len);
  return WideString(static_cast<const WideChar*>(buf), static_cast<size_t>(len));
}

TBlob* BlobOf(const void* buf) { return SlotObject<TBlob>(buf); }

// An 8-bit value (valueText: its own text, or nil to take the text from valueBuf by
// valueLen) against the field.
int CompareAnsiText(const void* valueBuf, int32_t valueLen, const void* fieldBuf, int32_t fieldLen,
                    Word fieldType, bool hasParent, bool trim, TCompareOptions options) {
  AnsiString s;
  bool ignoreCase = false;
  switch (fieldType) {
    case dtString:
    case dtExtString:
      s = AnsiFieldText(fieldBuf, fieldLen, trim);
      break;
    case dtWideString:
    case dtExtWideString:
      s = Utf16ToUtf8(WideFieldText(fieldBuf, fieldLen, trim));
      break;
    case dtGuid:
      s = AnsiString(AnsiOf(fieldBuf, 0));
      ignoreCase = true;
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      TBlob* blob = BlobOf(fieldBuf);
      if (blob != nullptr) s = blob->AsString();
      break;
    }
    default:
      if (!SharedFieldText(fieldBuf, fieldType, hasParent, s, ignoreCase)) RaiseCannotConvert();
      break;
  }
  if (ignoreCase) {
    return CompareAnsiValues(AnsiOf(valueBuf, 0), s, options | CompareOptionBit(coCaseInsensitive));
  }
  if (trim && fieldType >= dtString && fieldType <= dtExtWideString) {
    return CompareAnsiValues(AnsiFieldText(valueBuf, valueLen, true), s, options);
  }
  return CompareAnsiValues(AnsiOf(valueBuf, valueLen), s, options);
}

int CompareWideText(const void* valueBuf, int32_t valueLen, const void* fieldBuf, int32_t fieldLen,
                    Word fieldType, bool hasParent, bool trim, TCompareOptions options) {
  WideString s;
  bool ignoreCase = false;
  switch (fieldType) {
    case dtString:
    case dtExtString:
      s = Utf8ToUtf16(AnsiFieldText(fieldBuf, fieldLen, trim));
      break;
    case dtWideString:
    case dtExtWideString:
      s = WideFieldText(fieldBuf, fieldLen, trim);
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      TBlob* blob = BlobOf(fieldBuf);
      if (blob != nullptr) s = blob->AsWideString();
      break;
    }
    default:
      if (IsVectorType(fieldType)) {
        const auto* vector = SlotObject<TCRVector>(fieldBuf);
        if (vector != nullptr) s = Utf8ToUtf16(vector->GetAsString());
        ignoreCase = true;
        break;
      }
      AnsiString text;
      if (!SharedFieldText(fieldBuf, fieldType, hasParent, text, ignoreCase)) RaiseCannotConvert();
      s = Utf8ToUtf16(text);
      break;
  }
  if (ignoreCase) {
    return CompareWideValues(WideOf(valueBuf, 0), s, options | CompareOptionBit(coCaseInsensitive));
  }
  if (trim && fieldType >= dtString && fieldType <= dtExtWideString) {
    return CompareWideValues(WideFieldText(valueBuf, valueLen, true), s, options);
  }
  return CompareWideValues(WideOf(valueBuf, valueLen), s, options);
}

bool IsByteArray(const Variant& v) { return v.VType() == (varArray | varByte); }

bool IsNumericVarType(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

int CompareTypeCodes(const Variant& v, const Variant& f) { return v.VType() > f.VType() ? 1 : -1; }

int CompareVariants(const Variant& v, const Variant& f, TCompareOptions options) {
  if (IsByteArray(v) || IsByteArray(f)) {
    if (v.IsNull() && f.IsNull()) return 0;
    if (f.IsNull()) return 1;
    if (v.IsNull()) return -1;
    if (v.VType() != f.VType()) return CompareTypeCodes(v, f);
    const TVarArray* va = v.ArrayDesc();
    const TVarArray* fa = f.ArrayDesc();
    if (va == nullptr || fa == nullptr) return va == fa ? 0 : (va == nullptr ? -1 : 1);
    if (va->Count != fa->Count) return va->Count < fa->Count ? -1 : 1;
    if (va->Data == nullptr || fa->Data == nullptr) return va->Data == fa->Data ? 0 : (va->Data == nullptr ? -1 : 1);
    return CompareBinValues(va->Data, static_cast<int32_t>(va->Count), fa->Data, static_cast<int32_t>(fa->Count),
                            options);
  }
  if (v.VType() == f.VType() || (IsNumericVarType(v.VType()) && IsNumericVarType(f.VType()))) {
    switch (VarCompareValue(f, v)) {
      case vrLessThan:
        return 1;
      case vrGreaterThan:
        return -1;
      default:
        return 0;
    }
  }
  if (VarIsStr(v) || VarIsStr(f)) return CompareAnsiValues(VarToStr(v), VarToStr(f), options);
  return CompareTypeCodes(v, f);
}

const Variant& VariantOf(const void* buf) {
  static const Variant empty;
  const auto* obj = SlotObject<TVariantObject>(buf);
  return obj != nullptr ? obj->Value : empty;
}

int CompareVectors(const void* valueBuf, const void* fieldBuf) {
  const auto* v = SlotObject<TCRVector>(valueBuf);
  const auto* f = SlotObject<TCRVector>(fieldBuf);
  if (v != nullptr && f != nullptr) return v->Compare(f);
  // A missing vector is an empty one.
  const int32_t vc = v != nullptr ? v->GetCount() : 0;
  const int32_t fc = f != nullptr ? f->GetCount() : 0;
  return vc == fc ? 0 : (vc < fc ? -1 : 1);
}

// The null rules of a value against a field; 2 when neither is null.
constexpr int NeitherNull = 2;

int CompareNulls(bool valueIsNull, bool fieldIsNull, TCompareOptions options) {
  const int invert = HasCompareOption(options, coInvertNullOrder) ? -1 : 1;
  if (valueIsNull && fieldIsNull) return 0;
  if (valueIsNull) return -invert;
  if (fieldIsNull) return invert;
  return NeitherNull;
}

}  // namespace

int TData::InternalCompareFieldValue(const void* valueBuf, int32_t valueLen, Word valueType, const void* fieldBuf,
                                     int32_t fieldLen, Word fieldType, bool hasParent, bool isFixed,
                                     TCompareOptions options) {
  if (valueBuf == nullptr || fieldBuf == nullptr) return valueBuf == fieldBuf ? 0 : (valueBuf == nullptr ? -1 : 1);
  const void* v = FollowPointer(valueBuf, valueType);
  const void* f = FollowPointer(fieldBuf, fieldType);
  // A nil heap pointer is the empty text or no bytes; any other type read through one
  // (a value and a field of different kinds) has nothing to compare, so nil sorts first.
  if ((v == nullptr || f == nullptr) && !ReadsNilAsEmpty(valueType)) return v == f ? 0 : (v == nullptr ? -1 : 1);
  const bool textTrim = isFixed ? trim_fixed_char_ : trim_var_char_;
  switch (valueType) {
    case dtString:
    case dtExtString:
    case dtGuid: {
      const bool trim = valueType != dtGuid && textTrim;
      if ((fieldType == dtString || fieldType == dtExtString) && !trim &&
          !HasCompareOption(options, coPartialKey) && !HasCompareOption(options, coPartialCompare)) {
        return CompareAnsiZ(static_cast<const char*>(v), static_cast<const char*>(f), options);
      }
      return CompareAnsiText(v, valueLen, f, fieldLen, fieldType, hasParent, trim, options);
    }
    case dtWideString:
    case dtExtWideString:
      return CompareWideText(v, valueLen, f, fieldLen, fieldType, hasParent, textTrim, options);
    case dtInt8:
      return CompareNumbers<int8_t>(v, f);
    case dtInt16:
      return CompareNumbers<int16_t>(v, f);
    case dtInt32:
      return CompareNumbers<int32_t>(v, f);
    case dtInt64:
      return CompareNumbers<int64_t>(v, f);
    case dtUInt8:
      return CompareNumbers<uint8_t>(v, f);
    case dtUInt16:
      return CompareNumbers<uint16_t>(v, f);
    case dtUInt32:
      return CompareNumbers<uint32_t>(v, f);
    case dtUInt64:
      return CompareNumbers<uint64_t>(v, f);
    case dtSingle:
      return CompareWithTolerance(Load<float>(v), Load<float>(f), SingleTolerance);
    case dtFloat:
    case dtCurrency:
      if (fieldType == dtDate || fieldType == dtTime || fieldType == dtDateTime) {
        double d = 0;
        GetDateFromBuf(f, &d, hasParent, dfDateTime);
        return CompareWithTolerance(Load<double>(v), d, DateTimeTolerance);
      }
      return CompareWithTolerance(Load<double>(v), Load<double>(f), DoubleTolerance);
    case dtBCD:
      return CompareNumbers<int64_t>(v, f);
    case dtFMTBCD:
      return BcdCompare(Load<TBcd>(v), Load<TBcd>(f));
    case dtDate:
    case dtTime:
    case dtDateTime: {
      double a = 0, b = 0;
      GetDateFromBuf(v, &a, hasParent, dfDateTime);
      GetDateFromBuf(f, &b, hasParent, dfDateTime);
      return CompareWithTolerance(a, b, DateTimeTolerance);
    }
    case dtSQLTimeStamp:
      return CompareSQLTimeStamp(Load<TSQLTimeStamp>(v), Load<TSQLTimeStamp>(f));
    case dtSQLTimeStampOffset:
      return CompareSQLTimeStampOffset(Load<TSQLTimeStampOffset>(v), Load<TSQLTimeStampOffset>(f));
    case dtBoolean: {
      const bool a = Load<uint8_t>(v) != 0, b = Load<uint8_t>(f) != 0;
      return a == b ? 0 : (a ? 1 : -1);
    }
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
      if (v == nullptr) valueLen = 0;
      if (f == nullptr) fieldLen = 0;
      if (valueType == dtBytes) {
        const auto* pv = static_cast<const uint8_t*>(v);
        const auto* pf = static_cast<const uint8_t*>(f);
        while (valueLen > fieldLen && pv[valueLen - 1] == 0) --valueLen;
        while (fieldLen > valueLen && pf[fieldLen - 1] == 0) --fieldLen;
      }
      return CompareBinValues(v, valueLen, f, fieldLen, options);
    }
    case dtVariant:
      return CompareVariants(VariantOf(v), VariantOf(f), options);
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      TBlob* blob = BlobOf(v);
      if (blob != nullptr && blob->IsUnicode()) {
        const WideString text = blob->AsWideString();
        return CompareWideText(text.c_str(), static_cast<int32_t>(text.size()), f, fieldLen, fieldType, hasParent,
                               false, options);
      }
      const AnsiString text = blob != nullptr ? blob->AsString() : AnsiString();
      return CompareAnsiText(text.c_str(), static_cast<int32_t>(text.size()), f, fieldLen, fieldType, hasParent,
                             false, options);
    }
    default:
      if (IsVectorType(valueType)) return CompareVectors(v, f);
      throw Exception(Format(SInternalError, {"TData.InternalCompareFieldValuer", "ValueType", IntToStr(valueType)}));
  }
}

int TData::CompareFieldValueData(const void* valueBuf, Word valueLen, Word valueType, TFieldDesc* field,
                                 void* recBuf, TCompareOptions options, bool useMapping) {
  void* fieldBuf = nullptr;
  bool native = true;
  ScopeExit freeFieldBuf([&] { FreeValueBuf(fieldBuf, native); });
  Word fieldLen = 0;
  Word dataType = field->DataType();
  bool hasParent = field->HasParent();
  bool fixed = field->Fixed;
  if (field->ParentField() != nullptr) {
    bool isBlank = false;
    GetChildField(field, recBuf, fieldBuf, fieldLen, isBlank, native);
  } else if (useMapping) {
    bool isNull = false;
    fieldBuf = GetMappedFieldBuf(recBuf, field, fieldLen, dataType, hasParent, fixed, isNull, native);
  } else {
    fieldBuf = FieldData(recBuf, *field);
    if (field->HasValueLen()) fieldLen = GetValueLen(recBuf, *field);
  }
  return InternalCompareFieldValue(valueBuf, valueLen, valueType, fieldBuf, fieldLen, dataType, hasParent, fixed,
                                   options);
}

int TData::CompareFieldValue(const void* valueBuf, Word valueLen, bool valueIsNull, Word valueType, void* recBuf,
                             TFieldDesc* field, TCompareOptions options, bool useMapping) {
  const int nulls = CompareNulls(valueIsNull, GetNull(field, recBuf), options);
  if (nulls != NeitherNull) return nulls;
  return CompareFieldValueData(valueBuf, valueLen, valueType, field, recBuf, options, useMapping);
}

int TData::CompareFields(void* recBuf1, void* recBuf2, TFieldDesc* field, TCompareOptions options,
                         bool useMapping) {
  void* value = nullptr;
  bool native = true;
  ScopeExit freeValue([&] { FreeValueBuf(value, native); });
  Word len = 0;
  Word dataType = field->DataType();
  bool isNull = false;
  if (useMapping) {
    bool hasParent = false, fixed = false;
    value = GetMappedFieldBuf(recBuf1, field, len, dataType, hasParent, fixed, isNull, native);
  } else if (field->ParentField() != nullptr) {
    GetChildField(field, recBuf1, value, len, isNull, native);
  } else {
    value = FieldData(recBuf1, *field);
    if (field->HasValueLen()) len = GetValueLen(recBuf1, *field);
    isNull = GetNull(field, recBuf1);
  }
  const int nulls = CompareNulls(isNull, GetNull(field, recBuf2), options);
  if (nulls != NeitherNull) return nulls;
  return CompareFieldValueData(value, len, dataType, field, recBuf2, options, useMapping);
}

TCompareOptions TData::GetSortOptions(const TSortColumn& sortColumn) const {
  switch (sortColumn.SortType) {
    case stCaseInsensitive:
      return CompareOptionBit(coCaseInsensitive);
    case stBinary:
      return CompareOptionBit(coOrdinalCompare);
    default:
      return 0;
  }
}

}  // namespace kestro
