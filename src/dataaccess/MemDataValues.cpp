// MemData, field values: typed copies between record slots and callers' buffers, null
// state, child fields and the life cycle of out-of-record values.
#include "dataaccess/MemDataValues.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>

#include "core/CLRClasses.h"
#include "core/CRFunctions.h"
#include "core/CRMemoryUtils.h"
#include "dataaccess/MemDataObjects.h"
#include "dataaccess/MemDataStore.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/Bytes.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "MemData";

// The shared object whose handle a slot holds (nil for none).
TSharedObject* SlotObject(const void* slot) { return static_cast<TSharedObject*>(Load<void*>(slot)); }

}  // namespace

// --- unit procedures -----------------------------------------------------------------------

double RoundToScale(int scale, double value) noexcept {
  // A scale of 0 or below means no rounding at all, not rounding to whole numbers.
  if (scale <= 0) return value;
  const int cls = std::fpclassify(value);
  if (cls == FP_ZERO || cls == FP_SUBNORMAL || cls == FP_INFINITE || cls == FP_NAN) return value;
  // From 2^50 upwards neighbouring doubles lie at least 0.25 apart, too coarse to hold decimal
  // digits reliably, so such values are returned as they came.
  int exponent = 0;
  std::frexp(value, &exponent);
  // frexp answers e with value = m x 2^e, 0.5 <= |m| < 1: the binary exponent is e - 1.
  if (exponent - 1 >= 50) return value;
  const double m = Power10(static_cast<uint32_t>(scale));
  const double t = value * m;
  // A whole product means there are no digits beyond the scale; returning value itself avoids the
  // small error that dividing by m could bring in.
  if (t == std::trunc(t)) return value;
  // Rounds halves away from zero, since trunc cuts toward zero after the half is added. With scale
  // 2, 0.125 gives t = 12.5, then 13, then 0.13; -0.125 gives -0.13.
  return std::trunc(value >= 0 ? t + 0.5 : t - 0.5) / m;
}

namespace {

// Line breaks of text in units of Ch, CR and LF being the units as they are stored (the
// big-endian UTF-16 forms compare and write the byte-swapped units). ToCRLF writes each LF
// (and each CR LF pair) as CR LF, else each CR LF pair as LF; a lone CR is copied either
// way. A pair written with one unit of room left is cut by the terminating zero.
template <class Ch, Ch CR, Ch LF, bool ToCRLF>
int32_t ConvertLineBreaksT(const Ch* source, int32_t sourceLen, Ch* dest, int32_t destLen) noexcept {
  // i counts source units and o written units. dest must have room for destLen + 1 units, because
  // the terminating zero can land at dest[destLen].
  int32_t i = 0;
  int32_t o = 0;
  if (destLen < 0) destLen = 0;
  while (i < sourceLen && o < destLen) {
    const Ch c = source[i];
    // A zero unit ends the text even when sourceLen promises more.
    if (c == 0) break;
    // The bound on i + 1 keeps the look-ahead inside the source, so a CR in the last position
    // counts as a lone one.
    const bool pair = c == CR && i + 1 < sourceLen && source[i + 1] == LF;
    if (ToCRLF && (pair || c == LF)) {
      dest[o++] = CR;
      // o moves on even when the LF did not fit. Writing "a", LF, "b" as CR LF with destLen 2
      // stores "a" and CR, leaves o at 3, and the clamp after the loop brings it back to 2.
      if (o < destLen) dest[o] = LF;
      ++o;
    } else {
      dest[o++] = pair ? LF : c;
    }
    i += pair ? 2 : 1;
  }
  if (o > destLen) o = destLen;
  dest[o] = 0;
  return o;
}

// CR and LF as big-endian UTF-16 units read in the machine's order.
constexpr WideChar BigEndianUnit(WideChar unit) {
  // On a little-endian machine CR, 0x000D, becomes 0x0D00 and LF, 0x000A, becomes 0x0A00.
  // Comparing with these constants spares swapping every unit of the text.
  return std::endian::native == std::endian::big ? unit
                                                  : static_cast<WideChar>(((unit & 0xFF) << 8) | (unit >> 8));
}
constexpr WideChar kCRBigEndian = BigEndianUnit(13);
constexpr WideChar kLFBigEndian = BigEndianUnit(10);

}  // namespace

