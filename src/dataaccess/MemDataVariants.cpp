// MemData, field values as variants: reading a stored value as a variant and writing a
// variant into a field.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/CLRClasses.h"
#include "core/CRFunctions.h"
#include "core/CRMemoryUtils.h"
#include "core/CRTimeStamp.h"
#include "dataaccess/MemDataStore.h"
#include "dataaccess/MemDataValues.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/Bcd.h"
#include "platform/Bytes.h"
#include "platform/CustomVariant.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// Converts stored field values to variants and variants to stored values, with one switch over the
// data type in each direction. A read finds the value's buffer, clears the target variant and
// hands both to GetDataAsVariant, which picks a family function. A write goes through
// PutFieldAsVariant to PutDataAsVariant, which converts by the variant's own kind, and marks the
// field not null and changed once the value is in place. The heap types keep a pointer in the
// slot, blobs and variant fields a pointer to an object, and the other types the value itself, so
// the data type given must match what the buffer holds.
constexpr const char* UnitName = "MemData";
constexpr const char* CannotConvert = "Cannot convert type";
constexpr TVarType varByteArray = varArray | varByte;

// Only reads the pointer out of the slot. The class is not checked here, so callers use
// dynamic_cast on the answer, which also turns an empty slot into nullptr.
TSharedObject* SlotObject(const void* slot) { return static_cast<TSharedObject*>(Load<void*>(slot)); }

// The decimal variant type: payload a heap TBcd.
class TMemFMTBcdVariantType : public TCustomVariantType {
  KESTRO_CLASS(TMemFMTBcdVariantType, TCustomVariantType)
 public:
  AnsiString TypeName() const override { return "FMTBcd"; }
  // Unchecked cast: the variant must already be known to be of this type, as PutNumber makes sure
  // with VarIsFMTBcd.
  static TBcd* Payload(const Variant& v) { return static_cast<TBcd*>(v.CustomPayload()); }
  void Clear(Variant& v) const override { delete Payload(v); }
  // Each variant owns its own TBcd. The copy allocates a new one, because sharing the pointer
  // would make Clear delete it twice.
  void Copy(Variant& dest, const Variant& src) const override { dest.SetCustom(VarType(), new TBcd(*Payload(src))); }
  int Compare(const Variant& left, const Variant& right) const override {
    return BcdCompare(*Payload(left), *Payload(right));
  }
  void Cast(Variant& dest, const Variant& src) const override { dest.SetCustom(VarType(), new TBcd(VarToBcd(src))); }
  // Text is made from the decimal itself and keeps its digits. Every other target goes by way of a
  // double, so digits past about 15 to 17 significant ones are lost, even for a target that could
  // hold them.
  void CastTo(Variant& dest, const Variant& src, TVarType varType) const override {
    const TBcd& bcd = *Payload(src);
    if (varType == VarType()) {
      Copy(dest, src);
    } else if (varType == varString || varType == varOleStr) {
      dest = VarAsType(Variant(BcdToStr(bcd)), varType);
    } else {
      dest = VarAsType(Variant(BcdToDouble(bcd)), varType);
    }
  }
};

const TMemFMTBcdVariantType& FMTBcdType() {
  // Built at the first call and then shared, so VarFMTBcd, VarFMTBcdCreate and VarIsFMTBcd compare
  // against the type number of one instance, also when called while other units are still
  // initialising.
  static const TMemFMTBcdVariantType type;
  return type;
}

// Text of the trailing-blank rule.
AnsiString TextOf(const char* p, Word len, bool trim) {
  // A heap string slot can hold a null pointer; it reads as empty text, whatever length stands
  // beside it.
  if (p == nullptr) return AnsiString();
  return trim ? TrimRightBlanksToString(p, len) : AnsiString(p, len);
}
WideString WideTextOf(const WideChar* p, Word len, bool trim) {
  if (p == nullptr) return WideString();
  return trim ? TrimRightBlanksToWideString(p, len) : WideString(p, len);
}

Variant ByteArray(const void* bytes, int64_t n) {
  // The bounds are inclusive: 5 bytes give 0 to 4, and no bytes give 0 to -1, an empty array that
  // needs no lock or copy.
  Variant a = VarArrayCreate({0, static_cast<int32_t>(n - 1)}, varByte);
  if (n > 0) {
    std::memcpy(VarArrayLock(a), bytes, static_cast<size_t>(n));
    VarArrayUnlock(a);
  }
  return a;
}