int32_t ConvertLFToCRLF(const char* source, int32_t sourceLen, char* dest, int32_t destLen) noexcept {
  return ConvertLineBreaksT<char, 13, 10, true>(source, sourceLen, dest, destLen);
}

int32_t ConvertLFToCRLFW(const WideChar* source, int32_t sourceLen, WideChar* dest, int32_t destLen) noexcept {
  return ConvertLineBreaksT<WideChar, 13, 10, true>(source, sourceLen, dest, destLen);
}

int32_t ConvertLFToCRLFWBE(const WideChar* source, int32_t sourceLen, WideChar* dest, int32_t destLen) noexcept {
  return ConvertLineBreaksT<WideChar, kCRBigEndian, kLFBigEndian, true>(source, sourceLen, dest, destLen);
}

int32_t ConvertCRLFToLF(const char* source, int32_t sourceLen, char* dest, int32_t destLen) noexcept {
  return ConvertLineBreaksT<char, 13, 10, false>(source, sourceLen, dest, destLen);
}

int32_t ConvertCRLFToLFW(const WideChar* source, int32_t sourceLen, WideChar* dest, int32_t destLen) noexcept {
  return ConvertLineBreaksT<WideChar, 13, 10, false>(source, sourceLen, dest, destLen);
}

int32_t ConvertCRLFToLFWBE(const WideChar* source, int32_t sourceLen, WideChar* dest, int32_t destLen) noexcept {
  return ConvertLineBreaksT<WideChar, kCRBigEndian, kLFBigEndian, false>(source, sourceLen, dest, destLen);
}

bool IsCopyCompatible(const TFieldDesc& a, const TFieldDesc& b) {
  // dtBytes values have a fixed length, so their lengths must agree too. For other types the
  // length is not compared: two dtString fields of lengths 10 and 50 still pass.
  return a.DataType() == b.DataType() && (a.DataType() != dtBytes || a.Length == b.Length) && !a.IsBlob();
}

// --- dates ------------------------------------------------------------------------------------

void TData::GetDateFromBuf(const void* source, void* dest, bool, TDateFormat format) {
  const double d = Load<double>(source);
  if (format == dfDateTime) {
    Store(dest, d);
    return;
  }
  // Works in whole milliseconds, rounded to the nearest, so that a double slightly below a full
  // second does not lose a millisecond to the truncating cast.
  const double scaled = d * static_cast<double>(MSecsPerDay);
  const int64_t t = static_cast<int64_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
  // The time of day comes from the magnitude while the day keeps its sign. For 1.5 this gives
  // 12:00 on DateDelta + 1; for -1.25 it gives 06:00 on DateDelta - 1, as the division truncates
  // toward zero.
  const int64_t ms = (t < 0 ? -t : t) % MSecsPerDay;
  const int64_t day = DateDelta + t / MSecsPerDay;
  switch (format) {
    case dfMSecs:
      Store(dest, static_cast<double>(day * MSecsPerDay + ms));
      break;
    case dfTime:
      Store(dest, static_cast<int32_t>(ms));
      break;
    case dfDate:
      Store(dest, static_cast<int32_t>(day));
      break;
    default:
      break;
  }
}

void TData::PutDateToBuf(void* dest, const void* source, bool, TDateFormat format) {
  double d = 0;
  switch (format) {
    case dfMSecs: {
      // Undoes the dfMSecs form of GetDateFromBuf: the quotient is the day and the remainder the
      // milliseconds within it. A fraction of a millisecond is dropped.
      const int64_t m = static_cast<int64_t>(Load<double>(source));
      const int64_t day = m / MSecsPerDay;
      TTimeStamp ts{static_cast<int32_t>(m - day * MSecsPerDay), static_cast<int32_t>(day)};
      d = TimeStampToDateTime(ts);
      break;
    }
    case dfDateTime:
      d = Load<double>(source);
      break;
    case dfTime:
      // A bare time is placed on day DateDelta, the day GetDateFromBuf gives to a slot value whose
      // whole part is 0.
      d = TimeStampToDateTime(TTimeStamp{Load<int32_t>(source), DateDelta});
      break;
    case dfDate:
      d = TimeStampToDateTime(TTimeStamp{0, Load<int32_t>(source)});
      break;
  }
  Store(dest, d);
}

// --- reading ---------------------------------------------------------------------------------