// Shows a blob's rollback copy while a read runs, when asked and there is one.
struct TRollbackRead {
  TBlob* blob;
  bool swapped = false;
  TRollbackRead(TBlob* b, bool useRollback) : blob(b) {
    // Switches the view only when it is not already on, and notes that in swapped. A rollback view
    // set earlier by someone else therefore stays on after this read.
    if (useRollback && !blob->GetUseRollback() && blob->CanRollback()) {
      blob->SetUseRollback(true);
      swapped = true;
    }
  }
  ~TRollbackRead() {
    if (swapped) {
      try {
        blob->SetUseRollback(false);
      } catch (...) {
        // A destructor may not throw; the rollback view is a flag and cannot stay half set.
      }
    }
  }
};

bool IsNumericKind(TVarType t) {
  // Booleans, dates, null and text are left out. The writers give some of these a branch of their
  // own and refuse the rest with EConvertError.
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
    case varUInt64:
      return true;
    default:
      return false;
  }
}

// Currency counts as a float here because it can carry a fraction, so VariantToFloat rounds it to
// the field's scale like the others.
bool IsFloatKind(TVarType t) { return t == varSingle || t == varDouble || t == varCurrency; }

[[noreturn]] void RaiseCannotConvert() { throw EConvertError(CannotConvert); }

// The bytes of a byte-array variant (the run time's assertion otherwise).
int64_t ByteArrayBytes(const Variant& value, const uint8_t*& data) {
  TVarArray* desc = value.ArrayDesc();
  // Only a one-dimensional array of bytes is accepted. Text or an array of another element type is
  // refused rather than converted.
  if (value.VType() != varByteArray || desc == nullptr || desc->Bounds.size() != 1)
    RaiseAssertion(UnitName, __LINE__, "Invalid VType");
  const TVarArrayBound& b = desc->Bounds[0];
  // The element count less the lower bound, never more than the array holds.
  int64_t n = static_cast<int64_t>(b.ElementCount) - b.LowBound;
  n = std::clamp<int64_t>(n, 0, b.ElementCount);
  // Points into the variant's own array; nothing is copied. The caller must finish with it before
  // the variant changes or goes away.
  data = static_cast<const uint8_t*>(desc->Data);
  return n;
}

}  // namespace

TVarType VarFMTBcd() { return FMTBcdType().VarType(); }

Variant VarFMTBcdCreate(const TBcd& value) {
  Variant v;
  v.SetCustom(VarFMTBcd(), new TBcd(value));
  return v;
}

bool VarIsFMTBcd(const Variant& v) { return v.VType() == VarFMTBcd(); }

// --- reading ------------------------------------------------------------------------------

void TData::GetFieldAsVariant(TFieldDesc* field, void* recBuf, Variant& value, bool useRollback) {
  // Null is settled before the slot is looked at, so the code below deals with present values
  // only.
  if (GetNull(field, recBuf)) {
    value = Variant::Null();
    return;
  }
  // Needed because some paths below assign nothing: a child field without a buffer, or a dtVariant
  // slot without its object. The caller then gets an empty variant instead of its previous
  // content.
  value.Clear();
  if (!field->HasParent()) {
    // Types without a length word pass 0, as their size follows from the data type.
    const Word len = field->HasValueLen() ? GetValueLen(recBuf, *field) : 0;
    GetDataAsVariant(FieldData(recBuf, *field), len, field->DataType(), field->SubDataType(), false, field->Fixed,
                     value, useRollback);
    return;
  }
  void* valueBuf = nullptr;
  Word len = 0;
  bool isBlank = true;
  bool native = true;
  GetChildField(field, recBuf, valueBuf, len, isBlank, native);
  // A buffer that is not native belongs to this call and must be freed, also when the conversion
  // throws; a native one is left alone.
  struct Guard {
    void* buf;
    bool native;
    ~Guard() {
      if (!native && buf != nullptr) Marshal::FreeHGlobal(buf);
    }
  } guard{valueBuf, native};
  if (valueBuf != nullptr)
    GetDataAsVariant(valueBuf, len, field->DataType(), field->SubDataType(), true, field->Fixed, value, useRollback);
}