TIndicatorTest TData::IndicatorTestOf(const TFieldDesc& field) const {
  TIndicatorTest test;
  // Child fields and blobs keep the default test because one indicator byte does not settle their
  // null state: a child asks its object, and a blob also depends on its size (see GetBlobNull).
  if (field.HasParent() || field.IsBlob()) return test;
  test.Offset = IndicatorOffset(field);
  return test;
}

bool TData::GetBlobNull(TFieldDesc* field, void* recBuf) {
  if (!field->IsBlob()) return true;
  TSharedObject* obj = nullptr;
  if (field->HasParent()) {
    void* valueBuf = nullptr;
    Word len = 0;
    bool isBlank = true;
    bool native = true;
    GetChildField(field, recBuf, valueBuf, len, isBlank, native);
    // The buffer is released when this branch ends, so the object pointer is read out of it into
    // obj first.
    ScopeExit freeValueBuf([&] { FreeValueBuf(valueBuf, native); });
    if (valueBuf != nullptr) obj = SlotObject(valueBuf);
  } else {
    obj = SlotObject(FieldData(recBuf, *field));
  }
  auto* blob = dynamic_cast<TBlob*>(obj);
  if (blob == nullptr || blob->GetSize() <= 0) return true;
  // Reading has a side effect here: a blob with content clears the null indicator in the record.
  // For a child field this call changes nothing.
  SetNull(field, recBuf, false);
  return false;
}

void TData::GetField(TFieldDesc* field, void* recBuf, void* dest, Word& len, bool needConvert, bool& isBlank) {
  ReadField(*this, field, recBuf, dest, len, needConvert, isBlank);
}

void TData::GetNullOrChildField(TFieldDesc* field, void* recBuf, void* dest, Word& len, bool needConvert,
                                bool& isBlank) {
  const Word dataType = field->DataType();
  // A null value normally leaves dest untouched. Shared objects other than heap values and
  // variants go on, so that the handle in the slot is still handed over for a null field.
  if (isBlank && (!field->IsSharedObject() || IsHeapDataType(dataType) || dataType == dtVariant)) return;
  if (!field->HasParent()) {
    if (field->HasValueLen()) len = GetValueLen(recBuf, *field);
    GetFieldData(field, FieldData(recBuf, *field), len, dest, needConvert);
  } else {
    void* valueBuf = nullptr;
    bool native = true;
    GetChildField(field, recBuf, valueBuf, len, isBlank, native);
    // The guard is set before the copy, so the child's buffer is freed even if GetFieldData
    // throws, and not before the value has been taken from it.
    ScopeExit freeValueBuf([&] { FreeValueBuf(valueBuf, native); });
    if (valueBuf != nullptr) GetFieldData(field, valueBuf, len, dest, needConvert);
  }
  // isBlank is tested again because GetChildField may just have set it. An empty value is not
  // finished either, so it gets no zero padding.
  if (isBlank || len == 0) return;
  FinishFieldValue(field, dest, len);
}

void TData::FinishFieldValue(TFieldDesc* field, void* dest, Word& len) {
  switch (field->GetDataType()) {
    case dtString:
    case dtExtString:
      if (field->Fixed ? trim_fixed_char_ : trim_var_char_)
        // Trimming never makes len longer.
        len = static_cast<Word>(TrimRightBlanks(static_cast<char*>(dest), len));
      break;
    case dtWideString:
    case dtExtWideString:
      if (field->Fixed ? trim_fixed_char_ : trim_var_char_)
        // Trimming never makes len longer.
        len = static_cast<Word>(TrimRightBlanksW(static_cast<WideChar*>(dest), len));
      break;
    case dtBytes: {
      const Word length = field->GetLength();
      // Pads a short value with zeros up to the declared length and leaves len alone: with length
      // 8 and len 5, bytes 5 to 7 are cleared. dest must therefore hold the full field length.
      if (len < length) std::memset(static_cast<uint8_t*>(dest) + len, 0, length - len);
      break;
    }
    default:
      break;
  }
}