namespace {

// ---- reading, one family per function (GetDataAsVariant) ----

void TextAsVariant(const void* valueBuf, Word len, Word dataType, bool trim, Variant& value) {
  switch (dataType) {
    // The plain types have their characters in the buffer itself. The Ext types have a pointer
    // there, which must be loaded first, or the pointer's bytes would be shown as text.
    case dtString:
      value = TextOf(static_cast<const char*>(valueBuf), len, trim);
      break;
    case dtExtString:
      value = TextOf(Load<const char*>(valueBuf), len, trim);
      break;
    case dtWideString:
      value = WideTextOf(static_cast<const WideChar*>(valueBuf), len, trim);
      break;
    case dtExtWideString:
      value = WideTextOf(Load<const WideChar*>(valueBuf), len, trim);
      break;
    default: {  // dtGuid
      // GUID text is taken as stored; the trailing-blank setting is not applied to it.
      AnsiString text(static_cast<const char*>(valueBuf), len);
      if (text.empty()) text = "{00000000-0000-0000-0000-000000000000}";
      value = std::move(text);
      break;
    }
  }
}

void IntegerAsVariant(const void* valueBuf, Word dataType, Variant& value) {
  switch (dataType) {
    case dtInt8: value = Load<int8_t>(valueBuf); break;
    case dtUInt8: value = Load<uint8_t>(valueBuf); break;
    case dtInt16: value = Load<int16_t>(valueBuf); break;
    case dtUInt16: value = Load<uint16_t>(valueBuf); break;
    case dtInt32: value = Load<int32_t>(valueBuf); break;
    case dtUInt32: value = Load<uint32_t>(valueBuf); break;
    // int64_t is long on some platforms and long long on others. The cast gives the assignment one
    // type on all of them.
    case dtInt64: value = static_cast<long long>(Load<int64_t>(valueBuf)); break;
    case dtUInt64: value = static_cast<unsigned long long>(Load<uint64_t>(valueBuf)); break;
    // Any nonzero 16-bit value reads as true, though PutInteger writes only 1 or 0.
    default: value = Load<uint16_t>(valueBuf) != 0; break;  // dtBoolean
  }
}

void NumberAsVariant(const void* valueBuf, Word dataType, Variant& value) {
  switch (dataType) {
    // Widening is exact but shows the float's own error: a stored 0.1 comes out as about
    // 0.10000000149.
    case dtSingle: value = static_cast<double>(Load<float>(valueBuf)); break;
    case dtFloat:
    case dtCurrency: value = Load<double>(valueBuf); break;
    case dtExtended: value = static_cast<double>(ExtendedFromBytes(static_cast<const uint8_t*>(valueBuf))); break;
    // The 64-bit integer is handed over as the raw currency value, with no step through a double
    // that could lose digits.
    case dtBCD: value = Variant::FromCurrency(Load<int64_t>(valueBuf)); break;
    default: value = VarFMTBcdCreate(TBcd::FromBuffer(valueBuf)); break;  // dtFMTBCD
  }
}

void MomentAsVariant(const void* valueBuf, Word dataType, bool hasParent, Variant& value) {
  switch (dataType) {
    case dtDateTime: {
      double msecs = 0;
      TData::GetDateFromBuf(valueBuf, &msecs, hasParent, dfMSecs);
      // The cast cuts any fraction of a millisecond toward zero, so 1234.9 becomes 1234, before
      // the value is turned back into a day-based date.
      msecs = static_cast<double>(static_cast<int64_t>(msecs));
      double dt = 0;
      TData::PutDateToBuf(&dt, &msecs, hasParent, dfMSecs);
      value = Variant::FromDate(dt);
      break;
    }
    case dtDate: {
      int32_t day = 0;
      TData::GetDateFromBuf(valueBuf, &day, hasParent, dfDate);
      // Moves the day count to the variant's origin, 1899-12-30: stored day 693595 gives 1.0,
      // which is 1899-12-31.
      value = Variant::FromDate(static_cast<double>(day - DateDelta));
      break;
    }
    case dtTime: {
      int32_t ms = 0;
      TData::GetDateFromBuf(valueBuf, &ms, hasParent, dfTime);
      // Gives the fraction of a day: 43200000 ms / 86400000 = 0.5, noon. The cast to double comes
      // first, as an integer division would answer 0 for every time of day.
      value = Variant::FromDate(static_cast<double>(ms) / MSecsPerDay);
      break;
    }
    default:  // dtSQLTimeStamp, dtSQLTimeStampOffset
      // The zone fields of an offset time stamp are not carried.
      VarSQLTimeStampCreate(value, Load<TSQLTimeStamp>(valueBuf));
      break;
  }
}

void BlobAsVariant(const void* valueBuf, Word dataType, bool useRollback, Variant& value) {
  // Both an empty slot and an object that is not a TBlob give nullptr here, and both read as null.
  auto* blob = dynamic_cast<TBlob*>(SlotObject(valueBuf));
  if (blob == nullptr) {
    value = Variant::Null();
    return;
  }
  // Must stand before the null test, because whether the blob is null, its size and its content
  // all have to come from the same copy.
  TRollbackRead scope(blob, useRollback);
  if (blob->IsNull()) {
    value = Variant::Null();
  } else if (dataType == dtMemo) {
    value = blob->AsString();
  } else if (dataType == dtWideMemo) {
    value = blob->AsWideString();
  } else {
    // A blob that is not null but has no bytes becomes an empty array, which keeps it distinct
    // from a null one.
    const int64_t n = blob->GetSize();
    Variant a = VarArrayCreate({0, static_cast<int32_t>(n - 1)}, varByte);
    if (n > 0) {
      void* data = VarArrayLock(a);
      // Read may throw while the array is locked; the scope exit unlocks it on that path too,
      // before the array is destroyed.
      ScopeExit atExit([&] { VarArrayUnlock(a); });
      blob->Read(0, n, data);
    }
    value = std::move(a);
  }
}

void BytesAsVariant(const void* valueBuf, Word len, Word dataType, Variant& value) {
  // dtBytes and dtVarBytes hold their bytes in the buffer. dtExtVarBytes holds a pointer to them.
  if (dataType != dtExtVarBytes) {
    value = ByteArray(valueBuf, len);
    return;
  }
  const void* bytes = Load<const void*>(valueBuf);
  // With no heap buffer the length is ignored and an empty array results, which is how PutBytes
  // stores a value of no bytes.
  value = ByteArray(bytes, bytes != nullptr ? len : 0);
}

}  // namespace

void TData::GetDataAsVariant(const void* valueBuf, Word len, Word dataType, Word, bool hasParent, bool fixed,
                             Variant& value, bool useRollback) {
  switch (dataType) {
    case dtString: case dtExtString: case dtWideString: case dtExtWideString: case dtGuid:
      // Fixed-length and variable-length text each have their own trimming setting, so the same
      // blanks may be kept for one field and dropped for another.
      TextAsVariant(valueBuf, len, dataType, fixed ? trim_fixed_char_ : trim_var_char_, value);
      break;
    case dtInt8: case dtUInt8: case dtInt16: case dtUInt16: case dtInt32: case dtUInt32:
    case dtInt64: case dtUInt64: case dtBoolean:
      IntegerAsVariant(valueBuf, dataType, value);
      break;
    case dtSingle: case dtFloat: case dtCurrency: case dtExtended: case dtBCD: case dtFMTBCD:
      NumberAsVariant(valueBuf, dataType, value);
      break;
    case dtDateTime: case dtDate: case dtTime: case dtSQLTimeStamp: case dtSQLTimeStampOffset:
      MomentAsVariant(valueBuf, dataType, hasParent, value);
      break;
    case dtMemo: case dtWideMemo: case dtBlob:
      BlobAsVariant(valueBuf, dataType, useRollback, value);
      break;
    case dtVariant: {
      auto* obj = dynamic_cast<TVariantObject*>(SlotObject(valueBuf));
      // Without an object the variant is left as it came in; the callers above have cleared it.
      if (obj != nullptr) value = obj->Value;
      break;
    }
    case dtBytes: case dtVarBytes: case dtExtVarBytes:
      BytesAsVariant(valueBuf, len, dataType, value);
      break;
    default:
      // The type number is added to the message, so an unsupported type 99 reads "Cannot convert
      // type 99".
      throw EConvertError(std::string(CannotConvert) + " " + std::to_string(dataType));
  }
}