void TData::GetTypedFieldData(TFieldDesc* field, const void* source, Word& len, void* dest) {
  auto* out = static_cast<uint8_t*>(dest);
  switch (field->DataType()) {
    case dtString:
    case dtExtString: {
      const char* text = Text8Of(field->DataType(), source);
      if (NeedConvertEOL() && text != nullptr) {
        // At most the field's 16-bit length (destLen).
        len = static_cast<Word>(ConvertLFToCRLF(text, len, static_cast<char*>(dest), field->Length));
      } else {
        CopyText8(text, len, dest);
      }
      break;
    }
    case dtWideString:
    case dtExtWideString: {
      // The Ext form keeps a pointer to the text in the slot, the plain form keeps the text
      // itself.
      const auto* text = field->DataType() == dtExtWideString ? Load<const WideChar*>(source)
                                                              : static_cast<const WideChar*>(source);
      if (text == nullptr) len = 0;
      if (NeedConvertEOL() && text != nullptr) {
        // At most the field's 16-bit length (destLen).
        len = static_cast<Word>(ConvertLFToCRLFW(text, len, static_cast<WideChar*>(dest), field->Length));
      } else {
        // len counts UTF-16 units, hence the doubling. For a null pointer len is already 0, so
        // nothing is copied but dest still becomes an empty, terminated string.
        if (len > 0) std::memcpy(out, text, 2 * static_cast<size_t>(len));
        Store<WideChar>(out + 2 * static_cast<size_t>(len), 0);
      }
      break;
    }
    case dtUInt32:
      // Callers receive the value widened to 64 bits, so dest needs eight bytes. dtSingle is
      // likewise widened to a double.
      Store<uint64_t>(out, Load<uint32_t>(source));
      break;
    case dtSingle:
      Store<double>(out, Load<float>(source));
      break;
    case dtFMTBCD:
      std::memcpy(out, source, TBcd::Size);
      break;
    case dtDate:
      GetDateFromBuf(source, dest, field->HasParent(), dfDate);
      break;
    case dtTime:
      GetDateFromBuf(source, dest, field->HasParent(), dfTime);
      break;
    case dtDateTime:
      GetDateFromBuf(source, dest, field->HasParent(), dfMSecs);
      break;
    case dtVarBytes:
    case dtExtVarBytes: {
      const void* bytes = field->DataType() == dtExtVarBytes ? Load<const void*>(source) : source;
      if (bytes == nullptr) len = 0;
      // Binary values go out as a Word length followed by the data, so 3 bytes take up 5 in dest.
      // PutFieldData expects the same layout in its source.
      Store<Word>(out, len);
      if (len > 0) std::memcpy(out + sizeof(Word), bytes, len);
      break;
    }
    case dtBytes:
      if (len > 0) std::memcpy(out, source, len);
      break;
    case dtGuid:
      if (len > 0) std::memcpy(out, source, len);
      out[len] = 0;
      break;
    case dtVariant: {
      auto* obj = dynamic_cast<TVariantObject*>(SlotObject(source));
      // Assigns to a Variant that must already be constructed in dest; without an object in the
      // slot dest keeps its old value.
      if (obj != nullptr) *static_cast<Variant*>(dest) = obj->Value;
      break;
    }
    default:
      CopyPlainValue(*field, source, dest);
      break;
  }
}

void* TData::GetPlainDataBuf(TFieldDesc*, void* valueBuf, Word&, Word&, bool&, bool&, bool&) { return valueBuf; }

void* TData::GetFieldValueBuf(void* recBuf, TFieldDesc* field, Word& len, bool& isNull, bool& nativeBuffer) {
  len = 0;
  // A native buffer is not the caller's to free. GetChildField may turn the flag to false, and
  // then the returned pointer has to go to FreeValueBuf.
  nativeBuffer = true;
  if (field->HasParent()) {
    void* valueBuf = nullptr;
    GetChildField(field, recBuf, valueBuf, len, isNull, nativeBuffer);
    return valueBuf;
  }
  isNull = GetNull(field, recBuf);
  // A null field gives no buffer, except that blobs, variants and other non-heap objects still
  // return their slot, with isNull set, so their handle can be reached.
  if (isNull && (!field->IsSharedObject() || IsHeapDataType(field->DataType()))) return nullptr;
  if (field->HasValueLen()) len = GetValueLen(recBuf, *field);
  return FieldData(recBuf, *field);
}

void* TData::GetValuePointers(void* recBuf, const TFieldDesc& field, void*& lenWord) {
  // The length word lies at the field's own offset; the place of the data is left to FieldData.
  lenWord = field.HasValueLen() ? static_cast<uint8_t*>(recBuf) + field.Offset : nullptr;
  return FieldData(recBuf, field);
}

void* TData::GetMappedFieldBuf(void* recBuf, TFieldDesc* field, Word& len, Word& dataType, bool& hasParent,
                               bool& fixed, bool& isNull, bool& nativeBuffer) {
  dataType = field->DataType();
  hasParent = field->HasParent();
  fixed = field->Fixed;
  void* valueBuf = GetFieldValueBuf(recBuf, field, len, isNull, nativeBuffer);
  // Child values and missing buffers bypass GetPlainDataBuf. It gets the type, length and flags by
  // reference, already filled from the field, so it can replace them together with the buffer.
  if (hasParent || valueBuf == nullptr) return valueBuf;
  return GetPlainDataBuf(field, valueBuf, len, dataType, hasParent, fixed, nativeBuffer);
}

// --- writing ---------------------------------------------------------------------------------

void TData::PutField(TFieldDesc* field, void* recBuf, const void* source, Word len, bool needConvert,
                     bool noRound) {
  // A null source is the request to store null, whatever len says.
  if (source == nullptr) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  if (field->HasParent()) {
    PutChildField(field, recBuf, source, len);
    return;
  }
  void* lenWord = field->HasValueLen() ? static_cast<uint8_t*>(recBuf) + field->Offset : nullptr;
  PutFieldData(field, FieldData(recBuf, *field), lenWord, source, len, needConvert, noRound);
  // The indicator is cleared after the copy, so if PutFieldData throws, the record keeps its
  // former null state.
  SetNull(field, recBuf, false);
  SetChanged(field, recBuf, true);
}

void TData::PutFieldData(TFieldDesc* field, void* dest, void* lenWord, const void* source, Word len, bool,
                         bool noRound) {
  auto* out = static_cast<uint8_t*>(dest);
  Word n = 0;
  switch (field->DataType()) {
    case dtString:
    case dtExtString:
      n = std::min(len, field->Length);
      if (field->DataType() == dtExtString) {
        // The slot gives up its old buffer before the new text is copied, so source must not lie
        // in that buffer. The slot must also hold a valid or null pointer beforehand, which
        // CreateComplexField provides.
        StringHeap().DisposeBuf(Load<void*>(out));
        Store<void*>(out, source != nullptr ? StringHeap().AllocStr(static_cast<const char*>(source), n) : nullptr);
      } else {
        if (n > 0) std::memcpy(out, source, n);
        out[n] = 0;
      }
      break;
    case dtWideString:
    case dtExtWideString:
      n = std::min(len, field->Length);
      if (field->DataType() == dtExtWideString) {
        StringHeap().DisposeBuf(Load<void*>(out));
        Store<void*>(out, source != nullptr
                              ? StringHeap().AllocWideStr(static_cast<const WideChar*>(source), n)
                              : nullptr);
      } else {
        if (n > 0) std::memcpy(out, source, 2 * static_cast<size_t>(n));
        Store<WideChar>(out + 2 * static_cast<size_t>(n), 0);
      }
      break;
    case dtBytes:
      n = std::min(len, field->Length);
      if (n > 0) std::memcpy(out, source, n);
      break;
    case dtVarBytes:
    case dtExtVarBytes: {
      const auto* in = static_cast<const uint8_t*>(source);
      // The length comes from the Word in front of the data; the len argument is not used for
      // these types. Too long a value is cut to the field length.
      if (in != nullptr) n = std::min(Load<Word>(in), field->Length);
      if (field->DataType() == dtExtVarBytes) {
        StringHeap().DisposeBuf(Load<void*>(out));
        // An empty value is stored as a null pointer with length 0, not as an empty buffer.
        void* buf = n > 0 ? StringHeap().NewBuf(n) : nullptr;
        if (buf != nullptr) std::memcpy(buf, in + sizeof(Word), n);
        Store<void*>(out, buf);
      } else if (n > 0) {
        std::memcpy(out, in + sizeof(Word), n);
      }
      break;
    }
    case dtGuid:
      n = std::min(len, field->Length);
      if (n > 0) std::memcpy(out, source, n);
      out[n] = 0;
      break;
    case dtUInt32:
      std::memcpy(out, source, sizeof(uint32_t));
      break;
    case dtSingle:
      // Takes a double, matching what GetTypedFieldData hands out, and narrows it to the nearest
      // float.
      Store<float>(out, static_cast<float>(Load<double>(source)));
      break;
    case dtFloat: {
      const double v = Load<double>(source);
      Store<double>(out, noRound ? v : RoundToScale(field->Scale, v));
      break;
    }
    case dtDate:
      PutDateToBuf(dest, source, field->HasParent(), dfDate);
      break;
    case dtTime:
      PutDateToBuf(dest, source, field->HasParent(), dfTime);
      break;
    case dtDateTime:
      PutDateToBuf(dest, source, field->HasParent(), dfMSecs);
      break;
    case dtVariant: {
      auto* obj = dynamic_cast<TVariantObject*>(SlotObject(out));
      // Replaces the value inside the object, so the handle in the slot stays the same.
      if (obj != nullptr) obj->Value = *static_cast<const Variant*>(source);
      break;
    }
    default:
      if (field->Size > 0) std::memcpy(out, source, static_cast<size_t>(field->Size));
      break;
  }
  // Records the length after cutting: 14 chars put into a field of length 10 store 10.
  if (lenWord != nullptr) Store<Word>(lenWord, n);
}