void TData::GetMappedFieldAsVariant(TFieldDesc* field, void* recBuf, Variant& value, bool useRollback,
                                    bool extAsPlain) {
  Word len = 0;
  Word dataType = 0;
  bool hasParent = false;
  bool fixed = false;
  bool isNull = false;
  bool native = true;
  // The mapped value may differ from the field's own in data type, length and fixedness, so
  // everything after this call uses the local values and not those of the field.
  void* buf = GetMappedFieldBuf(recBuf, field, len, dataType, hasParent, fixed, isNull, native);
  // Set up before the null test, so that a buffer made for the mapping is freed on the early
  // return as well.
  struct Guard {
    void* buf;
    const bool& native;
    ~Guard() {
      if (!native && buf != nullptr) Marshal::FreeHGlobal(buf);
    }
  } guard{buf, native};
  if (isNull) {
    value = Variant::Null();
    return;
  }
  // Tells that buf holds the characters or bytes themselves although the type is an Ext one.
  // Without the change of type GetDataAsVariant would take the first bytes of the value as a
  // pointer and follow it.
  if (extAsPlain) {
    if (dataType == dtExtString) dataType = dtString;
    else if (dataType == dtExtWideString) dataType = dtWideString;
    else if (dataType == dtExtVarBytes) dataType = dtVarBytes;
  }
  value.Clear();
  GetDataAsVariant(buf, len, dataType, field->SubDataType(), hasParent, fixed, value, useRollback);
}

void TData::GetMappedDataAsVariant(TFieldDesc* field, void* valueBuf, Word len, Variant& value, bool useRollback,
                                   bool extAsPlain) {
  // Starts from a value already in a buffer, not from a record. No null test is made here, so the
  // caller must know that a value is present.
  Word dataType = field->DataType();
  bool hasParent = field->HasParent();
  bool fixed = field->Fixed;
  bool native = true;
  void* buf = GetPlainDataBuf(field, valueBuf, len, dataType, hasParent, fixed, native);
  struct Guard {
    void* buf;
    bool native;
    ~Guard() {
      if (!native && buf != nullptr) Marshal::FreeHGlobal(buf);
    }
  } guard{buf, native};
  if (extAsPlain) {
    if (dataType == dtExtString) dataType = dtString;
    else if (dataType == dtExtWideString) dataType = dtWideString;
    else if (dataType == dtExtVarBytes) dataType = dtVarBytes;
  }
  value.Clear();
  GetDataAsVariant(buf, len, dataType, field->SubDataType(), hasParent, fixed, value, useRollback);
}