void TData::SetNull(TFieldDesc* field, void* recBuf, bool value) {
  if (field->HasParent()) {
    // A child field has no indicator byte of its own; null is written as a null attribute of its
    // object, and clearing null writes nothing.
    if (value) PutChildField(field, recBuf, nullptr, 0);
    return;
  }
  static_cast<uint8_t*>(recBuf)[IndicatorOffset(*field)] = value ? 1 : 0;
  if (value && field->IsBlob()) {
    auto* blob = dynamic_cast<TBlob*>(SlotObject(FieldData(recBuf, *field)));
    // The content must go as well, because GetBlobNull treats a blob with data as not null and
    // would reset the indicator.
    if (blob != nullptr) blob->Clear();
  }
}

// --- child fields ------------------------------------------------------------------------------

void TData::FreeValueBuf(void* valueBuf, bool nativeBuffer) {
  if (!nativeBuffer && valueBuf != nullptr) Marshal::FreeHGlobal(valueBuf);
}

void TData::GetChildField(TFieldDesc* field, void* recBuf, void*& valueBuf, Word& len, bool& isBlank,
                          bool& nativeBuffer) {
  TFieldDesc* root = nullptr;
  AnsiString path;
  GetChildFieldInfo(field, root, path);
  auto* obj = dynamic_cast<TDBObject*>(SlotObject(FieldData(recBuf, *root)));
  // Without an object the child reads as null. nativeBuffer is true so that FreeValueBuf has
  // nothing to free.
  if (obj == nullptr) {
    valueBuf = nullptr;
    len = 0;
    isBlank = true;
    nativeBuffer = true;
    return;
  }
  obj->GetAttributeValue(path, valueBuf, len, isBlank, nativeBuffer);
}

void TData::PutChildField(TFieldDesc* field, void* recBuf, const void* valueBuf, Word len) {
  TFieldDesc* root = nullptr;
  AnsiString path;
  GetChildFieldInfo(field, root, path);
  auto* obj = dynamic_cast<TDBObject*>(SlotObject(FieldData(recBuf, *root)));
  if (obj != nullptr) obj->SetAttributeValue(path, valueBuf, len);
}

bool TData::GetChildFieldIsNull(TFieldDesc* field, void* recBuf) {
  TFieldDesc* root = nullptr;
  AnsiString path;
  GetChildFieldInfo(field, root, path);
  auto* obj = dynamic_cast<TDBObject*>(SlotObject(FieldData(recBuf, *root)));
  return obj == nullptr ? true : obj->GetAttrIsNull(path);
}

// --- out-of-record values ------------------------------------------------------------------------

void TData::InitRecord(void* recBuf) {
  // Must come before the loop: SetNull follows the handle in a blob slot, and uninitialised memory
  // there would be taken for an object.
  if (has_complex_fields_) std::memset(recBuf, 0, static_cast<size_t>(record_size_));
  const int count = Fields().Count();
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = Fields().Items(i);
    if (f == nullptr || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
    SetNull(f, recBuf, true);
  }
}

void TData::CreateComplexField(void* recBuf, TFieldDesc* field) {
  // The slot is overwritten without releasing what it held, so it must not own a live value at
  // this point.
  uint8_t* slot = FieldData(recBuf, *field);
  switch (field->DataType()) {
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
      Store<void*>(slot, nullptr);
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = new TCompressedBlob(field->DataType() == dtWideMemo);
      blob->SetCached();
      {
        // Until SetBlob has succeeded the record does not hold the blob, so a throw must release
        // it here.
        ScopeFail onFailure([&] { blob->Release(); });
        SetBlob(field, recBuf, blob);
      }
      break;
    }
    case dtVariant:
      // The slot takes over the new object's reference, which FreeComplexField later releases.
      Store<void*>(slot, (new TVariantObject())->GetHandle());
      break;
    default:
      break;
  }
}

namespace {

// The fields whose out-of-record values a record-wide step visits.
template <class F>
void ForComplexFields(TFieldDescs& fields, bool withBlobs, F&& step) {
  const int count = fields.Count();
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = fields.Items(i);
    // Child values live inside their root field's object and are handled through it; calculated
    // fields are left out as well.
    if (f == nullptr || !f->IsSharedObject() || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
    if (f->IsBlob() && !withBlobs) continue;
    step(f);
  }
}

}  // namespace

void TData::CreateComplexFields(void* recBuf, bool withBlobs) {
  // Clones neither create, add references to nor free these values. The same test stands in all
  // three methods, so the counts stay balanced.
  if (!has_complex_fields_ || IsClone()) return;
  ForComplexFields(Fields(), withBlobs, [&](TFieldDesc* f) { CreateComplexField(recBuf, f); });
}

void TData::AddRefComplexFields(void* recBuf, bool createMissing) {
  if (!has_complex_fields_ || IsClone()) return;
  ForComplexFields(Fields(), true, [&](TFieldDesc* f) {
    uint8_t* slot = FieldData(recBuf, *f);
    if (IsHeapDataType(f->DataType())) {
      StringHeap().AddRef(Load<void*>(slot));
    } else if (TSharedObject* obj = SlotObject(slot); obj != nullptr) {
      // Takes one more reference for another copy of the record's bytes; each such copy then needs
      // its own FreeComplexFields call.
      obj->AddRef();
    } else if (createMissing) {
      CreateComplexField(recBuf, f);
    }
  });
}