void TData::BlobToVariant(TBlob* blob, Variant& value) {
  if (blob->IsNull()) {
    value = Variant::Null();
    return;
  }
  // Unlike BlobAsVariant, this does not look at a data type: memo text also comes out as an array
  // of bytes, and the current view of the blob is used.
  const TBytes bytes = blob->AsBytes();
  value = ByteArray(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// --- writing ------------------------------------------------------------------------------

void TData::PutFieldAsVariant(TFieldDesc* field, void* recBuf, const Variant& value, bool noRound) {
  // A clear variant means null. No conversion runs, but the field still counts as changed.
  if (value.IsClear()) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  if (!field->HasParent()) {
    // With a length word, the word at the field's offset is updated along with the data and the
    // limit is the declared Length. Otherwise no word is passed, SetLenWord does nothing, and the
    // limit is the slot's size in bytes.
    if (field->HasValueLen())
      PutDataAsVariant(FieldData(recBuf, *field), static_cast<uint8_t*>(recBuf) + field->Offset, field->DataType(),
                       field->Length, field->Scale, false, value, noRound);
    else
      // The slot of a value without a length word: a few bytes.
      PutDataAsVariant(FieldData(recBuf, *field), nullptr, field->DataType(), static_cast<Word>(field->Size),
                       field->Scale, false, value, noRound);
  } else {
    void* valueBuf = nullptr;
    Word len = 0;
    bool isBlank = true;
    bool native = true;
    GetChildField(field, recBuf, valueBuf, len, isBlank, native);
    struct Guard {
      void* buf;
      bool native;
      ~Guard() {
        if (!native && buf != nullptr) Marshal::FreeHGlobal(buf);
      }
    } guard{valueBuf, native};
    if (valueBuf != nullptr) {
      Word lenWord = len;
      PutDataAsVariant(valueBuf, &lenWord, field->DataType(), field->Length, field->Scale, true, value, noRound);
    }
  }
  // Done last on purpose: if the conversion throws, the null and changed marks still stand as they
  // were before the call.
  SetNull(field, recBuf, false);
  SetChanged(field, recBuf, true);
}

namespace {

// ---- writing, one family per function (PutDataAsVariant) ----

void SetLenWord(void* lenWord, int64_t n) {
  // Every length given is at most sizeLimit or 65535 (the callers below).
  if (lenWord != nullptr) Store<Word>(lenWord, static_cast<Word>(n));
}

void PutText(TStringHeap& heap, uint8_t* out, void* lenWord, Word dataType, Word sizeLimit, const Variant& value) {
  const AnsiString text = dataType == dtGuid && value.IsNull() ? AnsiString() : value.AsString();
  // Longer text is cut without an error. With a limit of 10, a 14-character text stores 10 bytes,
  // a zero at out[10] and the length 10, so the slot needs one byte more than the limit.
  const Word n = static_cast<Word>(std::min<size_t>(text.size(), sizeLimit));
  if (dataType == dtExtString) {
    // The new string is allocated before the old one is released. If the allocation throws, the
    // slot still refers to a live string.
    char* buf = heap.AllocStr(text.data(), n);
    heap.DisposeBuf(Load<void*>(out));
    Store<void*>(out, buf);
  } else {
    if (n > 0) std::memcpy(out, text.data(), n);
    out[n] = 0;
  }
  SetLenWord(lenWord, n);
}

void PutWideText(TStringHeap& heap, uint8_t* out, void* lenWord, Word dataType, Word sizeLimit,
                 const Variant& value) {
  const WideString text = value.AsWideString();
  // The limit counts UTF-16 units, not bytes: 10 units take 20 bytes, and the closing zero goes at
  // byte 20. A cut can fall between the two halves of a surrogate pair.
  const Word n = static_cast<Word>(std::min<size_t>(text.size(), sizeLimit));
  if (dataType == dtExtWideString) {
    WideChar* buf = heap.AllocWideStr(text.data(), n);
    heap.DisposeBuf(Load<void*>(out));
    Store<void*>(out, buf);
  } else {
    if (n > 0) std::memcpy(out, text.data(), 2 * static_cast<size_t>(n));
    Store<WideChar>(out + 2 * static_cast<size_t>(n), 0);
  }
  SetLenWord(lenWord, n);
}

// The integer conversions: a number as it is, a text parsed, any other kind refused.
int32_t VariantToInt32(const Variant& value, TVarType kind, bool isText) {
  // A boolean, date or null variant is neither numeric nor text, so it ends in EConvertError.
  if (IsNumericKind(kind)) return value.AsInteger();
  if (isText) return StrToInt(value.AsString());
  RaiseCannotConvert();
}

uint32_t VariantToUInt32(const Variant& value, TVarType kind, bool isText) {
  switch (kind) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      // A negative number wraps: -1 is stored as 4294967295.
      return static_cast<uint32_t>(value.AsInteger());
    case varSingle:
    case varDouble:
    case varCurrency:
    case varLongWord:
    case varInt64:
    case varUInt64:
      // These kinds can hold values above 2147483647, so they go through 64 bits and the low 32
      // are kept: 3000000000 arrives unchanged.
      return static_cast<uint32_t>(value.AsInt64());
    default:
      if (!isText) RaiseCannotConvert();
      return static_cast<uint32_t>(StrToInt(value.AsString()));
  }
}

int64_t VariantToInt64(const Variant& value, TVarType kind, bool isText) {
  if (IsNumericKind(kind)) return value.AsInt64();
  if (isText) return StrToInt64(value.AsString());
  RaiseCannotConvert();
}

uint64_t VariantToUInt64(const Variant& value, TVarType kind, bool isText) {
  // Must come first: values above 9223372036854775807 do not fit the signed conversion used for
  // the other numbers.
  if (kind == varUInt64) return value.AsUInt64();
  // Currency is excluded here and so refused, although VariantToInt64 accepts it.
  if (IsNumericKind(kind) && kind != varCurrency) return static_cast<uint64_t>(value.AsInt64());
  if (isText) return StrToUInt64(value.AsString());
  RaiseCannotConvert();
}

bool VariantToBoolean(const Variant& value, TVarType kind, bool isText) {
  // The two 64-bit kinds are also numeric kinds, so they must be tested before the general branch
  // to be compared as integers rather than as doubles.
  if (kind == varUInt64) return value.AsUInt64() != 0;
  if (kind == varInt64) return value.AsInt64() != 0;
  if (IsNumericKind(kind)) return value.AsDouble() != 0;
  if (kind == varBoolean) return value.AsBoolean();
  if (isText) return StrToBool(value.AsString());
  RaiseCannotConvert();
}

void PutInteger(uint8_t* out, Word dataType, Word sizeLimit, const Variant& value, TVarType kind, bool isText) {
  switch (dataType) {
    case dtInt8:
    case dtUInt8: {
      // For these types the limit is the slot width in bytes, and other widths are refused. The
      // number is cut to that width: 300 in a one-byte slot is stored as 44.
      if (sizeLimit != 1 && sizeLimit != 2) RaiseAssertion(UnitName, __LINE__);
      const int32_t v = value.AsInteger();
      if (sizeLimit == 1)
        out[0] = static_cast<uint8_t>(v);
      else
        Store<uint16_t>(out, static_cast<uint16_t>(v));
      break;
    }
    case dtInt16:
    case dtUInt16:
      // Signed and unsigned share one store because only the bit pattern counts: -1 is written as
      // 0xFFFF and reads back as -1 or 65535 according to the field's type.
      Store<uint16_t>(out, static_cast<uint16_t>(VariantToInt32(value, kind, isText)));
      break;
    case dtInt32:
      Store<int32_t>(out, VariantToInt32(value, kind, isText));
      break;
    case dtUInt32:
      Store<uint32_t>(out, VariantToUInt32(value, kind, isText));
      break;
    case dtInt64:
      Store<int64_t>(out, VariantToInt64(value, kind, isText));
      break;
    case dtUInt64:
      Store<uint64_t>(out, VariantToUInt64(value, kind, isText));
      break;
    default:  // dtBoolean
      Store<uint16_t>(out, VariantToBoolean(value, kind, isText) ? 1 : 0);
      break;
  }
}

// A float kind or a text, rounded to scale unless noRound; integers as they are.
double VariantToFloat(const Variant& value, TVarType kind, bool isText, Word scale, bool noRound) {
  if (IsFloatKind(kind) || isText) {
    const double v = isText ? StrToFloat(value.AsString()) : value.AsDouble();
    // With scale 2, 0.125 becomes 0.13 and -0.125 becomes -0.13. A scale of 0 leaves the value as
    // it is rather than rounding it to a whole number.
    return noRound ? v : RoundToScale(scale, v);
  }
  if (IsNumericKind(kind)) return value.AsDouble();
  RaiseCannotConvert();
}

void PutNumber(uint8_t* out, Word dataType, Word scale, const Variant& value, TVarType kind, bool isText,
               bool noRound) {
  switch (dataType) {
    case dtFloat:
    case dtCurrency:
      Store<double>(out, VariantToFloat(value, kind, isText, scale, noRound));
      break;
    case dtSingle:
      // Rounding is done in double and only then narrowed, so the stored float is the one nearest
      // to the rounded value.
      Store<float>(out, static_cast<float>(VariantToFloat(value, kind, isText, scale, noRound)));
      break;
    case dtExtended: {
      Extended v = 0;
      // Whole numbers skip the double on their way, since it cannot hold every 64-bit integer:
      // 9007199254740993 would become 9007199254740992.
      if (IsNumericKind(kind) && !IsFloatKind(kind))
        v = value.AsExtended();
      else
        v = static_cast<Extended>(VariantToFloat(value, kind, isText, scale, noRound));
      ExtendedToBytes(v, out);
      break;
    }
    case dtBCD:
      // Neither scale nor noRound plays a part here; the variant's currency conversion alone
      // decides the digits.
      Store<int64_t>(out, value.AsCurrency());
      break;
    default: {  // dtFMTBCD
      // A variant that already holds a TBcd is copied digit for digit; others are converted first.
      const TBcd bcd = VarIsFMTBcd(value) ? *TMemFMTBcdVariantType::Payload(value) : VarToBcd(value);
      std::memcpy(out, &bcd, TBcd::Size);
      break;
    }
  }
}

void PutMoment(uint8_t* out, Word dataType, bool hasParent, const Variant& value) {
  if (dataType == dtSQLTimeStamp || dataType == dtSQLTimeStampOffset) {
    // An offset time stamp keeps its zone fields: the variant carries no zone.
    Store<TSQLTimeStamp>(out, VarToSQLTimeStamp(value));
    return;
  }
  // dtDate, dtTime and dtDateTime are all written in the same way from the full day number. Which
  // part of it counts is chosen on reading, by the format given to GetDateFromBuf.
  const double v = value.AsDouble();
  TData::PutDateToBuf(out, &v, hasParent, dfDateTime);
}

void PutObject(uint8_t* out, Word dataType, const Variant& value) {
  if (dataType == dtVariant) {
    // The value goes into the object the slot already refers to, and the slot itself is not
    // changed. The object must therefore exist before the write, while a read tolerates its
    // absence.
    auto* obj = dynamic_cast<TVariantObject*>(SlotObject(out));
    KESTRO_ASSERT(obj != nullptr, UnitName);
    obj->Value = value;
    return;
  }
  auto* blob = dynamic_cast<TBlob*>(SlotObject(out));
  KESTRO_ASSERT(blob != nullptr, UnitName);
  if (dataType == dtWideMemo)
    blob->SetAsWideString(value.AsWideString());
  else
    blob->SetAsString(value.AsString());
}

void PutBytes(TStringHeap& heap, uint8_t* out, void* lenWord, Word dataType, Word sizeLimit, const Variant& value) {
  const uint8_t* data = nullptr;
  if (dataType != dtExtVarBytes) {
    const int64_t n = ByteArrayBytes(value, data);
    // Bytes that do not fit are refused before anything is written, whereas text is cut to its
    // limit.
    if (n > sizeLimit) RaiseAssertion(UnitName, __LINE__, "Invalid data size");
    if (n > 0) std::memcpy(out, data, static_cast<size_t>(n));
    SetLenWord(lenWord, n);
    return;
  }
  // The heap form has no size limit of its own, but its length word holds 16 bits: a longer
  // value is refused whole rather than stored cut.
  const int64_t n = ByteArrayBytes(value, data);
  if (n > 65535) RaiseAssertion(UnitName, __LINE__, "Invalid data size");
  // No bytes are stored as a null pointer with length 0, so no heap buffer is taken for them.
  void* buf = n > 0 ? heap.NewBuf(static_cast<int32_t>(n)) : nullptr;
  if (buf != nullptr) std::memcpy(buf, data, static_cast<size_t>(n));
  // The old buffer is released only after the new one is filled, so a failed allocation leaves the
  // field's former value whole.
  heap.DisposeBuf(Load<void*>(out));
  Store<void*>(out, buf);
  SetLenWord(lenWord, n);
}

}  // namespace

void TData::PutDataAsVariant(void* valueBuf, void* lenWord, Word dataType, Word sizeLimit, Word scale,
                             bool hasParent, const Variant& value, bool noRound) {
  auto* out = static_cast<uint8_t*>(valueBuf);
  const TVarType kind = value.VType();
  // The kind and the text test are worked out once here and passed on, so that the integer and
  // float writers decide on the same facts.
  const bool isText = VarIsStr(value);
  switch (dataType) {
    case dtString: case dtExtString: case dtGuid:
      PutText(StringHeap(), out, lenWord, dataType, sizeLimit, value);
      break;
    case dtWideString: case dtExtWideString:
      PutWideText(StringHeap(), out, lenWord, dataType, sizeLimit, value);
      break;
    case dtInt8: case dtUInt8: case dtInt16: case dtUInt16: case dtInt32: case dtUInt32:
    case dtInt64: case dtUInt64: case dtBoolean:
      PutInteger(out, dataType, sizeLimit, value, kind, isText);
      break;
    case dtFloat: case dtCurrency: case dtSingle: case dtExtended: case dtBCD: case dtFMTBCD:
      PutNumber(out, dataType, scale, value, kind, isText, noRound);
      break;
    case dtDate: case dtTime: case dtDateTime: case dtSQLTimeStamp: case dtSQLTimeStampOffset:
      PutMoment(out, dataType, hasParent, value);
      break;
    case dtBlob: case dtMemo: case dtWideMemo: case dtVariant:
      PutObject(out, dataType, value);
      break;
    case dtBytes: case dtVarBytes: case dtExtVarBytes:
      PutBytes(StringHeap(), out, lenWord, dataType, sizeLimit, value);
      break;
    default:
      // Reached before anything is written, so the slot keeps its content when the type is not
      // supported.
      RaiseCannotConvert();
  }
}

}  // namespace kestro