void TData::FreeComplexField(void* recBuf, TFieldDesc* field) {
  uint8_t* slot = FieldData(recBuf, *field);
  switch (field->DataType()) {
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes: {
      // Asking the heap first means the count in front of a buffer is read only while the heap
      // holds something.
      if (StringHeap().Empty()) return;
      void* buf = Load<void*>(slot);
      if (buf == nullptr) return;
      // The count (100 + references) sits in the two bytes before the data.
      const Word count = Load<Word>(static_cast<uint8_t*>(buf) - 2);
      // The count was read beforehand because the buffer may be gone after this call. A count of
      // 101 was the last reference and the slot is cleared; at 102 another holder remains and the
      // slot keeps the pointer.
      StringHeap().DisposeBuf(buf);
      if (count == TStringHeap::FreeMark + 1) Store<void*>(slot, nullptr);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtVariant: {
      TSharedObject* obj = SlotObject(slot);
      if (obj == nullptr) return;
      // Read before Release, which may destroy the object. As with heap buffers, the slot is
      // cleared just when the last reference goes.
      const bool last = obj->RefCount() == 1;
      obj->Release();
      if (last) Store<void*>(slot, nullptr);
      break;
    }
    default:
      break;
  }
}

void TData::FreeComplexFields(void* recBuf, bool withBlobs) {
  if (!has_complex_fields_ || IsClone()) return;
  ForComplexFields(Fields(), withBlobs, [&](TFieldDesc* f) { FreeComplexField(recBuf, f); });
}

void TData::CopyComplexField(const void* source, void* dest, TFieldDesc* field) {
  const uint8_t* from = FieldData(source, *field);
  uint8_t* to = FieldData(dest, *field);
  const Word dataType = field->DataType();
  if (IsHeapDataType(dataType)) {
    const void* buf = Load<const void*>(from);
    // The destination's old pointer is overwritten, not disposed, here and below, so dest must not
    // own a heap buffer when this is called.
    if (buf == nullptr) {
      SetValueLen(dest, *field, 0);
      Store<void*>(to, nullptr);
      return;
    }
    const Word c = GetValueLen(source, *field);
    int32_t bytes = c;
    // Room for the terminator is added for text only: a length of 5 takes 6 bytes as dtExtString,
    // 12 as dtExtWideString and 5 as dtExtVarBytes.
    if (dataType == dtExtString) bytes = c + 1;
    if (dataType == dtExtWideString) bytes = 2 * (c + 1);
    // Makes a separate buffer instead of adding a reference, so the two records can later change
    // or free their values independently.
    void* copy = StringHeap().NewBuf(bytes);
    if (copy != nullptr) std::memcpy(copy, buf, static_cast<size_t>(bytes));
    Store<void*>(to, copy);
    SetValueLen(dest, *field, c);
  } else if (dataType == dtVariant) {
    auto* a = dynamic_cast<TVariantObject*>(SlotObject(from));
    auto* b = dynamic_cast<TVariantObject*>(SlotObject(to));
    // Both variant objects must exist already, so CreateComplexFields has to run on the
    // destination first. Blob fields match neither branch and are not copied.
    KESTRO_ASSERT(a != nullptr && b != nullptr, UnitName);
    b->Value = a->Value;
  }
}

void TData::CopyComplexFields(const void* source, void* dest, bool withBlobs) {
  if (!has_complex_fields_) return;
  ForComplexFields(Fields(), withBlobs, [&](TFieldDesc* f) { CopyComplexField(source, dest, f); });
}

namespace {

// Runs step for the blob of every blob field of recBuf.
template <class F>
void ForBlobs(TData& data, void* recBuf, F&& step) {
  const int count = data.Fields().Count();
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = data.Fields().Items(i);
    if (f == nullptr || !f->IsBlob() || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
    void* handle = nullptr;
    Word len = 0;
    bool isBlank = false;
    // Fetches the blob's handle, not its data. No reference is taken, so step works on the
    // record's own blob.
    data.GetField(f, recBuf, &handle, len, false, isBlank);
    auto* blob = dynamic_cast<TBlob*>(static_cast<TSharedObject*>(handle));
    if (blob != nullptr) step(blob);
  }
}

}  // namespace

void TData::PostRecord(void* recBuf) {
  void* old = nullptr;
  AllocRecBuf(old);
  struct Cleanup {
    TData* data;
    void* buf;
    // Runs on every exit, a throw included: mapping is switched off before the buffer is freed.
    ~Cleanup() {
      data->use_mapping_ = false;
      data->FreeRecBuf(buf);
    }
  } cleanup{this, old};
  std::memset(old, 0, static_cast<size_t>(record_size_));
  // The stored record is fetched before UpdateRecord replaces it, since its blobs and heap values
  // are needed afterwards.
  GetRecord(old);
  use_mapping_ = true;
  UpdateRecord(recBuf);
  // Blobs are committed once the update has gone through; if UpdateRecord throws, this step and
  // the release below are skipped.
  if (has_blob_fields_) ForBlobs(*this, old, [](TBlob* blob) { blob->Commit(); });
  // Gives up the strings, binary values and variants of the replaced record. Blobs are excluded,
  // so their references stay.
  FreeComplexFields(old, false);
}

void TData::CancelRecord(void* recBuf) {
  // Undoes the blob edits first, then releases the edit buffer's heap values and variants. The
  // blobs themselves are kept.
  if (has_blob_fields_) ForBlobs(*this, recBuf, [](TBlob* blob) { blob->Cancel(); });
  FreeComplexFields(recBuf, false);
}

void TData::ReplaceComplexFields(void* recBuf) {
  void* temp = nullptr;
  AllocRecBuf(temp);
  struct Cleanup {
    const TData* data;
    void* buf;
    ~Cleanup() { data->FreeRecBuf(buf); }
  } cleanup{this, temp};
  std::memset(temp, 0, static_cast<size_t>(record_size_));
  CheckFetched(recBuf, nullptr);
  GetRecord(temp);
  // Gives temp empty heap slots and new variant objects in place of those read from the stored
  // record. Without this the variant copy below would write into the stored record's own objects.
  CreateComplexFields(temp, false);
  CopyComplexFields(recBuf, temp, false);
  // Stores the record with its own copies of the values in recBuf; blob handles remain those that
  // GetRecord read.
  PutRecord(temp);
}

}  // namespace kestro
